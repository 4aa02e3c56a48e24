import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.impl 2.15

// A menu item that shows, at its right, the keys of its action: the action's "keys"
// property when it has one (the window's shortcut that triggers it). Greyed while disabled.
MenuItem {
    id: control

    readonly property string keys: action && action.keys !== undefined ? action.keys : ""
    readonly property color textColor: control.down || control.highlighted ? control.palette.highlightedText
                                                                            : control.palette.text

    contentItem: Item {
        // A command that cannot be used now is greyed, as the tool bar's buttons are.
        opacity: control.enabled ? 1.0 : 0.4
        readonly property real indicatorPadding: control.checkable && control.indicator
                                                 ? control.indicator.width + control.spacing : 0
        implicitWidth: indicatorPadding + label.implicitWidth
                       + (control.keys !== "" ? 28 + keys_label.implicitWidth : 0)
        implicitHeight: Math.max(label.implicitHeight, keys_label.implicitHeight)

        IconLabel {
            id: label
            x: parent.indicatorPadding
            anchors.verticalCenter: parent.verticalCenter
            spacing: control.spacing
            display: control.display
            alignment: Qt.AlignLeft
            icon: control.icon
            text: control.text
            font: control.font
            color: control.textColor
        }
        Text {
            id: keys_label
            objectName: "menu_item_keys"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: control.keys !== ""
            text: control.keys
            font: control.font
            color: control.textColor
            opacity: 0.75
        }
    }
}
