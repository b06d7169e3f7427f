// The GPIO view of the card chosen in the cards bar: input states from the
// card, output switches written to the card, description fields of at most
// 24 characters written to the model when the edit ends.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "GpiosView"
    when: windowShown
    property var window: null

    function initTestCase() {
        window = H.createMainWindow(test)
        tryCompare(Halvorn, "nbCards", 2, 10000)
        window.navigationIndex = 4
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() { window.destroy() }

    function lines(name) { return H.findAll(H.find(test, window, "gpiosView"), name) }
    function within(line, name) { return H.findAll(line, name)[0] }

    function test_tables() {
        var card = Halvorn.card(0)
        compare(lines("gpiLine").length, card.nbGpis)
        compare(lines("gpoLine").length, card.nbGpos)
        compare(within(lines("gpiLine")[0], "gpiState").text, "Open")
    }

    function test_gpiFollowsTheCard() {
        compare(probe.control("gpi 0 1 1"), "ok")
        var state = within(lines("gpiLine")[1], "gpiState")
        tryCompare(state, "text", "Close", 5000)
        verify(Halvorn.card(0).gpi(1).activated)
        compare(probe.control("gpi 0 1 0"), "ok")
        tryCompare(state, "text", "Open", 5000)
    }

    function test_gpoSwitch() {
        var line = lines("gpoLine")[0]
        var sw = within(line, "gpoSwitch")
        compare(sw.checked, false)
        mouseClick(sw)
        compare(Halvorn.card(0).gpo(0).activated, true)
        compare(probe.gpoStatus(0, 0), 1)
        compare(sw.text, "Close")
        // A change in the model moves the switch.
        Halvorn.card(0).gpo(0).activated = false
        compare(sw.checked, false)
        compare(sw.text, "Open")
        compare(probe.gpoStatus(0, 0), 0)
    }

    function test_descriptionLimit() {
        var field = within(lines("gpoLine")[1], "descriptionField")
        mouseClick(field)
        verify(field.activeFocus)
        var typed = "Studio light over the door"  // 26 characters
        for (var i = 0; i < typed.length; ++i)
            keyClick(typed[i])
        compare(field.text, typed.substring(0, 24))
        // Nothing reaches the model before the edit ends.
        compare(Halvorn.card(0).gpo(1).description, "")
        keyClick(Qt.Key_Return)
        compare(Halvorn.card(0).gpo(1).description, "Studio light over the do")

        // The field follows the model.
        Halvorn.card(0).gpo(1).description = "Cue light"
        compare(field.text, "Cue light")
    }

    function test_clickOutsideEndsTheEdit() {
        var field = within(lines("gpiLine")[1], "descriptionField")
        mouseClick(field)
        verify(field.activeFocus)
        keyClick("A")
        compare(Halvorn.card(0).gpi(1).description, "")
        // An empty place of the window takes the focus: the edit ends.
        mouseClick(window.contentItem, window.contentItem.width - 10, window.contentItem.height / 2)
        verify(!field.activeFocus)
        compare(Halvorn.card(0).gpi(1).description, "A")
    }

    function test_cardsBarChoosesTheCard() {
        Halvorn.card(1).gpi(0).description = "Second card's input"
        var tabs = H.findAll(window, "cardTab")
        var bar = H.find(test, window, "cardsBar")
        tryVerify(function() { return bar.y > 0 })
        mouseClick(tabs[1])
        compare(H.find(test, window, "gpiosView").card, Halvorn.card(1))
        compare(within(lines("gpiLine")[0], "descriptionField").text, "Second card's input")
        mouseClick(within(lines("gpoLine")[1], "gpoSwitch"))
        compare(probe.gpoStatus(1, 1), 1)
        compare(probe.gpoStatus(0, 1), 0)
        mouseClick(tabs[0])
        compare(H.find(test, window, "gpiosView").card, Halvorn.card(0))
    }
}
