// The user's session: the whole set-up of the detected cards as one JSON
// file (session_format.*), the file's name and URL, and whether the model
// changed since the last save or load.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class Halvorn;
class QJSEngine;
class QQmlEngine;

class Session : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QUrl fileUrl READ fileUrl WRITE setFileUrl NOTIFY fileUrlChanged)
    Q_PROPERTY(bool saved READ saved WRITE setSaved NOTIFY savedChanged)
    // Where the file dialogs open: the session folder.
    Q_PROPERTY(QUrl folderUrl READ folderUrl CONSTANT)

public:
    // Creates the session folder when it does not exist yet.
    explicit Session(QObject* parent = nullptr);

    // The process's session, created on first use, owned by the program.
    static Session& instance();
    // The instance as the declarative module's singleton "Session".
    static QObject* qmlSingleton(QQmlEngine*, QJSEngine*);

    // The user's documents folder followed by "/Halvorn".
    static QString folderPath();
    // A session file larger than this is refused unread.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    QString name() const { return name_; }
    QUrl fileUrl() const { return fileUrl_; }
    bool saved() const { return saved_; }
    QUrl folderUrl() const { return QUrl::fromLocalFile(folderPath()); }

    // Every configuration change of the manager's model makes the session
    // unsaved.
    void trackChanges(const Halvorn& manager);

public slots:
    // Applies the file to the cards present. A file that cannot be opened
    // keeps its URL (without a signal) and changes nothing else; a file
    // that cannot be read or is no JSON object changes nothing at all.
    void loadSession(Halvorn* manager, const QUrl& fileUrl);
    // Writes the model to fileUrl through a temporary file of the same
    // folder, which replaces the old file only once it is complete.
    void saveSession(Halvorn* manager);
    void setFileUrl(const QUrl& fileUrl);
    void setSaved(bool saved);
    bool isFileDefined() const { return !fileUrl_.isEmpty(); }

signals:
    void nameChanged(const QString& name);
    void fileUrlChanged(const QUrl& fileUrl);
    void savedChanged(bool saved);

private:
    QString name_ = QStringLiteral("Untitled Session");
    QUrl fileUrl_;
    bool saved_ = true;
};
