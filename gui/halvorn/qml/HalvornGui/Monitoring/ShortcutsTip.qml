// The second tooltip of a gain control, naming its mouse shortcuts; shown
// below the control while it is hovered.
import QtQuick 2.15
import QtQuick.Controls 2.15

ToolTip {
    property Item control
    parent: control
    y: control ? control.height + 4 : 0
    delay: 500
}
