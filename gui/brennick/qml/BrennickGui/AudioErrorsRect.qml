// The ASIO driver's error counters and their last reset, with RESET.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0
import qml.Components 1.0

Rectangle {
    id: rect
    objectName: "audioErrorsRect"
    property var audioErrors: null
    color: Theme.blue2
    implicitHeight: layout.implicitHeight + 20

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: "AUDIO ERRORS"
                color: Theme.white1
                font.pixelSize: 12
                font.bold: true
                Layout.fillWidth: true
            }
            OstrelButton {
                objectName: "resetButton"
                text: "RESET"
                color: Theme.orange1
                onClicked: rect.audioErrors.reset()
            }
        }
        GridLayout {
            columns: 2
            columnSpacing: 10
            rowSpacing: 8
            Layout.fillWidth: true

            Text {
                text: "Playing errors counter"
                color: Theme.white1
                font.pixelSize: 12
                Layout.fillWidth: true
            }
            Text {
                objectName: "playErrors"
                text: rect.audioErrors ? rect.audioErrors.playErrCnt : ""
                color: Theme.white1
                font.pixelSize: 12
                horizontalAlignment: Text.AlignRight
                Layout.alignment: Qt.AlignRight
            }
            Text {
                text: "Recording errors counter"
                color: Theme.white1
                font.pixelSize: 12
                Layout.fillWidth: true
            }
            Text {
                objectName: "recordErrors"
                text: rect.audioErrors ? rect.audioErrors.recErrCnt : ""
                color: Theme.white1
                font.pixelSize: 12
                horizontalAlignment: Text.AlignRight
                Layout.alignment: Qt.AlignRight
            }
            Text {
                text: "Last Reset"
                color: Theme.white1
                font.pixelSize: 12
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
            }
            Text {
                objectName: "lastReset"
                text: rect.audioErrors ? rect.audioErrors.resetDate + "\n" + rect.audioErrors.resetTime : ""
                color: Theme.white1
                font.pixelSize: 12
                horizontalAlignment: Text.AlignRight
                Layout.alignment: Qt.AlignRight
            }
        }
    }
}
