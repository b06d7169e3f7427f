// The level numbers of a strip: each meter's level in dB ("-∞" below the
// meter's range), then the digital gain as a field of up to three digits.
import QtQuick 2.15
import Halvorn 1.0
import qml.Theme 1.0

Row {
    id: display
    property var meters: []
    property int gain: 0
    signal gainEdited(int tenths)
    spacing: 4

    Repeater {
        model: display.meters
        delegate: Text {
            objectName: "levelNumber"
            readonly property AudioMeter meter: modelData
            width: 32
            height: 22
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            text: meter.level < meter.minLevel ? "-∞" : (meter.level / 10).toFixed(1)
            font.pixelSize: 12
            color: Theme.white1
        }
    }
    GainField {
        objectName: "digitalGainField"
        width: 150 - display.meters.length * (32 + display.spacing)
        digits: 3
        value: display.gain
        tooltip: "Digital Gain"
        onEdited: display.gainEdited(tenths)
    }
}
