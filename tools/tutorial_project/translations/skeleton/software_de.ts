<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>tutorial</name>
    <message>
        <source>Skeleton and outline</source>
        <translation>Skelett und Umriss</translation>
    </message>
    <message>
        <source>Place the face and choose woman or man, as in your first markup. The &lt;0&gt;markup section&lt;/0&gt; shows how far you are.</source>
        <translation>Setzen Sie das Gesicht und wählen Sie Frau oder Mann, wie bei Ihrer ersten Markierung. Der &lt;0&gt;Markierungsbereich&lt;/0&gt; zeigt, wie weit Sie sind.</translation>
    </message>
    <message>
        <source>Click each joint the label at the pointer asks for. The astronaut's hips and legs lie below the picture: press S to skip a joint you cannot see. Then press Next.</source>
        <translation>Klicken Sie jedes Gelenk an, nach dem die Beschriftung am Zeiger fragt. Hüften und Beine der Astronautin liegen unterhalb des Bildes: Drücken Sie S, um ein Gelenk zu überspringen, das Sie nicht sehen. Drücken Sie dann Weiter.</translation>
    </message>
    <message>
        <source>Drag the round handles onto the edge of the body, one body part after another, with Next. After the last part, check the overlaps.</source>
        <translation>Ziehen Sie die runden Griffe auf den Rand des Körpers, ein Körperteil nach dem anderen, mit Weiter. Prüfen Sie nach dem letzten Teil die Überlappungen.</translation>
    </message>
</context>
</TS>
