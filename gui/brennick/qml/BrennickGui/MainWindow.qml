// Brennick's window: the group selector, the buffer and sample sizes, the
// driver's error counters, the two switches and Halvorn's button. 700 wide,
// as high as its content; the user cannot resize it.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: "Brennick"
    color: Theme.blue4

    readonly property int margin: 10
    readonly property int columnWidth: (700 - 3 * margin) / 2
    readonly property int currentGroupIndex: groupSelection.currentGroupIndex
    // No selection (no groups) or one beyond the groups shows none rather
    // than asking for a group that does not exist.
    readonly property var group: currentGroupIndex >= 0 && currentGroupIndex < Halvorn.nbGroups
                                 ? Halvorn.group(currentGroupIndex) : null
    readonly property var brennick: group ? group.brennick : null

    readonly property int fixedHeight: content.implicitHeight + 2 * margin + menuBar.height
    width: 700
    height: fixedHeight
    minimumWidth: 700
    maximumWidth: 700
    minimumHeight: fixedHeight
    maximumHeight: fixedHeight

    // The dialogs, for tests.
    readonly property alias channelsDialog: channelsDialog
    readonly property alias noCardDialog: noCardDialog
    readonly property alias aboutDialog: aboutDialog
    readonly property alias helpMenu: helpMenu
    readonly property alias notStartedDialog: notStartedDialog

    menuBar: Rectangle {
        objectName: "menuBar"
        height: 30
        color: Theme.blue4
        OstrelToolButton {
            id: helpButton
            objectName: "helpButton"
            text: "HELP"
            onClicked: helpMenu.popup(helpButton, 0, helpButton.height)
        }
        HelpMenu {
            id: helpMenu
            onAboutRequested: aboutDialog.open()
            onAddressMissing: missingAddressDialog.open()
        }
    }

    ColumnLayout {
        id: content
        x: mainWindow.margin
        y: mainWindow.margin
        width: 700 - 2 * mainWindow.margin
        spacing: mainWindow.margin

        GroupSelectionRect {
            id: groupSelection
            Layout.fillWidth: true
            onChannelsAllocationRequested: channelsDialog.open()
        }

        RowLayout {
            spacing: mainWindow.margin
            Layout.fillWidth: true

            ColumnLayout {
                spacing: mainWindow.margin
                Layout.preferredWidth: mainWindow.columnWidth
                Layout.maximumWidth: mainWindow.columnWidth
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
                BufferSizeRect {
                    brennick: mainWindow.brennick
                    Layout.fillWidth: true
                }
                SampleSizeRect {
                    brennick: mainWindow.brennick
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }

            ColumnLayout {
                spacing: mainWindow.margin
                Layout.preferredWidth: mainWindow.columnWidth
                Layout.maximumWidth: mainWindow.columnWidth
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
                AudioErrorsRect {
                    audioErrors: Halvorn.audioErrors
                    Layout.fillWidth: true
                }
                DriverOptionsRect {
                    brennick: mainWindow.brennick
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onOpenHalvornRequested: halvornStarter.startProcess()
                }
            }
        }
    }

    // A Halvorn that could not be started (no program at the installation
    // folder) is said so, instead of a button that seems to do nothing.
    Connections {
        target: halvornStarter
        function onErrorOccurred(error) {
            // QProcess::FailedToStart
            if (error === 0)
                notStartedDialog.open()
        }
    }

    AsioChannelsDialog {
        id: channelsDialog
        group: mainWindow.group
        brennick: mainWindow.brennick
        margin: mainWindow.margin
    }

    SimpleDialog {
        id: noCardDialog
        objectName: "noCardDialog"
        width: 300
        height: 300
        showHeader: false
        blocked: true
        imageSource: "qrc:/common/images/warning.svg"
        contentText: "No Ostrel Card was detected."
        maxTextWidth: 260
    }
    // The no-card dialog follows the number of cards at all times, also
    // before the first detection.
    function followCards() {
        if (Halvorn.nbCards === 0)
            noCardDialog.open()
        else
            noCardDialog.close()
    }
    Connections {
        target: Halvorn
        function onNbCardsChanged() { mainWindow.followCards() }
    }
    onVisibleChanged: followCards()
    Component.onCompleted: followCards()

    AboutDialog {
        id: aboutDialog
    }

    SimpleDialog {
        id: notStartedDialog
        objectName: "notStartedDialog"
        imageSource: "qrc:/common/images/warning.svg"
        contentText: "Halvorn could not be started."
        contentText2: "No program was found at " + halvornStarter.program + "."
        contentText3: "Please check the Ostrel Kit installation."
        okButton: true
        onOk: close()
    }

    SimpleDialog {
        id: missingAddressDialog
        objectName: "missingAddressDialog"
        contentText: "No support address is set for this installation."
        okButton: true
        onOk: close()
    }
}
