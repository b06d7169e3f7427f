// What the view tests share: the main window made as the program makes
// it, and named objects found anywhere in it (items, delegates, pop-ups
// and their contents).
.pragma library

function createMainWindow(test, width, height) {
    var component = Qt.createComponent("qrc:/qml/HalvornGui/MainWindow.qml")
    if (component.status !== 1 /* Component.Ready */)
        test.fail(component.errorString())
    var window = component.createObject(null, { width: width || 1400, height: height || 900, visible: true })
    if (!window)
        test.fail("the main window was not created")
    return window
}

function collect(object, name, found, seen) {
    if (!object || seen.indexOf(object) >= 0)
        return
    seen.push(object)
    if (object.objectName === name)
        found.push(object)
    var lists = ["data", "children", "contentChildren"]
    for (var l = 0; l < lists.length; ++l) {
        var list = object[lists[l]]
        if (list)
            for (var i = 0; i < list.length; ++i)
                collect(list[i], name, found, seen)
    }
    if (object.contentItem)
        collect(object.contentItem, name, found, seen)
    if (object.popup)
        collect(object.popup, name, found, seen)
    if (object.menu)
        collect(object.menu, name, found, seen)
}

// Every object of that name under root, in tree order.
function findAll(root, name) {
    var found = []
    collect(root, name, found, [])
    return found
}

// The one object of that name; the test fails when there is none.
function find(test, root, name) {
    var found = findAll(root, name)
    if (found.length === 0)
        test.fail("no object named " + name)
    return found[0]
}

// The texts of the visible objects of that name.
function visibleTexts(root, name) {
    var texts = []
    var found = findAll(root, name)
    for (var i = 0; i < found.length; ++i)
        if (found[i].visible)
            texts.push(found[i].text)
    return texts
}

// Whether an item and all its ancestors are visible.
function shown(item) {
    return item !== null && item.visible
}
