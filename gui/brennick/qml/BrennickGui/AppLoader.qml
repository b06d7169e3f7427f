// The root window: the splash with the product logo, shown until the main
// window has been loaded in the background; then the main window shows at
// its own size and the splash hides and drops its logo.
import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: splash
    objectName: "appLoader"
    title: "Brennick"
    flags: Qt.SplashScreen | Qt.FramelessWindowHint
    modality: Qt.ApplicationModal
    color: "transparent"
    width: 800
    height: 240
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2
    visible: true

    // The main window once loaded (tests and the entry reach it here).
    readonly property var mainWindow: mainLoader.status === Loader.Ready ? mainLoader.item : null

    Loader {
        id: logoLoader
        anchors.fill: parent
        sourceComponent: Image {
            objectName: "splashLogo"
            source: "qrc:/common/images/logo.svg"
            sourceSize.width: 800
            fillMode: Image.PreserveAspectFit
        }
    }

    // The main window is loaded once the splash has been painted.
    onFrameSwapped: mainLoader.active = true

    Loader {
        id: mainLoader
        active: false
        asynchronous: true
        source: "MainWindow.qml"
        onLoaded: {
            // Its own top-level window: closing it ends the program.
            item.transientParent = null
            item.show()
            splash.hide()
            logoLoader.active = false
        }
    }
}
