// The main window: menu bar and head band on top, the navigation bar at the
// left, one view at a time in the centre and, on the views of one card,
// the cards bar below it. The dialogs are created with the window and
// opened on demand.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.HalvornGui.Cards 1.0
import qml.HalvornGui.Clocks 1.0
import qml.HalvornGui.Gpios 1.0
import qml.HalvornGui.Matrix 1.0
import qml.HalvornGui.Monitoring 1.0

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: "Halvorn"
    minimumWidth: 700
    minimumHeight: 700
    width: Screen.width
    color: Theme.blue4

    property int navigationIndex: 0
    readonly property var navigationTitles: ["Ostrel Cards", "Clocks", "I/O Monitor", "Matrix", "GPIOs"]
    readonly property int margin: 20
    property bool forceClosing: false
    // The card the one-card views show: the one chosen in the cards bar
    // while it exists, card 0 otherwise, none without cards.
    property int currentCardIndex: 0
    readonly property Card currentCard: Halvorn.nbCards > 0
                                        ? Halvorn.card(currentCardIndex < Halvorn.nbCards ? currentCardIndex : 0)
                                        : null

    // A chosen card that went with a new detection gives way to card 0.
    Connections {
        target: Halvorn
        function onNbCardsChanged(count) { if (mainWindow.currentCardIndex >= count) mainWindow.currentCardIndex = 0 }
    }

    // The File entries and their shortcuts. A session with unsaved changes
    // asks first (the save prompt with its pending action).
    function newSession() {
        if (!Session.saved)
            savePrompt.ask(2)
        else
            carryOut(2)
    }
    function openSession() {
        if (!Session.saved)
            savePrompt.ask(3)
        else
            carryOut(3)
    }
    function saveSessionAs() { sessionFiles.openSave(0) }
    function save() {
        if (Session.isFileDefined())
            Session.saveSession(Halvorn)
        else
            sessionFiles.openSave(0)
    }
    function carryOut(action) {
        if (action === 1) {
            forceClosing = true
            close()
        } else if (action === 2) {
            Session.fileUrl = ""
            Halvorn.reset()
        } else if (action === 3) {
            sessionFiles.openLoad()
        }
    }
    // YES saves (to the file, or through the save dialog) and then carries
    // the action out; a save that failed keeps the action back, so that
    // closing never loses the changes the user wanted saved.
    function promptAnswered(saveFirst, action) {
        if (!saveFirst) {
            carryOut(action)
        } else if (Session.isFileDefined()) {
            Session.saveSession(Halvorn)
            if (Session.saved)
                carryOut(action)
        } else {
            sessionFiles.openSave(action)
        }
    }

    onClosing: {
        if (!forceClosing && !Session.saved && Halvorn.nbCards > 0) {
            close.accepted = false
            savePrompt.ask(1)
        }
    }

    // Clicking on an empty area takes the keyboard focus from text fields
    // (to an item that takes no keys), which ends their edit.
    MouseArea {
        anchors.fill: parent
        z: -1
        onClicked: focusSink.forceActiveFocus()
    }
    Item { id: focusSink }

    header: Column {
        width: mainWindow.width
        MainMenuBar {
            id: menuBar
            objectName: "menuBar"
            width: parent.width
            onNewSessionRequested: mainWindow.newSession()
            onOpenSessionRequested: mainWindow.openSession()
            onSaveSessionAsRequested: mainWindow.saveSessionAs()
            onSaveRequested: mainWindow.save()
            onAudioMetersRequested: meterSettingsDialog.open()
            onAboutRequested: aboutDialog.open()
        }
        HeadBand {
            width: parent.width
            title: mainWindow.navigationTitles[mainWindow.navigationIndex]
            sessionSaved: Session.saved
            sessionName: Session.name
            onSaveClicked: mainWindow.save()
        }
    }

    NavigationBar {
        id: navigationBar
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        currentIndex: mainWindow.navigationIndex
        onSelected: mainWindow.navigationIndex = index
    }

    ColumnLayout {
        anchors.left: navigationBar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: mainWindow.margin
        spacing: mainWindow.margin

        StackLayout {
            id: viewArea
            objectName: "viewArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: mainWindow.navigationIndex

            CardsView {
                objectName: "cardsView"
                onMasterCardDialogRequested: masterCardDialog.openFor(group)
                onFirmwareDialogRequested: loadFirmwareDialog.openFor(card)
            }
            ClocksView {
                objectName: "clocksView"
                onMasterCardDialogRequested: masterCardDialog.openFor(group)
            }
            // The monitor and matrix views are built when first shown (their
            // strips and cross-points are many) and kept from then on, with
            // their toggles.
            Loader {
                property bool shown: false
                active: shown || mainWindow.navigationIndex === 2
                onActiveChanged: shown = true
                sourceComponent: MonitoringView {
                    objectName: "monitoringView"
                    monitoringIn: mainWindow.currentCard ? mainWindow.currentCard.monitoringInputs : null
                    monitoringOut: mainWindow.currentCard ? mainWindow.currentCard.monitoringOutputs : null
                    mixer: mainWindow.currentCard ? mainWindow.currentCard.mixer : null
                    micAvailable: mainWindow.currentCard !== null && mainWindow.currentCard.micAvailable
                }
            }
            Loader {
                property bool shown: false
                active: shown || mainWindow.navigationIndex === 3
                onActiveChanged: shown = true
                sourceComponent: MatrixView {
                    objectName: "matrixView"
                    mixer: mainWindow.currentCard ? mainWindow.currentCard.mixer : null
                }
            }
            GpiosView {
                objectName: "gpiosView"
                card: mainWindow.currentCard
            }
        }

        CardsBar {
            id: cardsBar
            objectName: "cardsBar"
            Layout.fillWidth: true
            visible: mainWindow.navigationIndex > 1
            currentIndex: mainWindow.currentCardIndex
            onSelected: if (index < Halvorn.nbCards) mainWindow.currentCardIndex = index
        }
    }

    MasterCardDialog { id: masterCardDialog; objectName: "masterCardDialog" }
    LoadFirmwareDialog {
        id: loadFirmwareDialog
        objectName: "loadFirmwareDialog"
        onUpdateStarted: updateFirmwareDialog.start(card, fileName)
    }
    UpdateFirmwareDialog {
        id: updateFirmwareDialog
        objectName: "updateFirmwareDialog"
        onShutDownRequested: shutDownDialog.open()
    }
    ShutDownDialog { id: shutDownDialog; objectName: "shutDownDialog" }
    NoCardDialog {
        id: noCardDialog
        objectName: "noCardDialog"
        visible: Halvorn.nbCards === 0
    }
    SavePromptDialog {
        id: savePrompt
        objectName: "savePrompt"
        onAnswered: mainWindow.promptAnswered(save, action)
    }
    SessionFileDialogs {
        id: sessionFiles
        objectName: "sessionFiles"
        onSaved: mainWindow.carryOut(action)
    }
    AboutDialog { id: aboutDialog; objectName: "aboutDialog" }
    AudioMeterSettingsDialog { id: meterSettingsDialog; objectName: "meterSettingsDialog" }
}
