// The shared controls: the spin box's bounds, the combo box's four-row list
// and its activation, the check and radio marks, the menu rows and the
// menu-bar button's size.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import qml.Components 1.0
import qml.Theme 1.0

Item {
    id: window
    width: 600
    height: 500

    Column {
        spacing: 10
        OstrelSpinBox { id: spin; from: 1; to: 8; value: 8 }
        OstrelComboBox { id: combo; width: 200; model: ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j"] }
        OstrelCheckButton { id: check; text: "check" }
        OstrelRadioButton { id: radio; text: "radio" }
        OstrelToolButton { id: tool; text: "X" }
        OstrelSwitch { id: toggle; text: "switch" }
    }
    SignalSpy { id: modifiedSpy; target: spin; signalName: "valueModified" }
    SignalSpy { id: activatedSpy; target: combo; signalName: "activated" }

    TestCase {
        name: "Controls"
        when: windowShown

        function test_spinBoxStaysInItsRange() {
            spin.value = 8
            modifiedSpy.clear()
            mouseClick(spin, spin.width - 5, spin.height / 2)  // "+" at the top
            compare(spin.value, 8)
            compare(modifiedSpy.count, 0)
            mouseClick(spin, 5, spin.height / 2)  // "-"
            compare(spin.value, 7)
            compare(modifiedSpy.count, 1)
            spin.value = 20
            compare(spin.value, 8)
            spin.value = -3
            compare(spin.value, 1)
            spin.to = 4
            spin.value = 6
            compare(spin.value, 4)
            spin.to = 8
            compare(spin.contentItem.readOnly, true)
            compare(spin.contentItem.text, "4")
        }

        function test_comboBoxShowsFourRowsAndActivates() {
            activatedSpy.clear()
            mouseClick(combo)
            tryCompare(combo.popup, "opened", true)
            compare(combo.popup.height, 4 * combo.rowHeight + 2)
            var list = combo.popup.contentItem
            list.positionViewAtIndex(6, ListView.Beginning)
            var row = list.itemAtIndex(6)
            verify(row)
            mouseClick(row)
            compare(combo.currentIndex, 6)
            compare(activatedSpy.count, 1)
            compare(activatedSpy.signalArguments[0][0], 6)
            tryCompare(combo.popup, "visible", false)
            compare(combo.contentItem.text, "g")
            compare(combo.font.pixelSize, 12)
            compare(combo.background.color, Theme.blue4)
            compare(combo.background.border.color, Theme.white1)
        }

        function test_checkAndRadioMarks() {
            compare(check.indicator.width, 10)
            compare(radio.indicator.width, 10)
            compare(check.indicator.border.color, Theme.white1)
            mouseClick(check)
            compare(check.checked, true)
            compare(check.indicator.children[0].color, Theme.blue4)
            compare(check.indicator.color, Theme.white1)
            compare(check.indicator.children[0].visible, true)
            mouseClick(radio)
            compare(radio.checked, true)
            compare(radio.indicator.children[0].color, Theme.orange1)
        }

        function test_toolButtonSizeAndInversion() {
            verify(tool.width >= 60)
            verify(tool.height >= 30)
            compare(tool.background.color, Theme.blue4)
            mouseMove(tool, tool.width / 2, tool.height / 2)
            tryCompare(tool, "hovered", true)
            compare(tool.background.color, Theme.white1)
            compare(tool.contentItem.color, Theme.blue4)
            mouseMove(window, 590, 490)
        }

        function test_switchKnob() {
            var knob = toggle.indicator.children[0]
            compare(knob.color, toggle.colorOff)
            mouseClick(toggle)
            compare(toggle.checked, true)
            compare(knob.color, toggle.colorOn)
            compare(toggle.indicator.color, Theme.black1)
        }
    }

    OstrelMenu {
        id: menu
        OstrelMenuItem { id: menuItem; text: "New Session"; comment: "Ctrl+N" }
    }

    TestCase {
        name: "Menu"
        when: windowShown

        function test_menuRow() {
            menu.popup(window, 0, 0)
            tryCompare(menu, "opened", true)
            compare(menu.width, 300)
            var columns = menuItem.contentItem.children
            compare(columns[0].width, 200)
            compare(columns[0].text, "New Session")
            compare(columns[1].text, "Ctrl+N")
            compare(menuItem.background.color, Theme.blue4)
            menu.close()
        }
    }
}
