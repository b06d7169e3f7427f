// The offer to save the session before an action that would lose its
// changes. The pending action: 0 none, 1 close the application, 2 new
// session, 3 open another session. YES and NO hand the action back to the
// window with the answer; the close icon drops it.
import QtQuick 2.15
import Halvorn 1.0
import qml.Components 1.0

SimpleDialog {
    id: prompt
    property int action: 0
    // Read when the prompt opens: a load stores its file without a change
    // signal, so a binding on the URL would not see it.
    property bool fileDefined: false
    signal answered(bool save, int action)

    function ask(pendingAction) {
        action = pendingAction
        fileDefined = Session.isFileDefined()
        open()
    }

    // The text for an action, with or without a session file.
    function textFor(pendingAction, fileDefined, name) {
        var before = ["", " before closing", " before opening new session", " before opening another session"][pendingAction]
        return fileDefined ? "Save %1 session%2 ?".arg(name).arg(before)
                           : "Do you want to save your session%1 ?\nYour settings will be lost.".arg(before)
    }

    imageSource: "qrc:/common/images/warning.svg"
    contentText: textFor(action, fileDefined, Session.name)
    yesNoButtons: true

    function finish(save) {
        var a = action
        action = 0
        close()
        answered(save, a)
    }
    onYes: finish(true)
    onNo: finish(false)
    onCancel: action = 0
}
