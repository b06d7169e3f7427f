// The head of one output row (194×20): at its right end an 80×20 tag in the
// channel's colour with the channel's label.
import QtQuick 2.15
import Halvorn 1.0
import qml.Theme 1.0
import "../channel_visibility.js" as ChannelVisibility

Rectangle {
    id: header
    property Channel channel
    readonly property string label: channel ? ChannelVisibility.label(channel.typeName, channel.number) : ""
    width: 194
    height: 20
    color: Theme.blue2

    Rectangle {
        objectName: "outputTag"
        width: 80
        height: 20
        anchors.right: parent.right
        color: header.channel ? header.channel.color : Theme.gray1
        Text {
            objectName: "outputLabel"
            anchors.centerIn: parent
            text: header.label
            font.pixelSize: 12
            font.bold: true
            color: Theme.white1
        }
    }
}
