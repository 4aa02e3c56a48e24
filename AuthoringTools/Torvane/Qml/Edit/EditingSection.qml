import QtQuick 2.15
import "../Controls"

// One editing section of the control column; its controls come with its mode.
SectionFrame {
    property string modeName: ""
}
