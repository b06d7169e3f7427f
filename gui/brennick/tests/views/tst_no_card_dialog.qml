// Without cards only the no-card dialog is usable: it cannot be dismissed,
// the window behind it shows no group, and it goes when a card is there.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Halvorn 1.0
import qml.Theme 1.0
import "qrc:/qml/BrennickGui"

Item {
    width: 100
    height: 100

    Component {
        id: mainComponent
        MainWindow {}
    }

    TestCase {
        id: test
        name: "NoCardDialog"
        when: windowShown
        property var window: null

        function find(name) { return findChild(window, name) }

        function initTestCase() {
            testing.clearAsioStore()
            verify(testing.startMachine([]))
            compare(Halvorn.nbCards, 0)
            window = mainComponent.createObject(null)
            verify(window, "MainWindow loads")
            window.show()
            waitForRendering(window.contentItem)
        }

        function cleanupTestCase() {
            window.destroy()
            testing.stopMachine()
        }

        function test_onlyTheDialogIsUsableUntilACardIsThere() {
            var dialog = window.noCardDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.width, 300)
            compare(dialog.height, 300)
            compare(dialog.modal, true)
            compare(findChild(dialog.contentItem, "contentText").text, "No Ostrel Card was detected.")
            compare(findChild(dialog.contentItem, "closeIcon").visible, false)
            compare(findChild(dialog.contentItem, "dialogImage").status, Image.Ready)
            // No group behind it.
            compare(window.group, null)
            compare(find("groupCombo").count, 0)
            compare(find("groupCombo").displayText, "")
            compare(find("bufferCombo").count, 0)
            compare(find("playErrors").text, "0")
            // Nothing behind it answers, and it stays.
            mouseClick(find("channelsButton"))
            mouseClick(find("helpButton"))
            mouseClick(find("directControlCheck"))
            keyClick(Qt.Key_Escape)
            compare(window.channelsDialog.visible, false)
            compare(window.helpMenu.visible, false)
            compare(dialog.visible, true)
            compare(testing.storedValue("settings", "DirectControl"), undefined)
            verify(testing.savePicture(window, "brennick-no-card.png") !== "")
            compare(testing.boxCount(), 0)

            // A card comes: the dialog goes.
            verify(testing.startMachine(["k1"]))
            tryCompare(Halvorn, "nbCards", 1)
            tryCompare(window.noCardDialog, "visible", false)
            compare(find("groupCombo").count, 1)
            compare(window.group, Halvorn.group(0))
        }
    }
}
