// A gain in dB as text ("%1 dB" of a value in tenths): what may be typed is
// an optional sign, up to `digits` digits, a decimal point or comma with one
// digit and an optional " dB". Finishing the edit gives the typed value in
// tenths; the field then shows the model's value again.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

TextField {
    id: field
    property int value: 0
    property int digits: 2
    property string tooltip: ""
    signal edited(int tenths)

    function show() { text = (value / 10) + " dB" }
    onValueChanged: show()
    Component.onCompleted: show()

    width: 64
    height: 22
    padding: 2
    font.pixelSize: 12
    color: Theme.white1
    horizontalAlignment: TextInput.AlignHCenter
    selectByMouse: true
    validator: RegularExpressionValidator {
        regularExpression: new RegExp("^[+-]?\\d{1," + field.digits + "}([.,]\\d)?( dB)?$")
    }
    background: Rectangle {
        color: Theme.blue4
        border.color: field.activeFocus ? Theme.blue1 : Theme.gray1
        radius: 2
    }
    onEditingFinished: {
        var typed = parseFloat(text.replace(" dB", "").replace(",", "."))
        if (!isNaN(typed))
            edited(Math.round(typed * 10))
        show()
    }

    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
