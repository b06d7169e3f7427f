// What the view tests read off a window: the texts of its named items, and
// its picture as rendered.
#pragma once

#include <functional>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStringList>

namespace gui_testing {

// The texts of the items of that name, in the order of the item tree
// (delegates of a repeater hang there, not under the window's objects).
inline QStringList labelTexts(QQuickWindow* window, const QString& name)
{
    QStringList texts;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == name)
            texts.append(item->property("text").toString());
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(window->contentItem());
    return texts;
}

// The first item of that name in the window's item tree; null when none.
inline QQuickItem* findItem(QQuickWindow* window, const QString& name)
{
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child))
                return found;
        return nullptr;
    };
    return find(window->contentItem());
}

// The window as its next frame paints it; a null image when no frame came.
// Qt Quick's software renderer gives an empty QQuickWindow::grabWindow() on
// the offscreen platform (Qt 5.15); the screen's grab reads the window's
// backing store, which that renderer paints.
inline QImage renderedPicture(QQuickWindow* window)
{
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    window->update();
    if (!frames.wait(5000))
        return {};
    return window->screen()->grabWindow(window->winId()).toImage();
}

// Saves the picture as folder/name (the folder made when missing); the path,
// or an empty text when it could not be written.
inline QString savePicture(const QImage& picture, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    QString path = QDir(folder).filePath(name);
    if (!picture.save(path))
        return {};
    qInfo("window picture: %s", qPrintable(path));
    return path;
}

}  // namespace gui_testing
