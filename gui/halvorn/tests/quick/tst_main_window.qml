// The main window: navigation, the head band's title, the cards bar on the
// one-card views only, the menus and their entries, the no-card dialog.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "MainWindow"
    when: windowShown
    property var window: null

    function initTestCase() {
        window = H.createMainWindow(test)
        tryCompare(Halvorn, "nbCards", 2, 10000)
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() { window.destroy() }

    function test_navigation_data() {
        return [
            { tag: "cards", index: 0, title: "OSTREL CARDS", bar: false, view: "cardsView" },
            { tag: "clocks", index: 1, title: "CLOCKS", bar: false, view: "clocksView" },
            { tag: "monitor", index: 2, title: "I/O MONITOR", bar: true, view: "monitoringView" },
            { tag: "matrix", index: 3, title: "MATRIX", bar: true, view: "matrixView" },
            { tag: "gpios", index: 4, title: "GPIOS", bar: true, view: "gpiosView" },
        ]
    }

    function test_navigation(data) {
        var button = H.find(test, window, "navigationButton" + data.index)
        mouseClick(button)
        compare(window.navigationIndex, data.index)
        compare(H.find(test, window, "viewTitle").text, data.title)
        compare(H.find(test, window, "cardsBar").visible, data.bar)
        compare(H.find(test, window, data.view).visible, true)
        verify(Qt.colorEqual(button.color, "#48c6ff"))
        for (var i = 0; i < 5; ++i)
            if (i !== data.index)
                verify(Qt.colorEqual(H.find(test, window, "navigationButton" + i).color, "transparent"))
    }

    function test_cardsBar() {
        mouseClick(H.find(test, window, "navigationButton4"))
        var bar = H.find(test, window, "cardsBar")
        tryVerify(function() { return bar.y > 0 }, 5000, "the cards bar is laid out")
        var tabs = H.findAll(window, "cardTab")
        compare(tabs.length, 2)
        compare(tabs[0].text, "OstrelK1e-MIC - 01234")
        compare(tabs[1].text, "OstrelK1e - 04321")
        compare(window.currentCard, Halvorn.card(0))
        mouseClick(tabs[1])
        compare(window.currentCard, Halvorn.card(1))
        verify(Qt.colorEqual(tabs[1].color, "#48c6ff"))
        verify(Qt.colorEqual(tabs[0].color, "#253d5a"))
        mouseClick(tabs[0])
        compare(window.currentCard, Halvorn.card(0))
    }

    function test_menus_data() {
        return [
            { tag: "file", button: "fileMenuButton", menu: "fileMenu",
              items: ["New Session", "Open Session", "Save Session as", "Save"],
              comments: ["Ctrl+N", "Ctrl+O", "Ctrl+Alt+S", "Ctrl+S"],
              enabled: [true, true, true, true] },
            { tag: "settings", button: "settingsMenuButton", menu: "settingsMenu",
              items: ["Audio Meters"], comments: [""], enabled: [true] },
            { tag: "help", button: "helpMenuButton", menu: "helpMenu",
              items: ["User Manual", "Check for Updates", "Contact us", "About Halvorn"],
              comments: ["", "", "", ""],
              // no support addresses are set in the tests
              enabled: [false, false, false, true] },
        ]
    }

    function test_menus(data) {
        var menu = H.find(test, window, data.menu)
        mouseClick(H.find(test, window, data.button))
        tryCompare(menu, "opened", true)
        compare(menu.count, data.items.length)
        for (var i = 0; i < menu.count; ++i) {
            var item = menu.itemAt(i)
            compare(item.text, data.items[i])
            compare(item.comment, data.comments[i])
            compare(item.enabled, data.enabled[i])
        }
        compare(menu.width, 300)
        menu.close()
        tryCompare(menu, "visible", false)
    }

    function test_aboutDialog() {
        var menu = H.find(test, window, "helpMenu")
        mouseClick(H.find(test, window, "helpMenuButton"))
        tryCompare(menu, "opened", true)
        mouseClick(menu.itemAt(3))
        tryCompare(menu, "visible", false)
        var about = H.find(test, window, "aboutDialog")
        tryCompare(about, "opened", true)
        compare(about.titleText, "ABOUT HALVORN")
        compare(about.contentText, "Version 01.01.04.001")
        about.close()
        tryCompare(about, "visible", false)
    }

    function test_window() {
        compare(window.title, "Halvorn")
        compare(window.minimumWidth, 700)
        compare(window.minimumHeight, 700)
        verify(Qt.colorEqual(window.color, "#1c2b3e"))
        compare(window.navigationTitles, ["Ostrel Cards", "Clocks", "I/O Monitor", "Matrix", "GPIOs"])
    }

    function test_mailLink() {
        compare(H.find(test, window, "menuBar").mailLink,
                "mailto: ?subject=Support - Halvorn&body=Name : \nCompany : \nEmail : \nContact Telephone Number : \n"
                + "Ostrel Card's Serial Number : \nHalvorn version : 01.01.04.001\n"
                + "Please relate clearly and logically your enquiry details below:\n")
    }
}
