// A drop-down menu of OstrelMenuItem rows: 300 px wide, blue4 with a white
// border. Open it below its button with popup(button, 0, button.height).
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Menu {
    id: control
    width: 300
    padding: 1
    background: Rectangle {
        implicitWidth: 300
        color: Theme.blue4
        border.color: Theme.white1
        border.width: 1
    }
}
