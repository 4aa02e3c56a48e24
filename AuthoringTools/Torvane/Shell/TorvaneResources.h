#pragma once

// Registers the resource tree of the interface (the QML under ":/Qml/", the JavaScript
// helpers under ":/JavaScript/", the images under ":/Resources/Images/" with the splash
// picture ":/Resources/Images/Logo/splash.png", and the controls' style file) and the QML
// singleton through which the interface's dialogs take test answers. Start-up calls it
// before the splash screen and before any QML is loaded; later calls do nothing.
void register_torvane_resources();
