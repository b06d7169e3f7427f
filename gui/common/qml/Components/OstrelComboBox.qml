// A combo box in two colours: color1 for the text and the border, color2
// for the background. The open list shows at most four rows and scrolls
// beyond; picking a row sets currentIndex, closes the list and emits
// activated(index), the only signal a view writes its model from.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

ComboBox {
    id: control
    property color color1: Theme.white1
    property color color2: Theme.blue4
    readonly property int rowHeight: 30
    readonly property int visibleRows: 4

    implicitWidth: 150
    implicitHeight: 30
    font.pixelSize: 12
    leftPadding: 8

    delegate: ItemDelegate {
        width: control.width
        height: control.rowHeight
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textRole
                  ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                  : modelData
            font.pixelSize: 12
            color: highlighted ? control.color2 : control.color1
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: highlighted ? control.color1 : control.color2
        }
    }

    indicator: Text {
        x: control.width - width - 8
        y: (control.height - height) / 2
        text: control.popup.visible ? "\u25b2" : "\u25bc"
        font.pixelSize: 10
        color: control.color1
    }

    contentItem: Text {
        leftPadding: 0
        rightPadding: 20
        text: control.displayText
        font.pixelSize: 12
        color: control.color1
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 150
        implicitHeight: 30
        color: control.color2
        border.color: control.color1
        border.width: 1
        radius: 2
    }

    popup: Popup {
        y: control.height
        width: control.width
        height: Math.min(control.count, control.visibleRows) * control.rowHeight + 2
        padding: 1
        contentItem: ListView {
            clip: true
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: control.count > control.visibleRows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        }
        background: Rectangle {
            color: control.color2
            border.color: control.color1
            border.width: 1
        }
    }
}
