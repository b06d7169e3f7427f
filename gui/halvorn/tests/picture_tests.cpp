// Pictures of a running Halvorn: the program's own start-up (splash, then
// the main window) over a machine with two K1s, the first with the
// microphone option, sines on the inputs; each view and the main dialogs
// rendered to build/pictures/halvorn-*.png. A view or dialog that does not
// load, or renders nothing but its background, fails.
#include "picture_tests.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app.h"
#include "box_recorder.h"
#include "halvorn.h"
#include "mixer.h"
#include "monitoring.h"
#include "registration.h"
#include "session.h"
#include "test_machine.h"
#include "window_picture.h"

QQuickWindow* findWindow(const QString& name);

namespace {

const QColor kBackground("#1c2b3e");  // the window's blue4

// The share of the rectangle's pixels that differ from the colour.
double shareNot(const QImage& picture, const QRect& area, const QColor& colour)
{
    int differing = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2, ++all)
            if (picture.pixelColor(x, y) != colour)
                ++differing;
    return all ? double(differing) / all : 0;
}

QImage renderAndSave(QQuickWindow* window, const char* name)
{
    QImage picture = gui_testing::renderedPicture(window);
    if (!picture.isNull())
        gui_testing::savePicture(picture, QStringLiteral(HALVORN_PICTURES), QString::fromLatin1(name));
    return picture;
}

QObject* named(QQuickWindow* window, const char* name) { return window->findChild<QObject*>(QString::fromLatin1(name)); }

// Opens a dialog of the window, waits until it shows, renders it, closes it.
QImage dialogPicture(QQuickWindow* window, QObject* dialog, const char* file)
{
    QMetaObject::invokeMethod(dialog, "open");
    if (!QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000))
        return {};
    QImage picture = renderAndSave(window, file);
    QMetaObject::invokeMethod(dialog, "close");
    QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000);
    return picture;
}

// The widget file dialog that is open, or none.
QFileDialog* openFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Opens a session file dialog through the window's own function, renders
// the dialog (a widget window of its own), closes it.
QImage fileDialogPicture(QObject* sessionFiles, const char* open, const char* file)
{
    if (QByteArray(open) == "openSave")
        QMetaObject::invokeMethod(sessionFiles, open, Q_ARG(QVariant, 0));
    else
        QMetaObject::invokeMethod(sessionFiles, open);
    QFileDialog* dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = openFileDialog()) != nullptr; }, 5000))
        return {};
    dialog->resize(800, 500);
    // The folder's list fills in from a worker: wait for the two session files.
    QTest::qWaitFor(
        [&] {
            for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
                if (view->isVisible() && view->model() && view->model()->rowCount(view->rootIndex()) >= 2)
                    return true;
            return false;
        },
        5000);
    QImage picture = dialog->grab().toImage();
    if (!picture.isNull())
        gui_testing::savePicture(picture, QStringLiteral(HALVORN_PICTURES), QString::fromLatin1(file));
    dialog->reject();
    return picture;
}

// The share of a picture's pixels that differ from its top left one.
double shareNotCorner(const QImage& picture)
{
    return shareNot(picture, picture.rect(), picture.pixelColor(0, 0));
}

// The dialog's own rectangle in the window.
QRect dialogArea(QObject* dialog)
{
    auto* background = qvariant_cast<QQuickItem*>(dialog->property("background"));
    if (!background)
        return {};
    QRectF r = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
    return r.toRect();
}

}  // namespace

void PictureTests::viewsAndDialogs()
{
    TestMachine machine({"k1-mic,serial=231800001234,in0=sine:1000:-6,in1=sine:440:-12,in2=sine:1000:-3,in3=sine:2000:-20",
                         "k1,serial=231800004321,in0=sine:500:-10,in1=sine:3000:-18"});
    QVERIFY(machine.ready());
    QCOMPARE(machine.control("sync 1 0 96000"), QStringLiteral("ok"));  // a word clock on the second card
    BoxRecorder boxes;
    registerHalvornModule();
    Halvorn& manager = Halvorn::instance();
    QQmlApplicationEngine engine;
    QVERIFY(startEngine(engine, manager));
    QTRY_VERIFY_WITH_TIMEOUT(findWindow("mainWindow") && findWindow("mainWindow")->isVisible(), 20000);
    QTRY_COMPARE(manager.nbCards(), 2);
    QQuickWindow* window = findWindow("mainWindow");
    // The offscreen screen is small: the pictures are of a usual desktop.
    window->showNormal();
    window->resize(1400, 900);
    QTRY_COMPARE(window->size(), QSize(1400, 900));

    // Something to show: the second card on its word clock, a closed GPI,
    // a GPO on with its description.
    Clock* clock1 = manager.groupAt(1)->clock();
    clock1->setPrioritizedSource(clock1->sourceAt(SyncSource::Word_Clock));
    QTRY_VERIFY(clock1->currentSource() && clock1->currentSource()->type() == SyncSource::Word_Clock);
    QCOMPARE(machine.control("gpi 0 0 1"), QStringLiteral("ok"));
    QTRY_VERIFY(manager.cardAt(0)->gpiAt(0)->activated());
    manager.cardAt(0)->gpoAt(1)->setActivated(true);
    manager.cardAt(0)->gpoAt(1)->setDescription(QStringLiteral("Studio light"));
    manager.cardAt(0)->gpiAt(0)->setDescription(QStringLiteral("Door contact"));
    // The first card's monitor and matrix: a named, linked strip, the
    // first analog input in microphone mode with phantom power, a split
    // pair, a muted output, some cross-points at other gains.
    Card* card = manager.cardAt(0);
    Monitoring* inputs = card->monitoringInputs();
    inputs->channelsGroupAt(2)->setName(QStringLiteral("Vocal mic"));
    inputs->channelsGroupAt(2)->setLinked(true);
    Channel* ana1 = inputs->channelsGroupAt(2)->channelAt(0);
    ana1->setMic(true);
    ana1->setMicGain(320);
    ana1->setPhantom(true);
    ana1->setGain(-60);
    inputs->channelsGroupAt(3)->channelAt(0)->setAnalogGain(-125);
    inputs->splitChannels(1);
    card->monitoringOutputs()->channelsGroupAt(1)->channelAt(0)->setMute(true);
    Mixer* mixer = card->mixer();
    mixer->routeAt(4, 1)->setActivated(true);
    mixer->routeAt(4, 1)->setGain(-300);
    mixer->routeAt(6, 6)->setGain(-120);
    mixer->routeAt(1, 0)->setActivated(true);
    mixer->routeAt(1, 0)->setGain(-600);

    // The views: the picture of each, and something drawn in its area
    // (the view area lies right of the navigation bar, below the head band).
    const struct {
        int index;
        const char* file;
    } views[] = {{0, "halvorn-cards-view.png"},      {1, "halvorn-clocks-view.png"}, {2, "halvorn-monitoring-view.png"},
                 {3, "halvorn-matrix-view.png"}, {4, "halvorn-gpios-view.png"}};
    const QRect viewArea(120, 110, 1260, 700);
    for (const auto& v : views) {
        QVERIFY(window->setProperty("navigationIndex", v.index));
        QImage picture = renderAndSave(window, v.file);
        QVERIFY2(!picture.isNull(), v.file);
        QCOMPARE(picture.size(), QSize(1400, 900));
        QVERIFY2(shareNot(picture, viewArea, kBackground) > 0.05, v.file);
    }

    // The main dialogs over the cards view.
    QVERIFY(window->setProperty("navigationIndex", 0));
    QObject* card0 = manager.cardAt(0);
    QObject* group0 = manager.groupAt(0);
    QObject* master = named(window, "masterCardDialog");
    QVERIFY(master);
    QVERIFY(master->setProperty("group", QVariant::fromValue(group0)));
    QObject* load = named(window, "loadFirmwareDialog");
    QVERIFY(load);
    QVERIFY(load->setProperty("card", QVariant::fromValue(card0)));
    QVERIFY(load->setProperty("fileName", QStringLiteral("/opt/ostrel/firmware/k1e-0105.bin")));
    QObject* update = named(window, "updateFirmwareDialog");
    QVERIFY(update);
    QVERIFY(update->setProperty("card", QVariant::fromValue(card0)));

    const struct {
        const char* dialog;
        const char* state;  // of the update dialog
        const char* file;
    } dialogs[] = {
        {"aboutDialog", nullptr, "halvorn-about-dialog.png"},
        {"meterSettingsDialog", nullptr, "halvorn-meter-settings-dialog.png"},
        {"masterCardDialog", nullptr, "halvorn-master-card-dialog.png"},
        {"loadFirmwareDialog", nullptr, "halvorn-load-firmware-dialog.png"},
        {"updateFirmwareDialog", "FIRMWARE_UPDATING", "halvorn-update-firmware-updating.png"},
        {"updateFirmwareDialog", "FIRMWARE_UPDATE_SUCCESS", "halvorn-update-firmware-success.png"},
        {"updateFirmwareDialog", "FIRMWARE_UPDATE_FAILURE", "halvorn-update-firmware-failure.png"},
        {"shutDownDialog", nullptr, "halvorn-shutdown-dialog.png"},
        {"noCardDialog", nullptr, "halvorn-no-card-dialog.png"},
    };
    QVERIFY(update->setProperty("errorText", QStringLiteral("Firmware file was not found.")));
    for (const auto& d : dialogs) {
        QObject* dialog = named(window, d.dialog);
        QVERIFY2(dialog, d.dialog);
        if (d.state)
            QVERIFY(dialog->setProperty("state", QString::fromLatin1(d.state)));
        QImage picture = dialogPicture(window, dialog, d.file);
        QVERIFY2(!picture.isNull(), d.file);
        QRect area = dialogArea(dialog);
        QVERIFY2(area.width() > 100 && area.height() > 100, d.file);
        // A light dialog with its texts: more than its white background.
        QVERIFY2(shareNot(picture, area.adjusted(10, 10, -10, -10), Qt::white) > 0.02, d.file);
    }

    // The save prompt (closing, no file) and the session file dialogs, in a
    // session folder holding two sessions.
    Session& session = Session::instance();
    for (const char* name : {"Live show.json", "Rehearsal.json"}) {
        session.setFileUrl(QUrl::fromLocalFile(Session::folderPath() + "/" + name));
        session.saveSession(&manager);
    }
    session.setFileUrl(QUrl());
    QObject* prompt = named(window, "savePrompt");
    QVERIFY(prompt);
    QVERIFY(prompt->setProperty("action", 1));
    QVERIFY(prompt->setProperty("fileDefined", false));
    QImage promptPicture = dialogPicture(window, prompt, "halvorn-save-prompt.png");
    QVERIFY(!promptPicture.isNull());
    QRect promptArea = dialogArea(prompt);
    QVERIFY(promptArea.width() > 100 && promptArea.height() > 100);
    QVERIFY(shareNot(promptPicture, promptArea.adjusted(10, 10, -10, -10), Qt::white) > 0.02);

    QObject* files = named(window, "sessionFiles");
    QVERIFY(files);
    const struct {
        const char* open;
        const char* file;
    } fileDialogs[] = {{"openLoad", "halvorn-load-session-dialog.png"}, {"openSave", "halvorn-save-session-dialog.png"}};
    for (const auto& f : fileDialogs) {
        QImage picture = fileDialogPicture(files, f.open, f.file);
        QVERIFY2(!picture.isNull(), f.file);
        QVERIFY2(shareNotCorner(picture) > 0.02, f.file);
    }

    QCOMPARE(boxes.texts(), QStringList());
    manager.releaseCards();
}
