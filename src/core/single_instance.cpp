// One running program per user and catalogue: the lock, the local socket and
// the hand-over of a later start's files.

#include "core/single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

constexpr quint32 MESSAGE_MAGIC = 0x51464831; // "QFH1": files handed over
const QByteArray ANSWER = QByteArrayLiteral("ok");

} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), m_key(key)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::key_for(const QString& user, const QString& catalogue_path)
{
    const QString place = QDir::cleanPath(QFileInfo(catalogue_path).absoluteFilePath());
    const QByteArray digest
        = QCryptographicHash::hash((user + QLatin1Char('\n') + place).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("quillfern-") + QString::fromLatin1(digest.left(24));
}

QString SingleInstance::current_user()
{
    for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            return name;
    }
    return QDir::homePath();
}

QString SingleInstance::lock_path() const
{
    return QDir(QDir::tempPath()).filePath(m_key + QStringLiteral(".lock"));
}

bool SingleInstance::claim()
{
    if (is_first())
        return true;
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(lock_path());
        // Stale only when its process is gone, however long a session runs.
        m_lock->setStaleLockTime(0);
    }
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError)
            return false;
        m_unlocked = true;
    }
    _listen();
    return true;
}

void SingleInstance::_listen()
{
    // Holding the lock, a socket of that name can only be a crashed run's.
    QLocalServer::removeServer(m_key);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_key)) {
        delete server;
        m_unlocked = true; // runs on; a later start finds no one to answer
        return;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::_serve_connection);
}

void SingleInstance::_serve_connection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.startTransaction();
            quint32 magic = 0;
            QStringList paths;
            in >> magic >> paths;
            if (!in.commitTransaction())
                return; // the rest is still on its way
            if (magic != MESSAGE_MAGIC) {
                socket->abort();
                return;
            }
            socket->write(ANSWER);
            socket->flush();
            socket->disconnectFromServer();
            // After this handler: the window may run a dialog for the files.
            QTimer::singleShot(0, this, [this, paths] { emit activation_requested(paths); });
        });
    }
}

SingleInstance::HandOver SingleInstance::hand_over(const QStringList& paths, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << MESSAGE_MAGIC << paths;
    }
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_key);
        if (socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            socket.write(message);
            socket.flush();
            QByteArray answer;
            while (answer.size() < ANSWER.size() && !deadline.hasExpired()
                   && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime())))) {
                answer += socket.readAll();
            }
            return answer.startsWith(ANSWER) ? HandOver::Delivered : HandOver::NoAnswer;
        }
        // Nobody listens: the first is still starting, or has ended.
        if (claim())
            return HandOver::BecameFirst;
        QThread::msleep(100);
    }
    return HandOver::NoAnswer;
}
