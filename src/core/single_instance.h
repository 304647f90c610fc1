#pragma once

// One running program per user and catalogue. The first start holds a lock
// file and listens on a local socket named after the user and the catalogue;
// a later start hands the files it was given over to it and ends.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the lock file and the socket (see key_for).
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // A name that differs for every user and every catalogue location.
    static QString key_for(const QString& user, const QString& catalogue_path);
    // The login name of the user running the program.
    static QString current_user();

    // Becomes the first instance: takes the lock (a lock left by a process
    // that is gone is taken over) and listens. False when another running
    // process holds it. When the lock cannot be made at all (no temporary
    // folder), the program runs on as the first rather than not at all.
    bool claim();
    bool is_first() const { return m_server != nullptr || m_unlocked; }

    enum class HandOver {
        Delivered,   // the first instance took the files and comes to the front
        NoAnswer,    // it holds the lock but did not answer in time (hung)
        BecameFirst, // it ended meanwhile: this process now holds the lock
    };
    // A later start: sends `paths` (absolute) to the first instance and waits
    // up to `timeout_ms` for its answer.
    HandOver hand_over(const QStringList& paths, int timeout_ms = HAND_OVER_TIMEOUT_MS);

    static constexpr int HAND_OVER_TIMEOUT_MS = 5000;

    QString lock_path() const;
    QString server_name() const { return m_key; }

signals:
    // Another start asked to bring the window to the front and add `paths`.
    void activation_requested(const QStringList& paths);

private:
    void _listen();
    void _serve_connection();

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_unlocked = false;
};
