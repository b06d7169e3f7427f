// The "OPEN VELMORA HALVORN" button: it starts the halvorn program of the
// installation folder (a stand-in here), and a folder without Halvorn is
// said so in the window.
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
        name: "HalvornButton"
        when: windowShown
        property var window: null

        function find(name) { return findChild(window, name) }

        function initTestCase() {
            verify(testing.startMachine(["k1"]))
            tryCompare(Halvorn, "nbCards", 1)
            window = mainComponent.createObject(null)
            verify(window, "MainWindow loads")
            window.show()
            tryCompare(window.noCardDialog, "visible", false)
        }

        function cleanupTestCase() {
            window.destroy()
            testing.stopMachine()
        }

        function test_button() {
            var button = find("openHalvornButton")
            compare(button.text, "OPEN \"VELMORA\nHALVORN\"")
            compare(button.fontSize, 10)
            compare(button.bold, true)
            compare(button.color, Theme.blue1)
            compare(button.contentItem.lineCount, 2)
        }

        function test_startsTheInstalledHalvorn() {
            var folder = testing.makeProgram("halvorn", "echo \"$@\" > \"$(dirname \"$0\")/started\"\nexec sleep 60")
            verify(folder !== "")
            testing.setSetting("Velmora", "Ostrel Kit", "InstallLocation", folder)
            var starter = testing.makeHalvornStarter()
            compare(starter.program, folder + "/halvorn")
            mouseClick(find("openHalvornButton"))
            tryVerify(function() { return testing.fileExists(folder + "/started") }, 10000)
            compare(testing.readFile(folder + "/started"), "\n")  // no arguments
            compare(window.notStartedDialog.visible, false)
        }

        function test_missingHalvornIsSaid() {
            testing.setSetting("Velmora", "Ostrel Kit", "InstallLocation", "/nonexistent/kit")
            var starter = testing.makeHalvornStarter()
            mouseClick(find("openHalvornButton"))
            var dialog = window.notStartedDialog
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "contentText").text, "Halvorn could not be started.")
            compare(findChild(dialog.contentItem, "contentText2").text,
                    "No program was found at /nonexistent/kit/halvorn.")
            compare(testing.boxCount(), 0)
            verify(testing.savePicture(window, "brennick-halvorn-missing.png") !== "")
            // The window goes on.
            mouseClick(findChild(dialog.contentItem, "okButton"))
            tryCompare(dialog, "visible", false)
            mouseClick(find("boostPriorityCheck"))
            compare(Halvorn.group(0).brennick.boostPriority, find("boostPriorityCheck").checked)
        }
    }
}
