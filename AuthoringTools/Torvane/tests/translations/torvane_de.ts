<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>LanguageManager</name>
    <message>
        <source>en</source>
        <translation>de</translation>
    </message>
</context>
<context>
    <name>TorvaneAppConfig</name>
    <message>
        <source>en</source>
        <translation>de</translation>
    </message>
</context>
<context>
    <name>LanguageSpec</name>
    <message>
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Torvane</source>
        <translation>Torvane (Deutsch)</translation>
    </message>
    <message>
        <source>products.example.org</source>
        <translation>produkte.example.org</translation>
    </message>
</context>
<context>
    <name>TorvaneLaunchHelpBase</name>
    <message>
        <source>Failed to open help. Please try re-installing the application.</source>
        <translation>Die Hilfe konnte nicht geöffnet werden. Bitte installieren Sie die Anwendung neu.</translation>
    </message>
</context>
<context>
    <name>TorvaneLaunchHelpWin</name>
    <message>
        <source>Missing help data: %1</source>
        <translation>Hilfedaten fehlen: %1</translation>
    </message>
</context>
</TS>
