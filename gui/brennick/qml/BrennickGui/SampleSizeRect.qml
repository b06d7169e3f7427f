// The ASIO sample size: one radio button per entry, the selected one's text
// in orange1.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0
import qml.Components 1.0

Rectangle {
    id: rect
    objectName: "sampleSizeRect"
    property var brennick: null
    color: Theme.blue2
    implicitHeight: layout.implicitHeight + 20

    ColumnLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 6

        Text {
            text: "SAMPLE SIZE"
            color: Theme.white1
            font.pixelSize: 12
            font.bold: true
            Layout.bottomMargin: 4
        }
        Repeater {
            model: rect.brennick ? rect.brennick.sampleSizeList : []
            delegate: OstrelRadioButton {
                objectName: "sampleSizeRadio"
                text: modelData
                // The model decides: a click asks for the size, the mark
                // follows sampleSize.
                checkable: false
                checked: rect.brennick.sampleSize === index
                textColor: checked ? Theme.orange1 : Theme.white1
                onClicked: rect.brennick.sampleSize = index
            }
        }
    }
}
