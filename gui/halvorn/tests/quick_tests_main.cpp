// halvorn_quick_tests: the views' Qt Quick tests (quick/tst_*.qml) with the
// real model over a real machine. Each file runs in its own process (one
// ctest per file, "-input FILE"): a machine with two K1s, the first with the
// microphone option, sines on the inputs; the manager detects them before
// the test file is loaded. Tests reach the machine and the card through
// "probe" (QuickTestProbe); every box is recorded, never shown.
#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "app.h"
#include "box_recorder.h"
#include "halvorn.h"
#include "quick_test_probe.h"
#include "registration.h"
#include "session.h"
#include "test_machine.h"
#include "test_main.h"

namespace {

const QStringList kCards = {
    "k1-mic,serial=231800001234,in0=sine:1000:-6,in1=sine:440:-12,in2=sine:1000:-3,in3=sine:2000:-20",
    "k1,serial=231800004321,in0=sine:500:-10,in1=sine:3000:-18",
};

class QuickSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        machine_ = std::make_unique<TestMachine>(kCards);
        if (!machine_->ready())
            qFatal("the test machine did not start");
        probe_ = std::make_unique<QuickTestProbe>(*machine_, boxes_, Halvorn::instance());
        prepareEngine(*engine);
        Session::instance().trackChanges(Halvorn::instance());
        engine->rootContext()->setContextProperty(QStringLiteral("probe"), probe_.get());
        Halvorn::instance().detectCards();
        if (Halvorn::instance().nbCards() != kCards.size())
            qWarning("detected %d cards of %d; boxes: %s", Halvorn::instance().nbCards(), int(kCards.size()),
                     qPrintable(boxes_.texts().join(" | ")));
    }

    void cleanupTestCase()
    {
        // The API closes while the machine still runs.
        Halvorn::instance().releaseCards();
    }

private:
    BoxRecorder boxes_;
    std::unique_ptr<TestMachine> machine_;
    std::unique_ptr<QuickTestProbe> probe_;
};

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    useGuiTestEnvironment(settings);
    registerHalvornModule();
    // The model shows its errors in message boxes: a widget application.
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QuickSetup setup;
    int status = quick_test_main_with_setup(argc, argv, "halvorn_quick_tests", HALVORN_QUICK_TESTS, &setup);
    Halvorn::instance().releaseCards();
    return status;
}

#include "quick_tests_main.moc"
