// The start-up screen: the splash with the product logo while the main
// window loads asynchronously (and the cards are detected); then the main
// window, maximised, and the splash goes away.
import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: splash
    objectName: "appLoader"
    flags: Qt.SplashScreen | Qt.FramelessWindowHint
    modality: Qt.ApplicationModal
    color: "transparent"
    width: logo.width
    height: logo.height
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2
    visible: true
    title: "Halvorn"

    Image {
        id: logo
        objectName: "splashLogo"
        source: "qrc:/common/images/logo.svg"
        width: 800
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 800
    }

    Loader {
        id: mainLoader
        objectName: "mainLoader"
        asynchronous: true
        active: false
        source: "qrc:/qml/HalvornGui/MainWindow.qml"
        onLoaded: {
            item.showMaximized()
            splash.hide()
            splashDone.start()
        }
    }

    // The main window loads once the splash has been shown.
    onVisibleChanged: if (visible) mainLoader.active = true
    Component.onCompleted: if (visible) mainLoader.active = true

    // The logo is unloaded after this turn of the event loop, not inside
    // the loader's own notification.
    Timer {
        id: splashDone
        interval: 0
        onTriggered: logo.source = ""
    }
}
