// The ASIO channels dialog: opened from the group selector and headed by
// the selected group's name (two groups), its spin boxes' ranges and what
// they write, stored channels the ranges refuse, and its picture.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Halvorn 1.0
import qml.Theme 1.0
import "qrc:/qml/BrennickGui"
import "Helpers.js" as Helpers

Item {
    width: 100
    height: 100

    Component {
        id: mainComponent
        MainWindow {}
    }

    TestCase {
        id: test
        name: "AsioChannelsDialog"
        when: windowShown
        property var window: null
        property var dialog: null
        // Settings with 16 input and 8 output channels over the same store.
        property var channels: null

        function find(name) { return findChild(window, name) }
        function stored(name) { return String(testing.storedValue("settings", name)) }
        function range(spin) { return [spin.from, spin.to, spin.value] }

        function initTestCase() {
            testing.clearAsioStore()
            verify(testing.startMachine(["k1-mic,serial=231800001234", "k1,serial=231800004321"]))
            tryCompare(Halvorn, "nbGroups", 2)
            window = mainComponent.createObject(null)
            verify(window, "MainWindow loads")
            window.show()
            tryCompare(window.noCardDialog, "visible", false)
            dialog = window.channelsDialog
            channels = testing.makeSettings(16, 8)
        }

        function cleanupTestCase() {
            window.destroy()
            testing.stopMachine()
        }

        function openDialog() {
            mouseClick(find("channelsButton"))
            tryCompare(dialog, "opened", true)
        }

        function closeDialog() {
            mouseClick(findChild(dialog.contentItem, "channelsCloseIcon"))
            tryCompare(dialog, "visible", false)
        }

        // The channels written by the driver, then read by the settings
        // object (first and count per direction).
        function storeChannels(firstIn, countIn, firstOut, countOut) {
            verify(testing.writeAsDriver("settings", ["BufferSize=48", "FirstActiveInput=" + firstIn,
                                                      "ActiveInputCount=" + countIn, "FirstActiveOutput=" + firstOut,
                                                      "ActiveOutputCount=" + countOut]))
            channels.readSettings()
        }

        function test_headedByTheSelectedGroup() {
            Helpers.choose(test, find("groupCombo"), 1)
            openDialog()
            compare(findChild(dialog.contentItem, "channelsTitle").text, "ASIO CHANNELS ALLOCATION")
            compare(findChild(dialog.contentItem, "groupName").text, Halvorn.group(1).name)
            compare(dialog.brennick, Halvorn.group(1).brennick)
            // Inset by four margins from the window's edges.
            compare(dialog.x, 40)
            compare(dialog.y, 40)
            compare(dialog.width, window.width - 80)
            compare(dialog.height, window.height - 80)
            closeDialog()
            Helpers.choose(test, find("groupCombo"), 0)
            openDialog()
            compare(findChild(dialog.contentItem, "groupName").text, Halvorn.group(0).name)
            closeDialog()
        }

        function test_bothGroupsWriteTheSameStore() {
            // Today's groups count no mixer channels: from and to hold at 1.
            Helpers.choose(test, find("groupCombo"), 1)
            openDialog()
            var rect = dialog.deviceRect
            rect.brennick = channels  // the ranges need channels
            storeChannels(2, 4, 0, 4)
            compare(range(rect.inFromSpin), [1, 6, 3])
            mouseClick(rect.inFromSpin, rect.inFromSpin.width - 5, rect.inFromSpin.height / 2)
            compare(stored("FirstActiveInput"), "3")
            compare(stored("ActiveInputCount"), "3")
            verify(testing.waitSettingsTicks(1))
            compare(Halvorn.group(0).brennick.firstAsioChannelIn, 3)
            compare(Halvorn.group(1).brennick.firstAsioChannelIn, 3)
            rect.brennick = Qt.binding(function() { return dialog.brennick })
            closeDialog()
            Helpers.choose(test, find("groupCombo"), 0)
        }

        function test_ranges() {
            openDialog()
            var rect = dialog.deviceRect
            rect.brennick = channels
            // Inputs 3 to 6 and outputs 1 to 4, 1-based.
            storeChannels(2, 4, 0, 4)
            compare(range(rect.inFromSpin), [1, 6, 3])
            compare(range(rect.inToSpin), [3, 16, 6])
            compare(range(rect.outFromSpin), [1, 4, 1])
            compare(range(rect.outToSpin), [1, 8, 4])

            Helpers.clickDown(test, rect.inFromSpin)  // 3 -> 2
            compare(stored("FirstActiveInput"), "1")
            compare(stored("ActiveInputCount"), "5")
            compare(channels.firstAsioChannelIn, 1)
            compare(range(rect.inToSpin), [2, 16, 6])
            Helpers.clickUp(test, rect.inToSpin)  // 6 -> 7
            compare(stored("ActiveInputCount"), "6")
            compare(channels.lastAsioChannelIn, 6)
            compare(range(rect.inFromSpin), [1, 7, 2])

            // The ends of the ranges: nothing moves, nothing is written.
            storeChannels(0, 16, 3, 5)  // inputs 1 to 16, outputs 4 to 8
            compare(range(rect.inFromSpin), [1, 16, 1])
            compare(range(rect.inToSpin), [1, 16, 16])
            Helpers.clickDown(test, rect.inFromSpin)
            Helpers.clickUp(test, rect.inToSpin)
            Helpers.clickUp(test, rect.outToSpin)
            compare(rect.inFromSpin.value, 1)
            compare(rect.inToSpin.value, 16)
            compare(rect.outToSpin.value, 8)
            compare(stored("FirstActiveInput"), "0")
            compare(stored("ActiveInputCount"), "16")
            compare(stored("ActiveOutputCount"), "5")
            // "to" never goes below "from".
            storeChannels(4, 1, 3, 1)  // input 5 alone, output 4 alone
            compare(range(rect.inToSpin), [5, 16, 5])
            compare(range(rect.outToSpin), [4, 8, 4])
            compare(range(rect.outFromSpin), [1, 4, 4])
            Helpers.clickDown(test, rect.outToSpin)
            Helpers.clickDown(test, rect.inToSpin)
            compare(stored("ActiveOutputCount"), "1")
            compare(stored("ActiveInputCount"), "1")
            Helpers.clickDown(test, rect.outFromSpin)  // 4 -> 3: outputs 3 to 4
            compare(stored("FirstActiveOutput"), "2")
            compare(stored("ActiveOutputCount"), "2")
            compare(findChild(rect, "refusedNote").visible, false)
            rect.brennick = Qt.binding(function() { return dialog.brennick })
            closeDialog()
        }

        function test_storedChannelsOutsideTheRanges() {
            openDialog()
            var rect = dialog.deviceRect
            rect.brennick = channels
            storeChannels(20, 30, 0, 40)  // inputs 21 to 50, outputs 1 to 40
            compare(channels.firstAsioChannelIn, 20)
            compare(channels.lastAsioChannelOut, 39)
            // Shown at the nearest channel and marked; the store is kept.
            compare(range(rect.inToSpin), [16, 16, 16])
            compare(range(rect.inFromSpin), [1, 16, 16])
            compare(rect.inToSpin.warning, true)
            compare(rect.inFromSpin.warning, true)
            compare(rect.outToSpin.value, 8)
            compare(rect.outToSpin.warning, true)
            compare(rect.outFromSpin.warning, false)
            compare(rect.inToSpin.background.border.color, Theme.red1)
            compare(findChild(rect, "refusedNote").visible, true)
            compare(stored("ActiveInputCount"), "30")
            compare(stored("ActiveOutputCount"), "40")
            // A value set from outside the range is bounded, not written.
            rect.outFromSpin.value = 99
            compare(rect.outFromSpin.value, 8)
            compare(stored("FirstActiveOutput"), "0")
            verify(testing.savePicture(window, "brennick-channels-refused.png") !== "")
            // The user's change brings the store back into the range.
            Helpers.clickDown(test, rect.outToSpin)  // 8 -> 7
            compare(stored("ActiveOutputCount"), "7")
            compare(rect.outToSpin.warning, false)
            compare(testing.boxCount(), 0)
            rect.brennick = Qt.binding(function() { return dialog.brennick })
            closeDialog()
        }

        function test_picture() {
            Helpers.choose(test, find("groupCombo"), 1)
            openDialog()
            var rect = dialog.deviceRect
            rect.brennick = channels
            storeChannels(0, 8, 0, 8)
            verify(testing.savePicture(window, "brennick-channels.png") !== "")
            var p = rect.mapToItem(null, 3, 3)
            compare(testing.pictureColor(p.x, p.y), Theme.blue2)
            compare(testing.pictureColor(40 + 5, 40 + 5), Theme.blue4)  // the dialog
            compare(testing.pictureColor(40, 100), Theme.white1)  // its border
            rect.brennick = Qt.binding(function() { return dialog.brennick })
            closeDialog()
            Helpers.choose(test, find("groupCombo"), 0)
        }
    }
}
