// The meter settings dialog: the spin box shows card 0's clipping threshold
// within the meters' range and sets every card's threshold.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "AudioMeterSettingsDialog"
    when: windowShown
    property var window: null
    property var dialog: null
    property var spin: null

    function initTestCase() {
        window = H.createMainWindow(test)
        tryCompare(Halvorn, "nbCards", 2, 10000)
        waitForRendering(window.contentItem)
        var menu = H.find(test, window, "settingsMenu")
        mouseClick(H.find(test, window, "settingsMenuButton"))
        tryCompare(menu, "opened", true)
        mouseClick(menu.itemAt(0))
        dialog = H.find(test, window, "meterSettingsDialog")
        tryCompare(dialog, "opened", true)
        spin = H.find(test, window, "clippingThresholdSpinBox")
    }

    function cleanupTestCase() { window.destroy() }

    function test_rangeAndValue() {
        compare(spin.from, -92)
        compare(spin.to, 0)
        compare(spin.value, Halvorn.card(0).clippingThreshold)
    }

    function test_stepSetsEveryCard() {
        Halvorn.card(0).clippingThreshold = -3
        Halvorn.card(1).clippingThreshold = -10
        compare(spin.value, -3)
        mouseClick(spin.down.indicator)
        compare(spin.value, -4)
        for (var i = 0; i < Halvorn.nbCards; ++i) {
            compare(Halvorn.card(i).clippingThreshold, -4)
            compare(probe.clipThreshold(i), -4)
        }
        mouseClick(spin.up.indicator)
        compare(Halvorn.card(1).clippingThreshold, -3)
        compare(probe.clipThreshold(1), -3)
    }

    function test_followsCardZero() {
        Halvorn.card(0).clippingThreshold = -12
        compare(spin.value, -12)
        // Only the box moved: the other card keeps its own value.
        Halvorn.card(1).clippingThreshold = -20
        compare(spin.value, -12)
        compare(probe.clipThreshold(1), -20)
    }

    function test_heldAtTheTop() {
        Halvorn.card(0).clippingThreshold = 0
        compare(spin.value, 0)
        mouseClick(spin.up.indicator)
        compare(spin.value, 0)
        compare(Halvorn.card(0).clippingThreshold, 0)
        compare(probe.clipThreshold(0), 0)
    }
}
