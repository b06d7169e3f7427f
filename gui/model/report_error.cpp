/*
 * Logs an Error, shows the box chosen by its severity, and asks the application to quit after a
 * fatal one.
 */
#include "report_error.h"

#include <QCoreApplication>
#include <QDebug>

std::optional<BoxMessage> errorBox(const Error& e)
{
    switch (e.severity()) {
    case Severity::Error: return BoxMessage{QMessageBox::Critical, QStringLiteral("Error"), e.message()};
    case Severity::Warning: return BoxMessage{QMessageBox::Warning, QStringLiteral("Warning"), e.message()};
    case Severity::Information:
        return BoxMessage{QMessageBox::Information, QStringLiteral("Information"), e.message()};
    case Severity::Fatal:
        return BoxMessage{QMessageBox::Critical, QStringLiteral("Fatal Error"),
                          e.message() + QStringLiteral("\nApplication needs to exit.")};
    }
    // Reached only by a value outside the four cases; reportError then logs it without a box.
    return std::nullopt;
}

void reportError(const Error& e)
{
    qDebug().noquote() << "Error reported:" << e.message();
    if (auto box = errorBox(e))
        showMessageBox(*box);
    // exit() only tells the event loop to end, so reportError still returns to its caller.
    if (e.severity() == Severity::Fatal && QCoreApplication::instance())
        QCoreApplication::exit(1);
}
