// The 1-px white line between the rows of a panel.
import QtQuick 2.15
import qml.Theme 1.0

Rectangle {
    height: 1
    color: Theme.white1
}
