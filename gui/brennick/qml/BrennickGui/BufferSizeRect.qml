// The ASIO buffer size: one entry per size with its latency at 48 kHz. A
// stored size that is none of them selects no entry and says so.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0
import qml.Components 1.0

Rectangle {
    id: rect
    objectName: "bufferSizeRect"
    property var brennick: null
    color: Theme.blue2
    implicitHeight: layout.implicitHeight + 20

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Text {
            text: "BUFFER SIZE (latency)"
            color: Theme.white1
            font.pixelSize: 12
            font.bold: true
        }
        OstrelComboBox {
            id: bufferCombo
            objectName: "bufferCombo"
            Layout.fillWidth: true
            model: rect.brennick
                   ? rect.brennick.bufferSizeList.map(function(size) {
                         return "%1 samples (%2 at 48kHz)".arg(size).arg((size / 48).toFixed(1) + " ms")
                     })
                   : []
            currentIndex: rect.brennick ? rect.brennick.bufferSize : -1
            displayText: currentIndex >= 0 || !rect.brennick ? currentText : "Unknown buffer size stored"
            color1: currentIndex >= 0 || !rect.brennick ? Theme.white1 : Theme.red1
            onActivated: rect.brennick.bufferSize = index
        }
    }
}
