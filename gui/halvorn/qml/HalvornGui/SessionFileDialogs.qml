// The load and save dialogs of session files, both opening in the session
// folder. The save dialog sets the session's file, saves, then hands back
// the action it was given (the save prompt's; 0 from "Save Session as").
import QtQuick 2.15
import QtQuick.Dialogs 1.3
import Halvorn 1.0

Item {
    id: dialogs
    signal saved(int action)

    // Each opening starts in the session folder. The widget dialog made at
    // the first opening starts in the working folder and reports that as
    // its folder: the session folder is given once it is open.
    function openLoad() {
        loadDialog.open()
        loadDialog.folder = Session.folderUrl
    }
    function openSave(action) {
        saveDialog.pendingAction = action
        saveDialog.open()
        saveDialog.folder = Session.folderUrl
    }

    // What accepting each dialog does (the tests call them with a chosen file).
    function load(url) { Session.loadSession(Halvorn, url) }
    // A name typed without the suffix still makes a session file (the
    // session's name is the file name less its last five characters).
    function withSuffix(url) {
        var text = url.toString()
        return /\.json$/i.test(text) ? text : text + ".json"
    }
    function saveTo(url) {
        var a = saveDialog.pendingAction
        saveDialog.pendingAction = 0
        Session.fileUrl = withSuffix(url)
        Session.saveSession(Halvorn)
        // A save that failed has shown why; the action waits for one that works.
        if (Session.saved)
            dialogs.saved(a)
    }

    property alias loadDialog: loadDialog
    property alias saveDialog: saveDialog

    FileDialog {
        id: loadDialog
        objectName: "loadSessionDialog"
        title: "Load Session"
        nameFilters: ["JSon files (*.json)"]
        selectExisting: true
        onAccepted: dialogs.load(fileUrl)
    }
    FileDialog {
        id: saveDialog
        objectName: "saveSessionDialog"
        property int pendingAction: 0
        title: "Save Session"
        nameFilters: ["JSon files (*.json)"]
        selectExisting: false
        onAccepted: dialogs.saveTo(fileUrl)
        onRejected: pendingAction = 0
    }
}
