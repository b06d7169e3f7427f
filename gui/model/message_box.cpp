/*
 * Sends a message box to the first outlet that takes it: an installed presenter, then the log
 * file, then a modal dialog. A log file that is not named or cannot be opened falls through to the
 * dialog, so the message is still shown.
 */
#include "message_box.h"

#include <QFile>
#include <QTextStream>

namespace {

// A function static is built on first use, so a presenter can be installed even during static
// initialisation.
BoxPresenter& presenter()
{
    static BoxPresenter p;
    return p;
}

bool logBox(const BoxMessage& box)
{
    QString path = qEnvironmentVariable("OSTREL_GUI_BOX_LOG");
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return false;
    QString text = box.text;
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    // The temporary stream flushes when this statement ends, while the file is still open.
    QTextStream(&file) << iconName(box.icon) << '\t' << box.title << '\t' << text << '\n';
    return true;
}

}  // namespace

QString iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical: return QStringLiteral("Critical");
    case QMessageBox::Warning: return QStringLiteral("Warning");
    case QMessageBox::Information: return QStringLiteral("Information");
    case QMessageBox::Question: return QStringLiteral("Question");
    case QMessageBox::NoIcon: break;
    }
    return QStringLiteral("NoIcon");
}

void showMessageBox(const BoxMessage& box)
{
    if (presenter()) {
        presenter()(box);
        return;
    }
    if (logBox(box))
        return;
    QMessageBox dialog(box.icon, box.title, box.text, QMessageBox::Ok);
    dialog.exec();
}

BoxPresenter setBoxPresenter(BoxPresenter p)
{
    BoxPresenter previous = std::move(presenter());
    presenter() = std::move(p);
    return previous;
}
