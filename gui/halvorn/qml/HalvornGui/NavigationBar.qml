// The navigation bar: one button per view; the selected one is lit.
import QtQuick 2.15
import qml.Theme 1.0

Rectangle {
    id: bar
    width: 100
    color: Theme.blue2

    property int currentIndex: 0
    signal selected(int index)

    readonly property var icons: ["nav-cards", "nav-clocks", "nav-monitoring", "nav-matrix", "nav-gpios"]

    Column {
        anchors.top: parent.top
        anchors.topMargin: 20
        width: parent.width
        Repeater {
            model: bar.icons
            delegate: NavigationButton {
                objectName: "navigationButton" + index
                width: bar.width
                icon: "qrc:/images/" + modelData + ".svg"
                selected: index === bar.currentIndex
                onClicked: bar.selected(index)
            }
        }
    }
}
