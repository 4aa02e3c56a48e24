import QtQuick 2.15

// The strip above a canvas naming what it shows, in the current section's colour.
Rectangle {
    property alias text: title_text.text
    height: 24
    color: "#555555"
    clip: true
    Text {
        id: title_text
        anchors.centerIn: parent
        color: "#ffffff"
        font.pixelSize: properties.table.FONT_SIZE_NORMAL
        font.bold: true
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 1
    }
}
