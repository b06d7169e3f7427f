// The wheel over a gain control (dial, fader, cross-point): with Ctrl, the
// gain step of the event, `coarse` per notch or `fine` with Shift; null
// without Ctrl, when the wheel is the view's scrolling.
.pragma library

function gainStep(wheel, fine, coarse) {
    if (!(wheel.modifiers & Qt.ControlModifier))
        return null
    var delta = wheel.angleDelta.y !== 0 ? wheel.angleDelta.y : wheel.angleDelta.x
    return Math.round(delta / 120) * ((wheel.modifiers & Qt.ShiftModifier) ? fine : coarse)
}
