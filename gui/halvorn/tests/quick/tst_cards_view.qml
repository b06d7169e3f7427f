// The cards view: one panel per card with its model's texts, the badge, and
// the firmware update from the panel's button: no file, a file that does
// not exist (the failure text after "Error : ", another try), the file
// URL made a path.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "CardsView"
    when: windowShown
    property var window: null

    SignalSpy { id: started; signalName: "firmwareUpdateStarted" }
    SignalSpy { id: failed; signalName: "firmwareUpdateFailed" }
    SignalSpy { id: completed; signalName: "firmwareUpdateCompleted" }

    function initTestCase() {
        window = H.createMainWindow(test)
        tryCompare(Halvorn, "nbCards", 2, 10000)
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() { window.destroy() }

    function init() {
        window.navigationIndex = 0
        started.clear()
        failed.clear()
        completed.clear()
    }

    function test_panels() {
        var panels = H.findAll(window, "cardInfo")
        compare(panels.length, 2)
        for (var i = 0; i < 2; ++i) {
            var card = Halvorn.card(i)
            compare(panels[i].card, card)
            compare(H.findAll(panels[i], "cardName")[0].text, card.name)
            compare(H.findAll(panels[i], "serialNumber")[0].text, card.fullSerialNumber)
            compare(H.findAll(panels[i], "firmwareVersion")[0].text, card.firmwareVersion + "." + card.firmwareBuildRevision)
            compare(H.findAll(panels[i], "bufferSize")[0].text, card.bufferSize + " samples")
            // Each card is its group's master; a group of one card opens no
            // master card dialog.
            var badge = H.findAll(panels[i], "cardBadge")[0]
            compare(badge.text, "MASTER")
            verify(Qt.colorEqual(badge.color, "#37e7c3"))
            compare(badge.clickable, false)
            mouseClick(badge)
            compare(H.find(test, window, "masterCardDialog").visible, false)
        }
        compare(H.findAll(panels[0], "serialNumber")[0].text, "231800001234")
    }

    function openFirmwareDialog(cardIndex) {
        var panel = H.findAll(window, "cardInfo")[cardIndex]
        mouseClick(H.findAll(panel, "updateFirmwareButton")[0])
        var dialog = H.find(test, window, "loadFirmwareDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.card, Halvorn.card(cardIndex))
        compare(H.find(test, window, "firmwareCardName").text, Halvorn.card(cardIndex).name)
        return dialog
    }

    function test_updateWithoutFile() {
        var dialog = openFirmwareDialog(1)
        started.target = Halvorn.card(1)
        compare(H.find(test, window, "firmwareFileName").visible, false)
        mouseClick(H.find(test, window, "updateButton"))
        var warning = H.find(test, window, "noFirmwareFileDialog")
        tryCompare(warning, "opened", true)
        compare(warning.contentText, "Please select a valid firmware file to update.")
        compare(started.count, 0)
        compare(H.find(test, window, "updateFirmwareDialog").visible, false)
        mouseClick(H.find(test, warning, "okButton"))
        tryCompare(warning, "visible", false)
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    function test_missingFirmwareFile() {
        var card = Halvorn.card(0)
        var version = card.firmwareVersion
        started.target = card
        failed.target = card
        var dialog = openFirmwareDialog(0)
        dialog.fileName = "/nonexistent/ostrel/k1e.bin"
        compare(H.find(test, window, "firmwareFileName").text, "/nonexistent/ostrel/k1e.bin")
        mouseClick(H.find(test, window, "updateButton"))
        tryCompare(dialog, "visible", false)
        var update = H.find(test, window, "updateFirmwareDialog")
        tryCompare(update, "opened", true)
        compare(started.count, 1)
        failed.wait(20000)
        // The API's text for a path that cannot be opened.
        var reason = failed.signalArguments[0][0]
        verify(reason !== "")
        tryCompare(update, "state", "FIRMWARE_UPDATE_FAILURE")
        compare(H.find(test, window, "failureText").text, "An error occurred while uploading firmware on\nOstrelK1e-MIC - 01234.")
        compare(H.find(test, window, "errorText").text, "Error : " + reason)
        compare(card.firmwareVersion, version)

        // The dialog cannot be dismissed; YES tries the same file again.
        keyClick(Qt.Key_Escape)
        compare(update.visible, true)
        mouseClick(H.find(test, window, "retryYesButton"))
        failed.wait(20000)
        compare(started.count, 2)
        compare(failed.count, 2)
        tryCompare(update, "state", "FIRMWARE_UPDATE_FAILURE")
        mouseClick(H.find(test, window, "retryNoButton"))
        tryCompare(update, "visible", false)
        compare(probe.boxTexts(), [])
    }

    function test_successOffersTheShutdown() {
        var card = Halvorn.card(1)
        completed.target = card
        failed.target = card
        var file = probe.tempPath("k1e-update.bin")
        verify(probe.writeFirmwareFile(file, 64 * 1024))
        var dialog = openFirmwareDialog(1)
        dialog.fileName = file
        mouseClick(H.find(test, window, "updateButton"))
        var update = H.find(test, window, "updateFirmwareDialog")
        tryCompare(update, "opened", true)
        compare(H.find(test, window, "updatingText").text,
                "Please wait while firmware is being uploaded on OstrelK1e - 04321.\nThe procedure should take 3 minutes.")
        completed.wait(120000)
        compare(failed.count, 0)
        tryCompare(update, "state", "FIRMWARE_UPDATE_SUCCESS")
        compare(H.find(test, window, "successText").text, "Firmware was succesfully uploaded on card OstrelK1e - 04321.")

        mouseClick(H.find(test, window, "shutDownNowButton"))
        tryCompare(update, "visible", false)
        var shutDown = H.find(test, window, "shutDownDialog")
        tryCompare(shutDown, "opened", true)
        keyClick(Qt.Key_Escape)
        compare(shutDown.visible, true)
        mouseClick(H.find(test, window, "shutDownNoButton"))
        tryCompare(shutDown, "visible", false)
        compare(probe.boxTexts(), [])
    }

    function test_fileUrlToPath_data() {
        return [
            { tag: "local file", url: "file:///home/user/k1e.bin", path: "/home/user/k1e.bin" },
            { tag: "resource", url: "qrc://firmware/k1e.bin", path: "firmware/k1e.bin" },
            { tag: "web", url: "http://example.invalid/k1e.bin", path: "example.invalid/k1e.bin" },
            { tag: "plain path", url: "/opt/k1e.bin", path: "/opt/k1e.bin" },
        ]
    }

    function test_fileUrlToPath(data) {
        compare(H.find(test, window, "loadFirmwareDialog").pathOf(data.url), data.path)
    }
}
