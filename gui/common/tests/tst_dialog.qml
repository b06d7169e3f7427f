// SimpleDialog: texts shown only when given, the close icon's cancel (none
// while blocked), the buttons' signals and the two colour schemes.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import qml.Components 1.0
import qml.Theme 1.0

Item {
    id: window
    width: 800
    height: 600

    Component {
        id: dialogComponent
        SimpleDialog {}
    }
    SignalSpy { id: cancelSpy; signalName: "cancel" }
    SignalSpy { id: yesSpy; signalName: "yes" }
    SignalSpy { id: noSpy; signalName: "no" }
    SignalSpy { id: okSpy; signalName: "ok" }

    TestCase {
        name: "SimpleDialog"
        when: windowShown

        function openDialog(properties) {
            var dialog = createTemporaryObject(dialogComponent, window, properties)
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function test_textsShownOnlyWhenGiven() {
            var dialog = openDialog({ titleText: "TITLE", contentText: "first", contentText3: "third" })
            var title = findChild(dialog.contentItem, "dialogTitle")
            compare(title.visible, true)
            compare(title.font.pixelSize, 24)
            compare(findChild(dialog.contentItem, "contentText").text, "first")
            compare(findChild(dialog.contentItem, "contentText").font.pixelSize, 16)
            compare(findChild(dialog.contentItem, "contentText").font.bold, true)
            compare(findChild(dialog.contentItem, "contentText").visible, true)
            compare(findChild(dialog.contentItem, "contentText2").visible, false)
            compare(findChild(dialog.contentItem, "contentText3").visible, true)
            compare(findChild(dialog.contentItem, "contentText3").font.pixelSize, 14)
            compare(findChild(dialog.contentItem, "contentText4").visible, false)
            compare(findChild(dialog.contentItem, "dialogImage").visible, false)
            compare(findChild(dialog.contentItem, "okButton").visible, false)
            compare(findChild(dialog.contentItem, "yesButton").visible, false)
            // Light: blue2 on white1.
            compare(dialog.background.color, Theme.white1)
            compare(findChild(dialog.contentItem, "contentText").color, Theme.blue2)
            compare(dialog.background.radius, 8)
        }

        function test_darkMode() {
            var dialog = openDialog({ darkMode: true, contentText: "dark" })
            compare(dialog.background.color, Theme.blue2)
            compare(findChild(dialog.contentItem, "contentText").color, Theme.white1)
        }

        function test_closeIconCancelsAndCloses() {
            var dialog = openDialog({ contentText: "x" })
            cancelSpy.target = dialog
            cancelSpy.clear()
            var icon = findChild(dialog.contentItem, "closeIcon")
            compare(icon.width, 30)
            mouseClick(icon)
            compare(cancelSpy.count, 1)
            tryCompare(dialog, "visible", false)
        }

        function test_blockedDialogStaysOpen() {
            var dialog = openDialog({ contentText: "x", blocked: true })
            cancelSpy.target = dialog
            cancelSpy.clear()
            mouseClick(findChild(dialog.contentItem, "closeIcon"))
            keyClick(Qt.Key_Escape)
            compare(cancelSpy.count, 0)
            compare(dialog.visible, true)
            dialog.close()
        }

        function test_cancelCanKeepTheDialog() {
            var dialog = openDialog({ contentText: "x", closeOnCancel: false })
            cancelSpy.target = dialog
            cancelSpy.clear()
            mouseClick(findChild(dialog.contentItem, "closeIcon"))
            compare(cancelSpy.count, 1)
            compare(dialog.visible, true)
            dialog.close()
        }

        function test_buttons() {
            var dialog = openDialog({ contentText: "?", yesNoButtons: true, okButton: true })
            yesSpy.target = dialog; yesSpy.clear()
            noSpy.target = dialog; noSpy.clear()
            okSpy.target = dialog; okSpy.clear()
            var yes = findChild(dialog.contentItem, "yesButton")
            var no = findChild(dialog.contentItem, "noButton")
            compare(yes.text, "YES")
            compare(no.text, "NO")
            compare(yes.background.color, Theme.green1)
            compare(no.background.color, Theme.red1)
            // 120 px between the two buttons.
            compare(no.mapToItem(null, 0, 0).x - yes.mapToItem(null, yes.width, 0).x, 120)
            mouseClick(yes)
            mouseClick(no)
            mouseClick(findChild(dialog.contentItem, "okButton"))
            compare(yesSpy.count, 1)
            compare(noSpy.count, 1)
            compare(okSpy.count, 1)
            compare(dialog.visible, true)  // the owner decides what they do
            dialog.close()
        }

        function test_centredAndModal() {
            var dialog = openDialog({ contentText: "centre" })
            compare(dialog.modal, true)
            var topLeft = dialog.contentItem.mapToItem(null, -dialog.leftPadding, -dialog.topPadding)
            fuzzyCompare(topLeft.x + dialog.width / 2, window.width / 2, 1)
            fuzzyCompare(topLeft.y + dialog.height / 2, window.height / 2, 1)
            dialog.close()
        }
    }
}
