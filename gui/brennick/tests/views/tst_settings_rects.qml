// The buffer size, sample size and the two driver switches of the main
// window over one card: what the store holds is shown, what the user
// picks is stored, and values of the wrong type in the store are shown as
// the model reads them without stopping the window.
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
        name: "SettingsRects"
        when: windowShown
        property var window: null
        property var settings: null

        function find(name) { return findChild(window, name) }
        function radios() {
            var found = []
            var column = find("sampleSizeRect").children[0]
            for (var i = 0; i < column.children.length; ++i)
                if (column.children[i].objectName === "sampleSizeRadio")
                    found.push(column.children[i])
            return found
        }
        function stored(name) { return String(testing.storedValue("settings", name)) }

        function initTestCase() {
            testing.clearAsioStore()
            verify(testing.startMachine(["k1"]))
            tryCompare(Halvorn, "nbGroups", 1)
            settings = Halvorn.group(0).brennick
            window = mainComponent.createObject(null)
            verify(window, "MainWindow loads")
            window.show()
            verify(testing.waitSettingsTicks(1))
        }

        function cleanupTestCase() {
            window.destroy()
            testing.stopMachine()
        }

        function test_bufferSizeEntries() {
            var combo = find("bufferCombo")
            compare(combo.count, 12)
            compare(combo.textAt(0), "24 samples (0.5 ms at 48kHz)")
            compare(combo.textAt(6), "256 samples (5.3 ms at 48kHz)")
            compare(combo.textAt(11), "8192 samples (170.7 ms at 48kHz)")
            // A missing key was created with 48 samples at the first tick.
            compare(combo.currentIndex, 2)
            compare(combo.displayText, "48 samples (1.0 ms at 48kHz)")
            // The open list: four rows at a time.
            mouseClick(combo)
            tryCompare(combo.popup, "opened", true)
            compare(combo.popup.height, 4 * combo.rowHeight + 2)
            verify(testing.savePicture(window, "brennick-buffer-list.png") !== "")
            combo.popup.close()
            tryCompare(combo.popup, "visible", false)
        }

        function test_bufferSizeFollowsTheStoreAndWritesIt() {
            var combo = find("bufferCombo")
            verify(testing.writeAsDriver("settings", ["BufferSize=256", "SampleSize=1", "DirectControl=true",
                                                      "BoostPriority=true"]))
            verify(testing.waitSettingsTicks(1))
            compare(combo.currentIndex, 6)
            Helpers.choose(test, combo, 11)
            compare(stored("BufferSize"), "8192")
            compare(settings.bufferSize, 11)
            compare(combo.displayText, "8192 samples (170.7 ms at 48kHz)")
            verify(testing.waitSettingsTicks(1))
            compare(combo.currentIndex, 11)
        }

        function test_sampleSizeRadios() {
            verify(testing.writeAsDriver("settings", ["BufferSize=48", "SampleSize=2"]))
            verify(testing.waitSettingsTicks(1))
            var r = radios()
            compare(r.map(function(b) { return b.text }), ["16 bits", "24 bits", "32 bits"])
            compare(r.map(function(b) { return b.checked }), [false, false, true])
            compare(r[2].textColor, Theme.orange1)
            compare(r[0].textColor, Theme.white1)
            mouseClick(r[0])
            compare(stored("SampleSize"), "0")
            compare(settings.sampleSize, 0)
            compare(r.map(function(b) { return b.checked }), [true, false, false])
            compare(r[0].textColor, Theme.orange1)
            compare(r[2].textColor, Theme.white1)
            // And the driver's value again after the click.
            verify(testing.writeAsDriver("settings", ["BufferSize=48", "SampleSize=1"]))
            verify(testing.waitSettingsTicks(1))
            compare(r.map(function(b) { return b.checked }), [false, true, false])
        }

        function test_switches() {
            verify(testing.writeAsDriver("settings", ["BufferSize=48", "DirectControl=true", "BoostPriority=false"]))
            verify(testing.waitSettingsTicks(1))
            var direct = find("directControlCheck")
            var boost = find("boostPriorityCheck")
            compare(direct.text, "Enable direct monitoring control")
            compare(boost.text, "Boost ASIO priority")
            compare(direct.checked, true)
            compare(boost.checked, false)
            mouseClick(direct)
            compare(stored("DirectControl"), "false")
            compare(settings.directControl, false)
            compare(direct.checked, false)
            mouseClick(boost)
            compare(stored("BoostPriority"), "true")
            compare(boost.checked, true)
            // The driver's values win again at the next tick.
            verify(testing.writeAsDriver("settings", ["BufferSize=48", "DirectControl=true", "BoostPriority=false"]))
            verify(testing.waitSettingsTicks(1))
            compare(direct.checked, true)
            compare(boost.checked, false)
        }

        function test_wrongTypesInTheStore() {
            verify(testing.writeAsDriver("settings", ["BufferSize=many", "SampleSize=big", "DirectControl=maybe",
                                                      "BoostPriority=0", "FirstActiveInput=first"]))
            verify(testing.waitSettingsTicks(1))
            var combo = find("bufferCombo")
            // No size of the list: none selected, and said so.
            compare(settings.bufferSize, -1)
            compare(combo.currentIndex, -1)
            compare(combo.displayText, "Unknown buffer size stored")
            compare(combo.color1, Theme.red1)
            // Text read as a number is 0; any other text as a boolean is true.
            compare(radios().map(function(b) { return b.checked }), [true, false, false])
            compare(find("directControlCheck").checked, true)
            compare(find("boostPriorityCheck").checked, false)
            compare(stored("SampleSize"), "0")
            compare(settings.firstAsioChannelIn, 0)
            compare(testing.boxCount(), 0)
            // The window still answers.
            Helpers.choose(test, combo, 3)
            compare(stored("BufferSize"), "64")
            compare(combo.displayText, "64 samples (1.3 ms at 48kHz)")
            compare(combo.color1, Theme.white1)
        }
    }
}
