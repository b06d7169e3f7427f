// The driver's two switches and the button that starts Halvorn.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0
import qml.Components 1.0

Rectangle {
    id: rect
    objectName: "driverOptionsRect"
    property var brennick: null
    signal openHalvornRequested()
    color: Theme.blue2
    implicitHeight: layout.implicitHeight + 20

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        // The model decides: a click asks for the other state, the mark
        // follows the property (also when another group's object becomes
        // the shown one).
        OstrelCheckButton {
            objectName: "directControlCheck"
            text: "Enable direct monitoring control"
            enabled: rect.brennick !== null
            checkable: false
            checked: rect.brennick ? rect.brennick.directControl : false
            onClicked: rect.brennick.directControl = !rect.brennick.directControl
        }
        OstrelCheckButton {
            objectName: "boostPriorityCheck"
            text: "Boost ASIO priority"
            enabled: rect.brennick !== null
            checkable: false
            checked: rect.brennick ? rect.brennick.boostPriority : false
            onClicked: rect.brennick.boostPriority = !rect.brennick.boostPriority
        }
        // Below the check boxes: beside them it would not fit the column.
        OstrelButton {
            objectName: "openHalvornButton"
            text: "OPEN \"VELMORA\nHALVORN\""
            color: Theme.blue1
            fontSize: 10
            bold: true
            implicitWidth: 120
            implicitHeight: 44
            Layout.alignment: Qt.AlignRight | Qt.AlignBottom
            onClicked: rect.openHalvornRequested()
        }
    }
}
