// Every shared component in its states on the window's background, rendered
// to build/pictures/common-components.png.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import qml.Components 1.0
import qml.Theme 1.0

Rectangle {
    id: sheet
    width: 700
    height: 420
    color: Theme.blue4

    Grid {
        x: 20
        y: 20
        columns: 3
        columnSpacing: 30
        rowSpacing: 20
        OstrelButton { text: "OK"; color: Theme.green1; implicitWidth: 120 }
        OstrelButton { text: "RESET"; color: Theme.orange1 }
        OstrelButton { text: "DISABLED"; enabled: false }
        OstrelToolButton { text: "FILE" }
        OstrelToolButton { text: "HELP"; checkable: true; checked: true }
        OstrelSpinBox { from: 1; to: 8; value: 8 }
        OstrelSpinBox { from: 1; to: 8; value: 3; warning: true }
        OstrelComboBox { model: ["24 samples", "48 samples"]; currentIndex: 1; width: 180 }
        OstrelComboBox { model: ["a"]; color1: Theme.blue2; color2: Theme.white1 }
        OstrelCheckButton { text: "unchecked" }
        OstrelCheckButton { text: "checked"; checked: true }
        OstrelRadioButton { text: "radio off" }
        OstrelRadioButton { text: "radio on"; checked: true }
        OstrelSwitch { text: "switch off" }
        OstrelSwitch { text: "switch on"; checked: true }
        OstrelSwitch { text: "below"; horizontal: false; checked: true }
    }

    TestCase {
        name: "Sheet"
        when: windowShown

        function test_picture() {
            verify(pictures.save(sheet.Window.window, "common-components.png") !== "")
        }
    }
}
