/*
 * Builds the exception's full text once, at construction, so that what() can return a pointer that
 * stays valid as long as the exception, and turns a Kind into its fixed sentence.
 */
#include "error.h"

// Members are initialised in declaration order, so message() already finds title_ and text_
// filled; what_ must stay declared after both.
Error::Error(Severity severity, QString title, QString text)
    : severity_(severity), title_(std::move(title)), text_(std::move(text)), what_(message().toStdString())
{
}

Error::Error(Severity severity, QString title, Kind kind) : Error(severity, std::move(title), kindText(kind)) {}

QString Error::kindText(Kind kind)
{
    switch (kind) {
    case Kind::ApiFailure: return QStringLiteral("API failure.");
    case Kind::AllocationFailure: return QStringLiteral("Allocation failure.");
    case Kind::OutOfRange: return QStringLiteral("Attempting to access elements out of defined range.");
    case Kind::DynamicCastFailure: return QStringLiteral("Dynamic cast failure.");
    case Kind::FileOpeningFailure: return QStringLiteral("Opening file failure.");
    case Kind::MathematicalFailure: return QStringLiteral("Mathematical failure.");
    case Kind::InvalidArgument: return QStringLiteral("Invalid argument.");
    }
    return QString();
}
