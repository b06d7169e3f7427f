// Brennick's main window over a machine with two K1 cards (two groups):
// its fixed size, the group selector, the HELP menu with its addresses,
// About, and the window's picture.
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
        name: "MainWindow"
        when: windowShown
        property var window: null

        function find(name) { return findChild(window, name) }

        function initTestCase() {
            testing.clearAsioStore()
            verify(testing.startMachine(["k1-mic,serial=231800001234", "k1,serial=231800004321"]))
            tryCompare(Halvorn, "nbGroups", 2)
            window = mainComponent.createObject(null)
            verify(window, "MainWindow loads")
            window.show()
            tryCompare(window.noCardDialog, "visible", false)
            // The first settings tick has written the store's defaults.
            verify(testing.waitSettingsTicks(1))
        }

        function cleanupTestCase() {
            window.destroy()
            testing.stopMachine()
        }

        function test_fixedSize() {
            compare(window.title, "Brennick")
            compare(window.width, 700)
            compare(window.minimumWidth, 700)
            compare(window.maximumWidth, 700)
            var content = find("groupSelectionRect").parent
            compare(window.height, content.implicitHeight + 2 * 10 + 30)
            compare(window.minimumHeight, window.height)
            compare(window.maximumHeight, window.height)
            compare(window.color, Theme.blue4)
            // The two columns.
            compare(find("bufferSizeRect").width, (700 - 3 * 10) / 2)
            compare(find("audioErrorsRect").width, (700 - 3 * 10) / 2)
            // Everything inside its box.
            var boxes = ["groupSelectionRect", "bufferSizeRect", "sampleSizeRect", "audioErrorsRect",
                         "driverOptionsRect"]
            var inside = {
                "groupSelectionRect": ["channelsButton", "groupCombo"],
                "bufferSizeRect": ["bufferCombo"],
                "audioErrorsRect": ["resetButton", "playErrors", "lastReset"],
                "driverOptionsRect": ["directControlCheck", "openHalvornButton"]
            }
            for (var box in inside) {
                var rect = find(box)
                for (var i = 0; i < inside[box].length; ++i) {
                    var item = find(inside[box][i])
                    var p = item.mapToItem(rect, 0, 0)
                    verify(p.x >= 10 && p.x + item.width <= rect.width - 10 + 0.5,
                           inside[box][i] + " inside " + box + " (x " + p.x + ", width " + item.width + ")")
                    verify(p.y >= 10 && p.y + item.height <= rect.height - 10 + 0.5,
                           inside[box][i] + " inside " + box + " (y " + p.y + ", height " + item.height + ")")
                }
            }
            for (var b = 0; b < boxes.length; ++b) {
                var r = find(boxes[b])
                var q = r.mapToItem(null, 0, 0)
                verify(q.x >= 10 && q.x + r.width <= 690 + 0.5, boxes[b] + " inside the window")
                verify(q.y >= 30 + 10 && q.y + r.height <= window.height - 10 + 0.5, boxes[b] + " inside the window")
            }
        }

        function test_groupSelector() {
            compare(find("groupTitle").text, "ACTIVE CARDS GROUP")
            compare(find("channelsButton").text, "ASIO CHANNELS ALLOCATION")
            compare(find("channelsButton").color, Theme.orange1)
            var combo = find("groupCombo")
            compare(Helpers.entries(combo), [Halvorn.group(0).cardsList.join(" / "),
                                             Halvorn.group(1).cardsList.join(" / ")])
            compare(Helpers.entries(combo), ["OstrelK1e-MIC - 01234", "OstrelK1e - 04321"])
            compare(combo.currentIndex, 0)
            compare(window.group, Halvorn.group(0))
            Helpers.choose(test, combo, 1)
            compare(window.currentGroupIndex, 1)
            compare(window.group, Halvorn.group(1))
            compare(window.brennick, Halvorn.group(1).brennick)
            Helpers.choose(test, combo, 0)
            compare(window.group, Halvorn.group(0))
        }

        function test_twoGroupsShowAndEditTheSameStoredValues() {
            var combo = find("groupCombo")
            var buffer = find("bufferCombo")
            Helpers.choose(test, combo, 1)
            // Group 2 shows what the store holds (written through group 1's
            // object at the first tick: 48 samples).
            compare(buffer.currentIndex, 2)
            Helpers.choose(test, buffer, 8)  // 1024 samples, through group 2
            compare(String(testing.storedValue("settings", "BufferSize")), "1024")
            compare(Halvorn.group(1).brennick.bufferSize, 8)
            verify(testing.waitSettingsTicks(1))
            compare(Halvorn.group(0).brennick.bufferSize, 8)
            Helpers.choose(test, combo, 0)
            compare(buffer.currentIndex, 8)
            // The check boxes take the shown object's values.
            mouseClick(find("boostPriorityCheck"))
            compare(String(testing.storedValue("settings", "BoostPriority")), "false")
            Helpers.choose(test, combo, 1)
            verify(testing.waitSettingsTicks(1))
            compare(Halvorn.group(1).brennick.boostPriority, false)
            compare(find("boostPriorityCheck").checked, false)
            mouseClick(find("boostPriorityCheck"))
            compare(String(testing.storedValue("settings", "BoostPriority")), "true")
            Helpers.choose(test, combo, 0)
        }

        function openHelp() {
            mouseClick(find("helpButton"))
            tryCompare(window.helpMenu, "opened", true)
        }

        function test_helpMenu() {
            openHelp()
            var items = ["userManualItem", "checkUpdatesItem", "contactItem", "aboutItem"]
            var texts = items.map(function(name) { return findChild(window.helpMenu, name).text })
            compare(texts, ["User Manual", "Check for Updates", "Contact us", "About Brennick"])
            compare(window.helpMenu.width, 300)
            verify(testing.savePicture(window, "brennick-help-menu.png") !== "")
            window.helpMenu.close()
            tryCompare(window.helpMenu, "visible", false)
        }

        function test_supportAddresses() {
            testing.setSetting("Velmora", "Halvorn", "supportPage", "https://support.velmora.example/ostrel")
            testing.setSetting("Velmora", "Halvorn", "supportMail", "support@velmora.example")
            var opened = testing.openedUrls
            openHelp()
            mouseClick(findChild(window.helpMenu, "userManualItem"))
            tryCompare(testing, "openedUrls", opened + 1)
            compare(testing.lastOpenedUrl, "https://support.velmora.example/ostrel")
            openHelp()
            mouseClick(findChild(window.helpMenu, "checkUpdatesItem"))
            tryCompare(testing, "openedUrls", opened + 2)
            compare(testing.lastOpenedUrl, "https://support.velmora.example/ostrel")
            openHelp()
            mouseClick(findChild(window.helpMenu, "contactItem"))
            tryCompare(testing, "openedUrls", opened + 3)
            compare(testing.lastOpenedUrl,
                    "mailto: support@velmora.example?subject=Support - Brennick&body=Name : \nCompany : \nEmail : \n"
                    + "Contact Telephone Number : \nOstrel Card's Serial Number : \nBrennick version : 01.01.04.001\n"
                    + "Please relate clearly and logically your enquiry details below:\n")
        }

        function test_missingSupportAddressIsSaid() {
            testing.removeSetting("Velmora", "Halvorn", "supportMail")
            var opened = testing.openedUrls
            openHelp()
            mouseClick(findChild(window.helpMenu, "contactItem"))
            var dialog = findChild(window, "missingAddressDialog")
            tryCompare(dialog, "opened", true)
            compare(testing.openedUrls, opened)
            mouseClick(findChild(dialog.contentItem, "okButton"))
            tryCompare(dialog, "visible", false)
        }

        function test_about() {
            openHelp()
            mouseClick(findChild(window.helpMenu, "aboutItem"))
            var about = window.aboutDialog
            tryCompare(about, "opened", true)
            compare(findChild(about.contentItem, "dialogTitle").text, "ABOUT BRENNICK")
            compare(findChild(about.contentItem, "contentText").text, "Version 01.01.04.001")
            compare(findChild(about.contentItem, "contentText2").text, "Built with Qt " + qtVersion)
            verify(findChild(about.contentItem, "contentText3").text !== "")
            compare(findChild(about.contentItem, "dialogImage").status, Image.Ready)
            verify(testing.savePicture(window, "brennick-about.png") !== "")
            mouseClick(findChild(about.contentItem, "closeIcon"))
            tryCompare(about, "visible", false)
        }

        function test_picture() {
            verify(testing.waitSettingsTicks(1))
            var path = testing.savePicture(window, "brennick-main.png")
            verify(path !== "", "the window rendered")
            compare(testing.pictureSize(), Qt.size(700, window.height))
            compare(testing.pictureColor(600, 15), Theme.blue4)  // the menu bar
            var rect = find("groupSelectionRect")
            var p = rect.mapToItem(null, rect.width - 3, rect.height - 3)
            compare(testing.pictureColor(p.x, p.y), Theme.blue2)
            var errors = find("audioErrorsRect")
            p = errors.mapToItem(null, 3, 3)
            compare(testing.pictureColor(p.x, p.y), Theme.blue2)
            p = errors.mapToItem(null, -5, 3)  // the margin between the columns
            compare(testing.pictureColor(p.x, p.y), Theme.blue4)
        }
    }
}
