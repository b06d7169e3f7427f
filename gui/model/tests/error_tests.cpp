// Error texts, the boxes that show them, and the end of the program after
// a fatal one.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "box_recorder.h"
#include "error_tests.h"
#include "report_error.h"

// The values 9 and -1 match no known kind and must give an empty text.
void ErrorTests::kindTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("api") << 0 << "API failure.";
    QTest::newRow("allocation") << 1 << "Allocation failure.";
    QTest::newRow("range") << 2 << "Attempting to access elements out of defined range.";
    QTest::newRow("cast") << 3 << "Dynamic cast failure.";
    QTest::newRow("file") << 4 << "Opening file failure.";
    QTest::newRow("maths") << 5 << "Mathematical failure.";
    QTest::newRow("argument") << 6 << "Invalid argument.";
    QTest::newRow("unknown") << 9 << "";
    QTest::newRow("negative") << -1 << "";
}

// The message is the subject, " : " and the kind's text, so an unknown kind leaves "Getting serial
// number : " with nothing after the separator. what() must carry the same message as UTF-8.
void ErrorTests::kindTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    Error e(Severity::Error, QStringLiteral("Getting serial number"), Kind(kind));
    QCOMPARE(e.text(), text);
    QCOMPARE(e.message(), QStringLiteral("Getting serial number : ") + text);
    QCOMPARE(QString::fromUtf8(e.what()), e.message());
}

void ErrorTests::boxes_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString m = QStringLiteral("Card 2 access : Invalid argument.");
    // Only the fatal row adds a second line to the message; the other shown rows use it unchanged.
    QTest::newRow("fatal") << 0 << true << int(QMessageBox::Critical) << "Fatal Error"
                           << m + "\nApplication needs to exit.";
    QTest::newRow("error") << 1 << true << int(QMessageBox::Critical) << "Error" << m;
    QTest::newRow("warning") << 2 << true << int(QMessageBox::Warning) << "Warning" << m;
    QTest::newRow("information") << 3 << true << int(QMessageBox::Information) << "Information" << m;
    // Severity 4 must give no box at all. The icon, title and text here are fillers, since boxes()
    // returns before fetching them.
    QTest::newRow("unknown") << 4 << false << 0 << "" << "";
}

void ErrorTests::boxes()
{
    QFETCH(int, severity);
    QFETCH(bool, shown);
    auto box = errorBox(Error(Severity(severity), QStringLiteral("Card 2 access"), Kind::InvalidArgument));
    QCOMPARE(box.has_value(), shown);
    // Ends the row without a box here, because the checks below dereference the optional.
    if (!shown)
        return;
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QCOMPARE(int(box->icon), icon);
    QCOMPARE(box->title, title);
    QCOMPARE(box->text, text);
}

// An Error can take its text directly instead of a kind, and the separator is the same. With
// Kind(9) a box is still made, its text ending after the separator.
void ErrorTests::directTextAndUnknownKind()
{
    QCOMPARE(Error(Severity::Warning, "Clock", "Ostrel API was not accessed successfully.").message(),
             QStringLiteral("Clock : Ostrel API was not accessed successfully."));
    QCOMPARE(errorBox(Error(Severity::Error, "Card 1 access", Kind(9)))->text, QStringLiteral("Card 1 access : "));
}

// The program goes on after every severity but Fatal, which ends the event
// loop with exit code 1 once its box is closed.
void ErrorTests::onlyFatalEndsTheEventLoop()
{
    BoxRecorder boxes;
    int code = -1;
    // Queued so that the reports run inside exec(); a request to exit made before the loop starts
    // would have no effect.
    QTimer::singleShot(0, [] {
        reportError(Error(Severity::Information, "Session", Kind::ApiFailure));
        reportError(Error(Severity::Warning, "Session", Kind::ApiFailure));
        reportError(Error(Severity::Error, "Session", Kind::ApiFailure));
        // An unknown severity shows no box and does not end the loop, so five reports leave four
        // recorded boxes.
        reportError(Error(Severity(7), "Session", Kind::ApiFailure));
        // Reached only when none of the above ended the loop.
        QTimer::singleShot(0, [] { reportError(Error(Severity::Fatal, "Halvorn", Kind::AllocationFailure)); });
    });
    // The starting value of -1 is replaced by the loop's exit code, which is 1 only if the fatal
    // report ended it.
    code = QApplication::exec();
    QCOMPARE(code, 1);
    QCOMPARE(boxes.count(), 4);
    QCOMPARE(boxes.boxes().last().title, QStringLiteral("Fatal Error"));
    QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Information"));
}

// Without a recorder the box is a real modal message box with the OK
// button only; the call returns once it is closed.
void ErrorTests::realBoxIsModalWithOk()
{
    // With this variable unset, reportError opens a real message box instead of having it
    // recorded.
    qunsetenv("OSTREL_GUI_BOX_LOG");
    QString seenTitle, seenText;
    int seenIcon = -1;
    QMessageBox::StandardButtons buttons;
    // reportError blocks in the box's own event loop, so a timer has to inspect and close the box
    // from inside that loop. It repeats every 10 ms because the box may not be the active modal
    // widget at the first tick.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Everything is copied out before the click, since the box closes on it and the checks run
        // after reportError has returned.
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    reportError(Error(Severity::Warning, "Getting clip threshold", Kind::ApiFailure));
    closer.stop();
    QCOMPARE(seenTitle, QStringLiteral("Warning"));
    QCOMPARE(seenText, QStringLiteral("Getting clip threshold : API failure."));
    QCOMPARE(seenIcon, int(QMessageBox::Warning));
    // Equality, not a flag test, so that an additional button would fail the check.
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}
