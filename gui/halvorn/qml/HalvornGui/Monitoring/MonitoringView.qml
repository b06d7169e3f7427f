// The I/O monitor of one card: the inputs section over the card's input
// monitoring, then the outputs section over its output monitoring, with
// the dialog of an input strip's metering point.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.HalvornGui 1.0

Item {
    id: view
    property Monitoring monitoringIn
    property Monitoring monitoringOut
    property Mixer mixer
    // Whether the card has the microphone option.
    property bool micAvailable: false

    ScrollView {
        id: scroller
        anchors.fill: parent
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        // Not dragged; the wheel scrolls.
        Component.onCompleted: contentItem.interactive = false
        WheelScroller {
            parent: scroller
            anchors.fill: parent
            z: -1
            flickable: scroller.contentItem
        }

        Column {
            spacing: 20
            IOsRectangle {
                objectName: "inputsSection"
                width: scroller.availableWidth
                inputs: true
                monitoring: view.monitoringIn
                mixer: view.mixer
                micAvailable: view.micAvailable
                onMeterSettingsRequested: { meterSettings.meters = meters; meterSettings.open() }
            }
            IOsRectangle {
                objectName: "outputsSection"
                width: scroller.availableWidth
                inputs: false
                monitoring: view.monitoringOut
                mixer: view.mixer
                micAvailable: view.micAvailable
            }
        }
    }

    MeterSettingsDialog {
        id: meterSettings
        objectName: "meterSettingsPopup"
    }
}
