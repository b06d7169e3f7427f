// The session parts of the main window: the save prompt's texts and
// actions, closing with unsaved changes, the File shortcuts, the load and
// save dialogs in the session folder, "SAVE SESSION" gray and inert when
// saved. Each check reads the session, its file or the card afterwards.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "Session"
    when: windowShown
    property var window: null
    readonly property string folder: Session.folderUrl.toString().replace(/^file:\/\//, "")

    function init() {
        tryCompare(Halvorn, "nbCards", 2, 10000)
        window = H.createMainWindow(test)
        waitForRendering(window.contentItem)
        probe.clearBoxes()
    }

    function cleanup() {
        var prompt = H.find(test, window, "savePrompt")
        prompt.close()
        probe.rejectFileDialog()
        window.destroy()
        window = null
    }

    // An unsaved change of the model: card 0's clip threshold.
    function change(dB) {
        if (Halvorn.card(0).clippingThreshold === dB)
            Halvorn.card(0).clippingThreshold = dB - 1
        Halvorn.card(0).clippingThreshold = dB
        compare(Session.saved, false)
    }

    function savedTo(name) {
        Session.fileUrl = "file://" + folder + "/" + name
        Session.saveSession(Halvorn)
        compare(Session.saved, true)
    }

    function fileOf(name) {
        var text = probe.fileContent(folder + "/" + name)
        verify(text !== "", name + " was written")
        return JSON.parse(text)
    }

    function prompt() { return H.find(test, window, "savePrompt") }
    function promptText() { return H.find(test, prompt(), "contentText").text }

    function test_promptTexts_data() {
        return [
            { tag: "0 file", action: 0, file: true, text: "Save Live session ?" },
            { tag: "1 file", action: 1, file: true, text: "Save Live session before closing ?" },
            { tag: "2 file", action: 2, file: true, text: "Save Live session before opening new session ?" },
            { tag: "3 file", action: 3, file: true, text: "Save Live session before opening another session ?" },
            { tag: "0 none", action: 0, file: false,
              text: "Do you want to save your session ?\nYour settings will be lost." },
            { tag: "1 none", action: 1, file: false,
              text: "Do you want to save your session before closing ?\nYour settings will be lost." },
            { tag: "2 none", action: 2, file: false,
              text: "Do you want to save your session before opening new session ?\nYour settings will be lost." },
            { tag: "3 none", action: 3, file: false,
              text: "Do you want to save your session before opening another session ?\nYour settings will be lost." },
        ]
    }

    function test_promptTexts(data) {
        if (data.file)
            savedTo("Live.json")
        else
            Session.fileUrl = ""
        change(-2)
        prompt().ask(data.action)
        tryCompare(prompt(), "opened", true)
        compare(promptText(), data.text)
        verify(H.find(test, prompt(), "yesButton").visible)
        verify(H.find(test, prompt(), "noButton").visible)
        compare(H.find(test, prompt(), "dialogImage").source.toString(), "qrc:/common/images/warning.svg")
    }

    // Closing with unsaved changes and no file: the prompt; its close icon
    // keeps the window, NO closes it without saving.
    function test_closeUnsavedWithoutFile() {
        Session.fileUrl = ""
        change(-4)
        window.close()
        tryCompare(prompt(), "opened", true)
        verify(window.visible)
        compare(promptText(), "Do you want to save your session before closing ?\nYour settings will be lost.")
        mouseClick(H.find(test, prompt(), "closeIcon"))
        tryCompare(prompt(), "visible", false)
        compare(prompt().action, 0)
        verify(window.visible)

        window.close()
        tryCompare(prompt(), "opened", true)
        mouseClick(H.find(test, prompt(), "noButton"))
        tryCompare(window, "visible", false)
        compare(Session.saved, false)
        compare(Halvorn.card(0).clippingThreshold, -4)
    }

    // YES without a file: the save dialog, then the window closes once saved.
    function test_closeYesThroughTheSaveDialog() {
        Session.fileUrl = ""
        probe.removeFile(folder + "/Closing.json")
        change(-5)
        window.close()
        tryCompare(prompt(), "opened", true)
        mouseClick(H.find(test, prompt(), "yesButton"))
        tryVerify(function() { return probe.openFileDialog().title === "Save Session" }, 5000)
        verify(window.visible)
        verify(probe.acceptFileDialog(folder + "/Closing.json"))
        tryCompare(window, "visible", false)
        compare(fileOf("Closing.json").cards[0].clippingThreshold, -5)
        compare(Session.name, "Closing")
        compare(Session.saved, true)
    }

    function test_closeWhenSaved() {
        savedTo("Quiet.json")
        window.close()
        tryCompare(window, "visible", false)
        compare(prompt().opened, false)
    }

    // A defined file and unsaved changes: Ctrl+N, YES saves to that file,
    // then the new session starts (no name, the model and the card reset).
    function test_newSessionSavesToTheDefinedFile() {
        savedTo("Defined.json")
        change(-7)
        keyClick(Qt.Key_N, Qt.ControlModifier)
        tryCompare(prompt(), "opened", true)
        compare(promptText(), "Save Defined session before opening new session ?")
        mouseClick(H.find(test, prompt(), "yesButton"))
        tryCompare(prompt(), "visible", false)
        compare(fileOf("Defined.json").cards[0].clippingThreshold, -7)
        compare(Session.name, "")
        verify(!Session.isFileDefined())
        compare(Halvorn.card(0).clippingThreshold, 0)
        compare(probe.clipThreshold(0), 0)
        verify(window.visible)
        compare(probe.boxTexts(), [])
    }

    // A save that fails keeps the action back: the window stays open.
    function test_failedSaveKeepsTheWindow() {
        Session.fileUrl = "file://" + folder + "/missing/Lost.json"
        change(-8)
        window.close()
        tryCompare(prompt(), "opened", true)
        mouseClick(H.find(test, prompt(), "yesButton"))
        tryCompare(prompt(), "visible", false)
        verify(window.visible)
        compare(probe.boxTexts(), [folder + "/missing/Lost.json : Opening file failure."])
        compare(Session.saved, false)
    }

    function test_saveSessionButton() {
        var button = H.find(test, window, "saveSessionButton")
        var background = H.find(test, window, "saveSessionBackground")
        savedTo("Button.json")
        compare(H.find(test, window, "sessionName").text, "Button")
        // Saved: gray, and a click does nothing (no file written again).
        verify(probe.removeFile(folder + "/Button.json"))
        verify(Qt.colorEqual(background.color, "#435460"))
        compare(button.enabled, false)
        mouseClick(button)
        verify(!probe.fileExists(folder + "/Button.json"))
        // Unsaved: orange, and a click saves to the file.
        change(-9)
        verify(Qt.colorEqual(background.color, "#ff993f"))
        compare(button.enabled, true)
        mouseClick(button)
        compare(Session.saved, true)
        compare(fileOf("Button.json").cards[0].clippingThreshold, -9)
        verify(Qt.colorEqual(background.color, "#435460"))
        // Ctrl+S saves to the file as well.
        change(-10)
        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(Session.saved, true)
        compare(fileOf("Button.json").cards[0].clippingThreshold, -10)
    }

    // Ctrl+O on a saved session: the load dialog in the session folder; the
    // chosen file is applied to the card.
    function test_loadDialog() {
        change(-11)
        savedTo("Load me.json")
        change(-1)
        savedTo("Current.json")
        keyClick(Qt.Key_O, Qt.ControlModifier)
        tryVerify(function() { return probe.openFileDialog().title === "Load Session" }, 5000)
        var d = probe.openFileDialog()
        compare(d.folder, folder)
        compare(d.nameFilters, ["JSon files (*.json)"])
        compare(d.saving, false)
        verify(probe.acceptFileDialog(folder + "/Load me.json"))
        tryCompare(Session, "name", "Load me")
        compare(Halvorn.card(0).clippingThreshold, -11)
        compare(probe.clipThreshold(0), -11)
        compare(Session.saved, true)
    }

    // Ctrl+O with unsaved changes asks first; NO goes on to the dialog.
    function test_openAsksFirst() {
        savedTo("First.json")
        change(-12)
        keyClick(Qt.Key_O, Qt.ControlModifier)
        tryCompare(prompt(), "opened", true)
        compare(promptText(), "Save First session before opening another session ?")
        mouseClick(H.find(test, prompt(), "noButton"))
        tryVerify(function() { return probe.openFileDialog().title === "Load Session" }, 5000)
        verify(probe.rejectFileDialog())
        compare(fileOf("First.json").cards[0].clippingThreshold !== -12, true)
    }

    // Ctrl+Alt+S: the save dialog; a name typed without the suffix gets it.
    function test_saveAsDialog() {
        savedTo("Old.json")
        probe.removeFile(folder + "/Studio A.json")
        change(-13)
        keyClick(Qt.Key_S, Qt.ControlModifier | Qt.AltModifier)
        tryVerify(function() { return probe.openFileDialog().title === "Save Session" }, 5000)
        var d = probe.openFileDialog()
        compare(d.folder, folder)
        compare(d.nameFilters, ["JSon files (*.json)"])
        compare(d.saving, true)
        verify(probe.acceptFileDialog(folder + "/Studio A"))
        tryCompare(Session, "saved", true)
        compare(Session.name, "Studio A")
        compare(fileOf("Studio A.json").cards[0].clippingThreshold, -13)
    }

    function test_menuEntriesEnabled() {
        var menu = H.find(test, window, "fileMenu")
        mouseClick(H.find(test, window, "fileMenuButton"))
        tryCompare(menu, "opened", true)
        for (var i = 0; i < menu.count; ++i)
            compare(menu.itemAt(i).enabled, true)
        // "Save" without a file opens the save dialog.
        Session.fileUrl = ""
        mouseClick(menu.itemAt(3))
        tryVerify(function() { return probe.openFileDialog().title === "Save Session" }, 5000)
    }
}
