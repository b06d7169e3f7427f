// The one exception type of the GUI model: what was being done (title),
// the detail, and how it is shown (severity).
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

// How a failure is shown and whether the program goes on.
enum class Severity : int32_t { Fatal = 0, Error = 1, Warning = 2, Information = 3 };

// Selects a fixed detail text (Error::kindText); any other value gives an
// empty one.
enum class Kind : int32_t {
    ApiFailure = 0,
    AllocationFailure = 1,
    OutOfRange = 2,
    DynamicCastFailure = 3,
    FileOpeningFailure = 4,
    MathematicalFailure = 5,
    InvalidArgument = 6,
};

class Error : public std::exception {
public:
    Error(Severity severity, QString title, QString text);
    Error(Severity severity, QString title, Kind kind);

    Severity severity() const { return severity_; }
    const QString& title() const { return title_; }
    const QString& text() const { return text_; }
    // The title, " : ", then the detail.
    QString message() const { return title_ + QStringLiteral(" : ") + text_; }
    const char* what() const noexcept override { return what_.c_str(); }

    static QString kindText(Kind kind);

private:
    Severity severity_;
    QString title_;
    QString text_;
    std::string what_;
};
