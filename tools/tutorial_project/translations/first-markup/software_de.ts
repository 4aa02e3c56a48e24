<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>tutorial</name>
    <message>
        <source>Your first markup</source>
        <translation>Ihre erste Markierung</translation>
    </message>
    <message>
        <source>Click the middle of the astronaut's face on the photograph. The &lt;0&gt;markup section&lt;/0&gt; lists the stages of the markup; the first one is the face.</source>
        <translation>Klicken Sie auf dem Foto in die Mitte des Gesichts der Astronautin. Der &lt;0&gt;Markierungsbereich&lt;/0&gt; zeigt die Stufen der Markierung; die erste ist das Gesicht.</translation>
    </message>
    <message>
        <source>The box should frame the face from the hairline to the chin: drag it or its corners if it does not. Then say who this is: &lt;0&gt;Woman&lt;/0&gt; or &lt;1&gt;Man&lt;/1&gt;, below the photograph.</source>
        <translation>Der Rahmen soll das Gesicht vom Haaransatz bis zum Kinn einfassen: Ziehen Sie ihn oder seine Ecken, wenn nicht. Sagen Sie dann, wer das ist: &lt;0&gt;Frau&lt;/0&gt; oder &lt;1&gt;Mann&lt;/1&gt;, unter dem Foto.</translation>
    </message>
</context>
</TS>
