#include "session.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QQmlEngine>
#include <QSaveFile>
#include <QStandardPaths>

#include "error.h"
#include "halvorn.h"
#include "report_error.h"
#include "session_format.h"

namespace {

// The file name less its last five characters (the ".json" suffix).
QString nameOf(const QUrl& url)
{
    const QString file = url.fileName();
    return file.left(qMax(0, file.size() - 5));
}

// The local file of a URL; a URL that is not a local file keeps its text,
// so that the box still names it.
QString pathOf(const QUrl& url)
{
    const QString path = url.toLocalFile();
    return path.isEmpty() ? url.toString() : path;
}

void warn(const QString& path, const QString& text) { reportError(Error(Severity::Warning, path, text)); }

}  // namespace

Session::Session(QObject* parent) : QObject(parent)
{
    // The file dialogs open in the session folder. A folder that cannot be
    // made is no failure of its own: a save there reports it.
    const QString folder = folderPath();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

Session& Session::instance()
{
    static Session session;
    return session;
}

QObject* Session::qmlSingleton(QQmlEngine*, QJSEngine*)
{
    Session* session = &instance();
    QQmlEngine::setObjectOwnership(session, QQmlEngine::CppOwnership);
    return session;
}

QString Session::folderPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : documents + QStringLiteral("/Halvorn");
}

void Session::trackChanges(const Halvorn& manager)
{
    connect(&manager, &Halvorn::configChanged, this, [this] { setSaved(false); });
}

void Session::setFileUrl(const QUrl& fileUrl)
{
    if (fileUrl == fileUrl_)
        return;
    fileUrl_ = fileUrl;
    name_ = nameOf(fileUrl);
    emit nameChanged(name_);
    emit fileUrlChanged(fileUrl_);
}

void Session::setSaved(bool saved)
{
    if (saved == saved_)
        return;
    saved_ = saved;
    emit savedChanged(saved);
}

void Session::saveSession(Halvorn* manager)
{
    if (!manager)
        return;
    const QString path = pathOf(fileUrl_);
    // The new content goes to a temporary file beside the old one, which
    // it replaces only once it is complete: a failed write (a full disk, a
    // crash) leaves the previous session as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        reportError(Error(Severity::Warning, path, Kind::FileOpeningFailure));
        return;
    }
    const QByteArray text = QJsonDocument(session_format::build(*manager, QDateTime::currentDateTimeUtc()))
                                .toJson(QJsonDocument::Indented);
    // A write cut short (the file size limit, a full disk) may end without
    // an error of its own: the file on disk must hold at least every byte
    // given (more with Windows line ends) before it replaces the old one.
    const bool written = file.write(text) == text.size() && file.flush() && file.error() == QFileDevice::NoError &&
                         file.size() >= text.size();
    if (!written)
        file.cancelWriting();
    if (!written || !file.commit()) {
        warn(path, QStringLiteral("Writing file failure. The previous file is unchanged."));
        return;
    }
    setSaved(true);
}

void Session::loadSession(Halvorn* manager, const QUrl& fileUrl)
{
    if (!manager)
        return;
    const QUrl previousUrl = fileUrl_;
    // Kept even when the file cannot be opened (without a signal): a later
    // Save writes to the chosen file.
    fileUrl_ = fileUrl;
    const QString path = pathOf(fileUrl);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        reportError(Error(Severity::Warning, path, Kind::FileOpeningFailure));
        return;
    }
    // Read in one piece, at most one byte beyond the limit.
    const QByteArray content = file.read(kMaxFileSize + 1);
    QString refusal;
    QJsonDocument document;
    if (file.error() != QFileDevice::NoError) {
        refusal = QStringLiteral("Reading file failure (%1).").arg(file.errorString());
    } else if (content.size() > kMaxFileSize) {
        refusal = QStringLiteral("The file is larger than a session file can be (%1 MiB).").arg(kMaxFileSize >> 20);
    } else {
        QJsonParseError parse{};
        document = QJsonDocument::fromJson(content, &parse);
        if (parse.error != QJsonParseError::NoError)
            refusal = QStringLiteral("The file is not a session file: %1 at character %2.")
                          .arg(parse.errorString())
                          .arg(parse.offset);
        else if (!document.isObject())
            refusal = QStringLiteral("The file is not a session file: its content is not a JSON object.");
    }
    if (!refusal.isEmpty()) {
        // Nothing of it is applied, and the session stays what it was.
        fileUrl_ = previousUrl;
        warn(path, refusal);
        return;
    }

    name_ = nameOf(fileUrl);
    emit nameChanged(name_);
    try {
        session_format::apply(*manager, document.object());
    } catch (const Error& e) {
        // An access error ends the load: the session stays unsaved.
        reportError(e);
        return;
    }
    setSaved(true);
}
