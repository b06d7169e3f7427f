// The head of one input column (20×194): at its foot a 20×80 tag in the
// channel's colour with the channel's label turned upwards.
import QtQuick 2.15
import Halvorn 1.0
import qml.Theme 1.0
import "../channel_visibility.js" as ChannelVisibility

Rectangle {
    id: header
    property Channel channel
    readonly property string label: channel ? ChannelVisibility.label(channel.typeName, channel.number) : ""
    width: 20
    height: 194
    color: Theme.blue2

    Rectangle {
        objectName: "inputTag"
        width: 20
        height: 80
        anchors.bottom: parent.bottom
        color: header.channel ? header.channel.color : Theme.gray1
        Text {
            objectName: "inputLabel"
            anchors.centerIn: parent
            rotation: -90
            text: header.label
            font.pixelSize: 12
            font.bold: true
            color: Theme.white1
        }
    }
}
