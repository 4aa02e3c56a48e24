<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>tutorial</name>
    <message>
        <source>Getting started</source>
        <translation>Erste Schritte</translation>
    </message>
    <message>
        <source>Show the program the person in a sample photograph, one stage at a time.</source>
        <translation>Zeigen Sie dem Programm die Person auf einem Beispielfoto, eine Stufe nach der anderen.</translation>
    </message>
    <message>
        <source>Learn more</source>
        <translation>Mehr lernen</translation>
    </message>
    <message>
        <source>Go on with the markup: the skeleton and the outline of the body, then a whole markup from a photograph.</source>
        <translation>Weiter mit der Markierung: das Skelett und der Umriss des Körpers, dann eine ganze Markierung auf einem Foto.</translation>
    </message>
</context>
</TS>
