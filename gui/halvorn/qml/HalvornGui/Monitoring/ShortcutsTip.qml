// The second tooltip of a gain control, naming its mouse shortcuts; shown
// below the control while `shown`. Opened and closed rather than bound: a
// tooltip that closes itself (a press outside it) would drop a binding of
// its visibility and could stay open over the controls below.
import QtQuick 2.15
import QtQuick.Controls 2.15

ToolTip {
    id: tip
    property Item control
    property bool shown: false
    parent: control
    y: control ? control.height + 4 : 0
    // As wide as its longest line.
    contentItem: Text {
        text: tip.text
        font.pixelSize: 12
        color: "white"
    }
    // Its own delay: open() after 500 ms of `shown`, close() at once.
    Timer {
        interval: 500
        running: tip.shown
        onTriggered: tip.open()
    }
    onShownChanged: if (!shown) close()
}
