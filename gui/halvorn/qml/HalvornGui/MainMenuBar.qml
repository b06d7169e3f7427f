// The menu bar: FILE, SETTINGS and HELP, each opening its menu below it,
// and the File entries' shortcuts, which act anywhere in the window.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0
import qml.Components 1.0

Rectangle {
    id: bar
    height: 30
    color: Theme.blue4

    signal newSessionRequested()
    signal openSessionRequested()
    signal saveSessionAsRequested()
    signal saveRequested()
    signal audioMetersRequested()
    signal aboutRequested()

    readonly property string mailLink: "mailto: %1?subject=%2&body=%3"
        .arg(supportMail)
        .arg("Support - Halvorn")
        .arg("Name : \nCompany : \nEmail : \nContact Telephone Number : \nOstrel Card's Serial Number : \nHalvorn version : %1\nPlease relate clearly and logically your enquiry details below:\n".arg(version))

    component BarMenu: OstrelMenu {
        y: 30
    }

    Row {
        height: parent.height
        OstrelToolButton {
            id: fileButton
            objectName: "fileMenuButton"
            text: "FILE"
            onClicked: fileMenu.open()
            BarMenu {
                id: fileMenu
                objectName: "fileMenu"
                OstrelMenuItem {
                    objectName: "newSessionItem"
                    text: "New Session"; comment: "Ctrl+N"
                    onTriggered: bar.newSessionRequested()
                }
                OstrelMenuItem {
                    objectName: "openSessionItem"
                    text: "Open Session"; comment: "Ctrl+O"
                    onTriggered: bar.openSessionRequested()
                }
                OstrelMenuItem {
                    objectName: "saveSessionAsItem"
                    text: "Save Session as"; comment: "Ctrl+Alt+S"
                    onTriggered: bar.saveSessionAsRequested()
                }
                OstrelMenuItem {
                    objectName: "saveItem"
                    text: "Save"; comment: "Ctrl+S"
                    onTriggered: bar.saveRequested()
                }
            }
        }
        OstrelToolButton {
            objectName: "settingsMenuButton"
            text: "SETTINGS"
            onClicked: settingsMenu.open()
            BarMenu {
                id: settingsMenu
                objectName: "settingsMenu"
                OstrelMenuItem {
                    objectName: "audioMetersItem"
                    text: "Audio Meters"
                    onTriggered: bar.audioMetersRequested()
                }
            }
        }
        OstrelToolButton {
            objectName: "helpMenuButton"
            text: "HELP"
            onClicked: helpMenu.open()
            BarMenu {
                id: helpMenu
                objectName: "helpMenu"
                // The support addresses are settings of the installation:
                // without one, its entries are disabled.
                OstrelMenuItem {
                    objectName: "userManualItem"
                    text: "User Manual"
                    enabled: supportPage !== ""
                    onTriggered: Qt.openUrlExternally(supportPage)
                }
                OstrelMenuItem {
                    objectName: "checkUpdatesItem"
                    text: "Check for Updates"
                    enabled: supportPage !== ""
                    onTriggered: Qt.openUrlExternally(supportPage)
                }
                OstrelMenuItem {
                    objectName: "contactItem"
                    text: "Contact us"
                    enabled: supportMail !== ""
                    onTriggered: Qt.openUrlExternally(bar.mailLink)
                }
                OstrelMenuItem {
                    objectName: "aboutItem"
                    text: "About Halvorn"
                    onTriggered: bar.aboutRequested()
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+N"
        context: Qt.WindowShortcut
        onActivated: bar.newSessionRequested()
    }
    Shortcut {
        sequence: "Ctrl+O"
        context: Qt.WindowShortcut
        onActivated: bar.openSessionRequested()
    }
    Shortcut {
        sequence: "Ctrl+Alt+S"
        context: Qt.WindowShortcut
        onActivated: bar.saveSessionAsRequested()
    }
    Shortcut {
        sequence: "Ctrl+S"
        context: Qt.WindowShortcut
        onActivated: bar.saveRequested()
    }
}
