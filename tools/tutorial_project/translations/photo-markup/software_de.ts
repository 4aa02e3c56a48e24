<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>tutorial</name>
    <message>
        <source>A whole markup</source>
        <translation>Eine ganze Markierung</translation>
    </message>
    <message>
        <source>This tutorial starts from the photograph itself, as your own pictures will. Click the middle of the astronaut's face; the &lt;0&gt;markup section&lt;/0&gt; follows you through the stages.</source>
        <translation>Diese Anleitung beginnt mit dem Foto selbst, wie es Ihre eigenen Bilder tun werden. Klicken Sie in die Mitte des Gesichts der Astronautin; der &lt;0&gt;Markierungsbereich&lt;/0&gt; begleitet Sie durch die Stufen.</translation>
    </message>
    <message>
        <source>Check the box around the face, then choose &lt;0&gt;Woman&lt;/0&gt; or &lt;1&gt;Man&lt;/1&gt; below the photograph.</source>
        <translation>Prüfen Sie den Rahmen um das Gesicht und wählen Sie dann &lt;0&gt;Frau&lt;/0&gt; oder &lt;1&gt;Mann&lt;/1&gt; unter dem Foto.</translation>
    </message>
    <message>
        <source>Click each joint the label at the pointer asks for; press S for a joint below the picture. Then press Next.</source>
        <translation>Klicken Sie jedes Gelenk an, nach dem die Beschriftung am Zeiger fragt; drücken Sie S für ein Gelenk unterhalb des Bildes. Drücken Sie dann Weiter.</translation>
    </message>
    <message>
        <source>Drag any handle that is off the edge of the body onto it, and press Next after each body part.</source>
        <translation>Ziehen Sie jeden Griff, der neben dem Rand des Körpers liegt, auf den Rand, und drücken Sie nach jedem Körperteil Weiter.</translation>
    </message>
    <message>
        <source>Where two body parts overlap, click the one in front. Then &lt;0&gt;finish the markup&lt;/0&gt;: the body is ready to be reshaped.</source>
        <translation>Wo sich zwei Körperteile überlappen, klicken Sie auf das vordere. Dann &lt;0&gt;schließen Sie die Markierung ab&lt;/0&gt;: Der Körper ist bereit zum Umformen.</translation>
    </message>
</context>
</TS>
