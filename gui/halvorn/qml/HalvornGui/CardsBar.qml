// The cards bar of the one-card views: one tab per card, scrolling
// sideways.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0

ListView {
    id: bar
    height: 40
    orientation: ListView.Horizontal
    spacing: 10
    clip: true
    interactive: false
    boundsBehavior: Flickable.StopAtBounds
    model: Halvorn.nbCards
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

    property int currentIndex: 0
    signal selected(int index)

    // The wheel scrolls the row (the bar is not dragged).
    WheelScroller {
        parent: bar
        anchors.fill: parent
        z: -1
        flickable: bar
        horizontal: true
    }

    delegate: Rectangle {
        objectName: "cardTab"
        width: 160
        height: 40
        color: index === bar.currentIndex ? Theme.blue1 : Theme.blue2
        property string text: cardName.text
        Text {
            id: cardName
            anchors.centerIn: parent
            text: Halvorn.card(index) ? Halvorn.card(index).name : ""
            font.pixelSize: 12
            color: Theme.white1
        }
        MouseArea {
            anchors.fill: parent
            onClicked: bar.selected(index)
        }
    }
}
