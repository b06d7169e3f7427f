// The start-up screen: the splash with the logo, then the main window at
// its own fixed size, the splash hidden and its logo dropped.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import Halvorn 1.0

Item {
    width: 100
    height: 100

    TestCase {
        name: "AppLoader"
        when: windowShown

        function initTestCase() {
            verify(testing.startMachine(["k1"]))
            tryCompare(Halvorn, "nbCards", 1)
        }

        function cleanupTestCase() { testing.stopMachine() }

        function test_splashThenMainWindow() {
            var component = Qt.createComponent("qrc:/qml/BrennickGui/AppLoader")
            compare(component.status, Component.Ready, component.errorString())
            var splash = component.createObject(null)
            verify(splash)
            compare(splash.objectName, "appLoader")
            verify(splash.flags & Qt.SplashScreen)
            verify(splash.flags & Qt.FramelessWindowHint)
            compare(splash.modality, Qt.ApplicationModal)
            compare(splash.width, 800)
            compare(splash.mainWindow, null)  // loaded once the splash is shown
            compare(splash.visible, true)
            compare(findChild(splash.contentItem, "splashLogo").status, Image.Ready)
            verify(testing.savePicture(splash, "brennick-splash.png") !== "")

            tryVerify(function() { return splash.mainWindow !== null }, 10000)
            var main = splash.mainWindow
            tryCompare(main, "visible", true)
            compare(splash.visible, false)
            compare(findChild(splash.contentItem, "splashLogo"), null)
            compare(main.title, "Brennick")
            verify(main.visibility !== Window.Maximized)
            compare(main.width, 700)
            compare(main.height, main.maximumHeight)
            compare(main.height, main.minimumHeight)
            compare(main.transientParent, null)
            main.close()
            splash.destroy()
        }
    }
}
