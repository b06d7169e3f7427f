// A card removed while its view is shown: the model's poll failure is
// shown once, the window keeps answering, a new detection rebuilds the
// views and the cards bar; without cards the no-card dialog shows and
// cannot be dismissed.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "CardRemoved"
    when: windowShown
    property var window: null

    function initTestCase() {
        window = H.createMainWindow(test)
        tryCompare(Halvorn, "nbCards", 2, 10000)
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() { window.destroy() }

    function test_removedWhileShown() {
        window.navigationIndex = 4
        var bar = H.find(test, window, "cardsBar")
        tryVerify(function() { return bar.y > 0 })
        mouseClick(H.findAll(window, "cardTab")[1])
        compare(window.currentCard, Halvorn.card(1))
        probe.clearBoxes()
        compare(probe.control("remove 1"), "ok")
        tryVerify(function() { return probe.boxTexts().length > 0 }, 10000, "the failed poll is shown")
        var shown = probe.boxTexts().length

        // The window still answers: a GPO switch of the removed card is
        // refused by the card, the other views still navigate.
        var line = H.findAll(H.find(test, window, "gpiosView"), "gpoLine")[0]
        var sw = H.findAll(line, "gpoSwitch")[0]
        mouseClick(sw)
        tryVerify(function() { return probe.boxTexts().length > shown }, 5000)
        verify(probe.boxTexts()[probe.boxTexts().length - 1].indexOf("Setting gpo status") === 0)
        mouseClick(H.find(test, window, "navigationButton0"))
        compare(window.navigationIndex, 0)
        compare(H.find(test, window, "viewTitle").text, "OSTREL CARDS")

        // A new detection: one card, one panel, one tab, card 0 shown.
        probe.detectCards()
        compare(Halvorn.nbCards, 1)
        tryCompare(H.findAll(window, "cardInfo"), "length", 1)
        compare(H.findAll(window, "cardInfo")[0].card, Halvorn.card(0))
        mouseClick(H.find(test, window, "navigationButton4"))
        tryVerify(function() { return bar.y > 0 })
        compare(H.findAll(window, "cardTab").length, 1)
        verify(Qt.colorEqual(H.findAll(window, "cardTab")[0].color, "#48c6ff"))
        compare(window.currentCard, Halvorn.card(0))
        compare(H.find(test, window, "gpiosView").card, Halvorn.card(0))
    }

    function test_zzNoCardLeft() {
        var dialog = H.find(test, window, "noCardDialog")
        compare(dialog.visible, false)
        compare(probe.control("remove 0"), "ok")
        probe.detectCards()
        compare(Halvorn.nbCards, 0)
        tryCompare(dialog, "opened", true)
        compare(H.find(test, window, "noCardText").text, "No Ostrel Card was detected.")
        keyClick(Qt.Key_Escape)
        mouseClick(window.contentItem, 5, 5)
        compare(dialog.visible, true)
        compare(window.currentCard, null)
        compare(H.findAll(window, "cardInfo").length, 0)
    }
}
