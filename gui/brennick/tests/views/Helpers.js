// What the Brennick view tests do with the controls, as a user would.
.pragma library

// Opens the combo box's list and clicks its row at index.
function choose(test, combo, index) {
    test.mouseClick(combo)
    test.tryCompare(combo.popup, "opened", true)
    var list = combo.popup.contentItem
    list.positionViewAtIndex(index, 2 /* ListView.Contain */)
    var row = list.itemAtIndex(index)
    test.verify(row, "row " + index + " of the list")
    test.mouseClick(row)
    test.tryCompare(combo.popup, "visible", false)
}

// The entries of a combo box, as its list shows them.
function entries(combo) {
    var texts = []
    for (var i = 0; i < combo.count; ++i)
        texts.push(combo.textAt(i))
    return texts
}

// Clicks the "-" (left) or "+" (right) button of a spin box.
function clickDown(test, spin) { test.mouseClick(spin, 5, spin.height / 2) }
function clickUp(test, spin) { test.mouseClick(spin, spin.width - 5, spin.height / 2) }
