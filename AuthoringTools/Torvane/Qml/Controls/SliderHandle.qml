import QtQuick 2.15

// The handle of the interface's sliders: grey at rest, lit and a little larger while the
// pointer is over the slider, white while it is dragged, so the slider under the pointer
// is plain to see.
Rectangle {
    // The slider whose handle this is.
    property var control: null
    readonly property bool lit: control !== null && control.enabled && (control.hovered || control.pressed)

    x: control ? control.leftPadding + control.visualPosition * (control.availableWidth - width) : 0
    y: control ? control.topPadding + control.availableHeight / 2 - height / 2 : 0
    implicitWidth: lit ? 16 : 14
    implicitHeight: implicitWidth
    radius: width / 2
    color: !control || !control.enabled ? "#5a5a5a" : control.pressed ? "#ffffff" : control.hovered ? "#f0f0f0" : "#b8b8b8"
    border.color: lit ? "#e39d45" : "#2a2a2a"
    border.width: lit ? 2 : 1
}
