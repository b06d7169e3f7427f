// The clipping threshold of every card's meters: card 0's value shown,
// every card set.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0

SimpleDialog {
    id: dialog
    readonly property Card card0: Halvorn.nbCards > 0 ? Halvorn.card(0) : null
    // The bounds of card 0's first input meter (tenths of a decibel); the
    // meters come with the channel model, whose levels span -920 to 0.
    readonly property int minLevel: -920
    readonly property int maxLevel: 0

    DialogText { text: "AUDIO METERS SETTINGS"; font.pixelSize: 20 }
    Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.blue2 }
    Row {
        spacing: 20
        DialogText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Clipping Threshold\n(in dB)"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignLeft
        }
        OstrelSpinBox {
            id: threshold
            objectName: "clippingThresholdSpinBox"
            anchors.verticalCenter: parent.verticalCenter
            width: 170
            height: 30
            from: dialog.card0 ? dialog.minLevel / 10 : 0
            to: dialog.card0 ? dialog.maxLevel / 10 : 0
            value: dialog.card0 ? dialog.card0.clippingThreshold : 0
            onValueModified: {
                for (var i = 0; i < Halvorn.nbCards; ++i)
                    Halvorn.card(i).clippingThreshold = value
            }
            Connections {
                target: dialog.card0
                function onClippingThresholdChanged(dB) { threshold.value = dB }
            }
        }
    }
}
