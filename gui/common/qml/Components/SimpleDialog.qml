// The modal pop-up of both programs, centred in the window: a header with
// a close icon (emits cancel unless blocked; showHeader false drops it),
// then an optional bold title, an optional image, up to four texts (each
// shown only when not empty), the items given as children, and the
// optional OK or YES/NO buttons. cancel closes the dialog unless
// closeOnCancel is false. Light (white1 background, blue2 texts) unless
// darkMode (blue2 background, white1 texts).
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0

Popup {
    id: dialog
    property bool darkMode: false
    property bool blocked: false
    property bool showHeader: true
    property bool closeOnCancel: true
    property string titleText: ""
    property url imageSource: ""
    property string contentText: ""
    property string contentText2: ""
    property string contentText3: ""
    property string contentText4: ""
    property bool okButton: false
    property bool yesNoButtons: false
    property int maxTextWidth: 560
    readonly property color textColor: darkMode ? Theme.white1 : Theme.blue2
    // Items placed inside the dialog go below the texts.
    default property alias extraContent: extra.data

    signal ok()
    signal yes()
    signal no()
    signal cancel()

    onCancel: if (closeOnCancel) close()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 20
    closePolicy: blocked ? Popup.NoAutoClose : Popup.CloseOnEscape

    background: Rectangle {
        radius: 8
        color: dialog.darkMode ? Theme.blue2 : Theme.white1
    }

    // The header at the top; below it the body, centred in what is left
    // when the dialog is given a larger size than its content.
    contentItem: Item {
        readonly property int headerSpace: dialog.showHeader ? 30 + 20 : 0
        implicitWidth: Math.max(30, body.implicitWidth)
        implicitHeight: headerSpace + body.implicitHeight

        Item {
            visible: dialog.showHeader
            width: parent.width
            height: 30
            Image {
                objectName: "closeIcon"
                anchors.right: parent.right
                width: 30
                height: 30
                sourceSize: Qt.size(60, 60)
                source: dialog.darkMode ? "qrc:/common/images/close-light.svg" : "qrc:/common/images/close-dark.svg"
                opacity: dialog.blocked ? 0.3 : 1.0
                MouseArea {
                    anchors.fill: parent
                    enabled: !dialog.blocked
                    onClicked: dialog.cancel()
                }
            }
        }
        Item {
            y: parent.headerSpace
            width: parent.width
            height: parent.height - parent.headerSpace
            ColumnLayout {
                id: body
                spacing: 20
                width: parent.width
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "dialogTitle"
                    visible: text !== ""
                    text: dialog.titleText
                    font.pixelSize: 24
                    font.bold: true
                    color: dialog.textColor
                    Layout.alignment: Qt.AlignHCenter
                }
                Image {
                    objectName: "dialogImage"
                    visible: dialog.imageSource != ""
                    source: dialog.imageSource
                    fillMode: Image.PreserveAspectFit
                    sourceSize: Qt.size(600, 160)
                    Layout.preferredWidth: 300
                    Layout.preferredHeight: 80
                    Layout.alignment: Qt.AlignHCenter
                }
                Repeater {
                    model: [
                        { text: dialog.contentText, size: 16, bold: true },
                        { text: dialog.contentText2, size: 14, bold: false },
                        { text: dialog.contentText3, size: 14, bold: false },
                        { text: dialog.contentText4, size: 14, bold: false }
                    ]
                    delegate: Text {
                        objectName: "contentText" + (index === 0 ? "" : index + 1)
                        visible: text !== ""
                        text: modelData.text
                        font.pixelSize: modelData.size
                        font.bold: modelData.bold
                        color: dialog.textColor
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        Layout.maximumWidth: dialog.maxTextWidth
                        Layout.alignment: Qt.AlignHCenter
                    }
                }
                ColumnLayout {
                    id: extra
                    visible: children.length > 0
                    spacing: 20
                    Layout.alignment: Qt.AlignHCenter
                }
                OstrelButton {
                    objectName: "okButton"
                    visible: dialog.okButton
                    text: "OK"
                    color: Theme.green1
                    implicitWidth: 120
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: dialog.ok()
                }
                RowLayout {
                    visible: dialog.yesNoButtons
                    spacing: 120
                    Layout.alignment: Qt.AlignHCenter
                    OstrelButton {
                        objectName: "yesButton"
                        text: "YES"
                        color: Theme.green1
                        implicitWidth: 120
                        onClicked: dialog.yes()
                    }
                    OstrelButton {
                        objectName: "noButton"
                        text: "NO"
                        color: Theme.red1
                        implicitWidth: 120
                        onClicked: dialog.no()
                    }
                }
            }
        }
    }
}
