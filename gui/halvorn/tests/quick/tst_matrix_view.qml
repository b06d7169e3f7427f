// The matrix view of the first card: the Advanced/Reduced switch and its
// confirmation, the reduced matrix offering the cross-points of equal
// parity only, the squares' click, wheel and double-click on the card's
// mixer (read through the signal reaching the card's outputs), the
// visibility toggles and the tooltips.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "MatrixView"
    when: windowShown
    property var window: null
    property var view: null
    readonly property Mixer mixer: Halvorn.nbCards > 0 ? Halvorn.card(0).mixer : null

    // Channel list positions of a K1 (the card's indicator records).
    readonly property int ana1Out: 8
    readonly property int ana2Out: 9

    function initTestCase() {
        window = H.createMainWindow(test)
        tryCompare(Halvorn, "nbCards", 2, 10000)
        window.navigationIndex = 3
        view = H.find(test, window, "matrixView")
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() { window.destroy() }

    // The diagonal at 0 dB, every other cross-point cut, the advanced
    // matrix, every column and row shown.
    function init() {
        window.currentCardIndex = 0
        Halvorn.card(0).reset()
        view.inputsVisible = view.playbackVisible = view.outputsVisible = view.recordVisible = true
        compare(mixer.reducedMatrix, false)
        mouseMove(window.contentItem, 5, 5)
    }

    function square(i, j) {
        var all = H.findAll(view, "matrixSquare")
        for (var k = 0; k < all.length; ++k)
            if (all[k].inputIndex === i && all[k].outputIndex === j)
                return all[k]
        test.fail("no square " + i + ", " + j)
    }
    function shownSquares() {
        var all = H.findAll(view, "matrixSquare"), shown = []
        for (var k = 0; k < all.length; ++k)
            if (H.findAll(all[k], "squareFrame")[0].visible)
                shown.push(all[k].inputIndex + "," + all[k].outputIndex)
        return shown
    }
    function modeSwitch() { return H.find(test, view, "matrixModeSwitch") }
    function dialog() { return H.find(test, view, "reducedMatrixDialog") }
    function openConfirmation() {
        mouseClick(modeSwitch())
        tryCompare(dialog(), "opened", true)
        compare(H.find(test, dialog(), "reducedMatrixText").text,
                "Do you want to switch to a reduced matrix ?\nYour settings will be lost.")
    }
    // The peak level (dB) after the card's output amplifier.
    function outputPeak(position) {
        var r = probe.indicators(0, position)
        return r.postPeak === undefined ? NaN : r.postPeak
    }
    function near(value, expected) { return Math.abs(value - expected) < 0.3 }
    // Waits until the output's peak is near the level (dB), or below -80 dB
    // for silence (null); fails with the last reading.
    function waitForPeak(position, expected, what) {
        var last = NaN
        for (var waited = 0; waited < 5000; waited += 20) {
            last = outputPeak(position)
            if (expected === null ? !(last > -80) : near(last, expected))
                return
            wait(20)
        }
        test.fail(what + ": " + last + " dB")
    }

    function test_reducedMatrixByParity() {
        // Physical input 1 (its -6 dBFS sine) to physical output 2.
        mouseClick(square(4, 1))
        verify(mixer.route(4, 1).activated)
        waitForPeak(ana2Out, -6, "the route reaches the card")

        openConfirmation()
        compare(mixer.reducedMatrix, false)
        mouseClick(H.find(test, dialog(), "yesButton"))
        compare(mixer.reducedMatrix, true)
        compare(modeSwitch().checked, false)
        compare(modeSwitch().text, "Reduced")
        var expected = []
        for (var j = 0; j < mixer.nbChannelsOut; ++j)
            for (var i = 0; i < mixer.nbChannelsIn; ++i) {
                compare(mixer.route(i, j).available, i % 2 === j % 2, i + "," + j)
                if (i % 2 === j % 2)
                    expected.push(i + "," + j)
            }
        compare(shownSquares(), expected)
        // The cut route no longer reaches the card's output.
        verify(!mixer.route(4, 1).activated)
        waitForPeak(ana2Out, null, "the route is cut on the card")
        // An unavailable square takes nothing.
        mouseClick(square(4, 1))
        mouseWheel(square(4, 1), 10, 10, 0, 120, Qt.NoButton, Qt.ControlModifier)
        verify(!mixer.route(4, 1).activated)

        // Back to the advanced matrix: every square again, the cut stays.
        mouseClick(modeSwitch())
        compare(mixer.reducedMatrix, false)
        compare(modeSwitch().text, "Advanced")
        compare(dialog().opened, false)
        compare(shownSquares().length, mixer.nbChannelsIn * mixer.nbChannelsOut)
        verify(!mixer.route(4, 1).activated)
    }

    function test_confirmationRefused_data() {
        return [{ tag: "NO", button: "noButton" }, { tag: "close icon", button: "closeIcon" }]
    }
    function test_confirmationRefused(data) {
        openConfirmation()
        mouseClick(H.find(test, dialog(), data.button))
        tryCompare(dialog(), "visible", false)
        compare(mixer.reducedMatrix, false)
        compare(modeSwitch().checked, true)
        compare(modeSwitch().text, "Advanced")
        compare(shownSquares().length, mixer.nbChannelsIn * mixer.nbChannelsOut)
    }

    // The flag set elsewhere (a session) moves the switch and the squares.
    function test_followsTheFlag() {
        mixer.reducedMatrix = true
        compare(modeSwitch().checked, false)
        verify(!mixer.route(0, 1).available)
        verify(!H.findAll(square(0, 1), "squareFrame")[0].visible)
        mixer.reducedMatrix = false
        compare(modeSwitch().checked, true)
        verify(mixer.route(0, 1).available)
    }

    function test_ctrlWheelAtMaxGain() {
        // AES input 4 (a -20 dBFS sine) to physical output 1.
        var route = mixer.route(7, 0)
        var s = square(7, 0)
        mouseClick(s)
        verify(route.activated)
        route.gain = 110
        mouseWheel(s, 10, 10, 0, 120, Qt.NoButton, Qt.ControlModifier)
        compare(route.gain, route.maxGain)
        mouseWheel(s, 10, 10, 0, 120, Qt.NoButton, Qt.ControlModifier)
        compare(route.gain, 120)
        waitForPeak(ana1Out, -8, "+12 dB on the card")
        // Down by 1 dB, then by 0.1 dB; the fill follows.
        mouseWheel(s, 10, 10, 0, -120, Qt.NoButton, Qt.ControlModifier)
        compare(route.gain, 110)
        mouseWheel(s, 10, 10, 0, -120, Qt.NoButton, Qt.ControlModifier | Qt.ShiftModifier)
        compare(route.gain, 109)
        var fill = H.findAll(s, "squareFill")[0]
        compare(fill.height, 20 * (109 + 900) / 1020)
        waitForPeak(ana1Out, -9.1, "+10.9 dB on the card")
        // Without Ctrl the wheel leaves the gain.
        mouseWheel(s, 10, 10, 0, 120)
        compare(route.gain, 109)
    }

    function test_clicksAndDoubleClick() {
        var route = mixer.route(7, 0)
        var s = square(7, 0)
        route.activated = true
        route.gain = -300
        // Ctrl+click leaves it; Ctrl+double-click gives 0 dB.
        mouseClick(s, 10, 10, Qt.LeftButton, Qt.ControlModifier)
        verify(route.activated)
        mouseDoubleClickSequence(s, 10, 10, Qt.LeftButton, Qt.ControlModifier)
        compare(route.gain, 0)
        verify(route.activated)
        waitForPeak(ana1Out, -20, "0 dB on the card")
        mouseClick(s)
        verify(!route.activated)
        waitForPeak(ana1Out, null, "cut on the card")
    }

    function test_visibilityToggles() {
        function shownLabels(name) { return H.visibleTexts(view, name) }
        compare(shownLabels("inputLabel"), ["PLAY 1", "PLAY 2", "PLAY 3", "PLAY 4", "ANA 1", "ANA 2", "AES 3", "AES 4"])
        compare(shownLabels("outputLabel"), ["ANA 1", "ANA 2", "AES 3", "AES 4", "REC 1", "REC 2", "REC 3", "REC 4"])
        mouseClick(H.find(test, view, "playbackToggle"))
        compare(view.playbackVisible, false)
        compare(shownLabels("inputLabel"), ["ANA 1", "ANA 2", "AES 3", "AES 4"])
        mouseClick(H.find(test, view, "outputsToggle"))
        compare(shownLabels("outputLabel"), ["REC 1", "REC 2", "REC 3", "REC 4"])
        compare(shownSquares().length, 16)
        mouseClick(H.find(test, view, "inputsToggle"))
        mouseClick(H.find(test, view, "recordToggle"))
        compare(shownSquares().length, 0)
        mouseClick(H.find(test, view, "playbackToggle"))
        mouseClick(H.find(test, view, "inputsToggle"))
        mouseClick(H.find(test, view, "outputsToggle"))
        mouseClick(H.find(test, view, "recordToggle"))
        compare(shownSquares().length, 64)
    }

    function test_tooltips() {
        var route = mixer.route(4, 1)
        var s = square(4, 1)
        var tips = H.find(test, view, "matrixShortcuts")
        compare(s.tooltip, "Muted")
        route.activated = true
        route.gain = -25
        compare(s.tooltip, "-2.5 dB")
        mouseMove(s, 10, 10)
        tryVerify(function() { return view.hoveredSquare === s }, 5000, "the square is hovered")
        tryCompare(tips, "visible", true, 5000)
        compare(tips.text, "Shortcuts:\n+/-1dB: ctrl + mouse wheel\n+/-0.1dB: ctrl + shift + mouse wheel\n0dB: ctrl + mouse double click")
        verify(tips.x + tips.width <= view.width + 1)
        mouseMove(window.contentItem, 5, 5)
        tryCompare(tips, "visible", false)
    }

    // The cards bar gives the second card's mixer to the view.
    function test_secondCard() {
        var tabs = H.findAll(window, "cardTab")
        mouseClick(tabs[1])
        compare(view.mixer, Halvorn.card(1).mixer)
        verify(square(0, 0).route === Halvorn.card(1).mixer.route(0, 0))
        mouseClick(tabs[0])
        compare(view.mixer, mixer)
    }
}
