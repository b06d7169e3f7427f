// The driver's error counters in the main window: a counter the driver
// writes shows at the next settings tick (at most 100 ms later), and RESET
// shows zeros and the current date and time at the tick after it.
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
        name: "AudioErrorsRect"
        when: windowShown
        property var window: null

        function find(name) { return findChild(window, name) }

        function initTestCase() {
            testing.clearAsioStore()
            verify(testing.startMachine(["k1"]))
            tryCompare(Halvorn, "nbGroups", 1)
            window = mainComponent.createObject(null)
            verify(window, "MainWindow loads")
            window.show()
            verify(testing.waitSettingsTicks(1))
        }

        function cleanupTestCase() {
            window.destroy()
            testing.stopMachine()
        }

        function test_noResetYet() {
            verify(testing.writeAsDriver("errors", []))
            verify(testing.waitSettingsTicks(1))
            compare(find("playErrors").text, "0")
            compare(find("recordErrors").text, "0")
            compare(find("lastReset").text, "////-//-//\n//://://")
            compare(find("lastReset").lineCount, 2)
        }

        function test_driverCountersShowAtTheNextTick() {
            verify(testing.writeAsDriver("errors", ["PlayErrors=7", "RecordErrors=3", "ResetDate=2026-01-02",
                                                    "ResetTime=03:04:05"]))
            verify(testing.waitSettingsTicks(1))
            compare(find("playErrors").text, "7")
            compare(find("recordErrors").text, "3")
            compare(find("lastReset").text, "2026-01-02\n03:04:05")
            compare(Halvorn.audioErrors.playErrCnt, 7)
            verify(testing.writeAsDriver("errors", ["PlayErrors=8", "RecordErrors=3", "ResetDate=2026-01-02",
                                                    "ResetTime=03:04:05"]))
            verify(testing.waitSettingsTicks(1))
            compare(find("playErrors").text, "8")
        }

        function test_reset() {
            verify(testing.writeAsDriver("errors", ["PlayErrors=12", "RecordErrors=5"]))
            verify(testing.waitSettingsTicks(1))
            compare(find("playErrors").text, "12")
            var before = new Date()
            before.setMilliseconds(0)
            var button = find("resetButton")
            compare(button.text, "RESET")
            compare(button.color, Theme.orange1)
            mouseClick(button)
            // Written at once; shown at the next read.
            compare(String(testing.storedValue("errors", "PlayErrors")), "0")
            compare(String(testing.storedValue("errors", "RecordErrors")), "0")
            compare(find("playErrors").text, "12")
            verify(testing.waitSettingsTicks(1))
            var after = new Date()
            compare(find("playErrors").text, "0")
            compare(find("recordErrors").text, "0")
            var date = Halvorn.audioErrors.resetDate
            var time = Halvorn.audioErrors.resetTime
            compare(find("lastReset").text, date + "\n" + time)
            compare(String(testing.storedValue("errors", "ResetDate")), date)
            verify(/^\d{4}-\d{2}-\d{2}$/.test(date), date)
            verify(/^\d{2}:\d{2}:\d{2}$/.test(time), time)
            var shown = new Date(date + "T" + time)
            verify(shown >= before && shown <= after, shown + " between " + before + " and " + after)
        }

        function test_wrongTypeCounter() {
            verify(testing.writeAsDriver("errors", ["PlayErrors=lots", "RecordErrors=2"]))
            verify(testing.waitSettingsTicks(1))
            compare(find("playErrors").text, "0")
            compare(find("recordErrors").text, "2")
            compare(testing.boxCount(), 0)
        }
    }
}
