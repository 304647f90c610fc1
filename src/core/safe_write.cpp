#include "core/safe_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileError::FileError(const FileFailure& failure, const QString& detail)
    : UserFacingError(explanation(failure, detail), failure)
{
}

namespace safe_write {

namespace {

const Faults* g_faults = nullptr;

void reached(Step step)
{
    if (g_faults && g_faults->crash_at == step) {
        std::raise(SIGKILL);
    }
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

FileError failure(FileProblem problem, int os_error, const QString& path)
{
    return FileError(FileFailure{problem, os_error, path});
}

// A failure to make or rename the temporary file: the folder is the cause.
FileError folder_failure(int os_error, const QString& path)
{
    switch (os_error) {
    case ENOENT:
    case ENOTDIR:
        return failure(FileProblem::FolderNotFound, os_error, path);
    case EACCES:
    case EPERM:
    case EROFS:
        return failure(FileProblem::FolderNotWritable, os_error, path);
    default:
        return os_failure(os_error, path);
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The temporary file as the writer sees it: every byte goes straight to the
// descriptor, and the first failure is kept with its errno.
class TempDevice : public QIODevice {
public:
    explicit TempDevice(int fd)
        : m_fd(fd)
    {
        if (g_faults) {
            m_fail_after = g_faults->fail_write_after;
            m_drop_after = g_faults->drop_after;
        }
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    int error_number() const { return m_error; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_error != 0) {
            return -1;
        }
        qint64 to_write = len;
        bool fail = false;
        if (m_fail_after >= 0 && m_written + len > m_fail_after) {
            to_write = std::max<qint64>(0, m_fail_after - m_written);
            fail = true;
        }
        qint64 kept = to_write;
        if (m_drop_after >= 0 && m_written + to_write > m_drop_after) {
            kept = std::max<qint64>(0, m_drop_after - m_written);
        }
        qint64 done = 0;
        while (done < kept) {
            const ssize_t n = ::write(m_fd, data + done, size_t(kept - done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                m_error = errno;
                return -1;
            }
            done += n;
        }
        m_written += to_write;
        if (fail) {
            m_error = ENOSPC;
            return -1;
        }
        return len;
    }

private:
    int m_fd;
    qint64 m_written = 0;
    qint64 m_fail_after = -1;
    qint64 m_drop_after = -1;
    int m_error = 0;
};

// A read-only file: no write permission for us, or none for anyone (which
// would not stop root).
bool is_read_only(const QString& path, const struct stat& st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(encoded(path).constData(), W_OK) != 0;
}

enum class Earlier { Removed, InUse, NotOurs };

// Removes the temporary file `name` of an earlier write when it is ours (a
// regular file of this user, not reached through a link) and no running
// writer holds its lock: one that a crash left.
Earlier remove_if_abandoned(const QByteArray& name)
{
    struct stat st {};
    const bool unsafe = ::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid();
    const int old = unsafe ? -1 : ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held {};
    if (old < 0 || ::fstat(old, &held) != 0 || !same_file(st, held)) {
        if (old >= 0) {
            ::close(old);
        }
        return Earlier::NotOurs;
    }
    if (::flock(old, LOCK_EX | LOCK_NB) != 0) {
        ::close(old);
        return Earlier::InUse;
    }
    ::unlink(name.constData());
    ::close(old);
    return Earlier::Removed;
}

// Creates the temporary file exclusively and locks it, so another instance
// can tell it is in use. A stale file of ours at that name (unlocked, left by
// a crash) is removed first.
int create_exclusive(const QString& temp, const QString& user_path)
{
    const QByteArray name = encoded(temp);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int err = errno;
                ::close(fd);
                throw os_failure(err, user_path);
            }
            return fd;
        }
        if (errno != EEXIST) {
            throw folder_failure(errno, user_path);
        }
        const Earlier earlier = remove_if_abandoned(name);
        if (earlier == Earlier::NotOurs) {
            throw failure(FileProblem::UnsafeTemporary, EEXIST, user_path);
        }
        if (earlier == Earlier::InUse) {
            break;
        }
    }
    throw failure(FileProblem::InUse, EBUSY, user_path);
}

// Removes what crashed earlier writes of the same file left in `folder`.
void remove_abandoned_temps(const QString& folder, const QString& own_temp,
                            const std::function<bool(const QString&)>& earlier_temp)
{
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name != own_temp && earlier_temp(name)) {
            remove_if_abandoned(encoded(folder + QLatin1Char('/') + name));
        }
    }
}

FileIdentity identity_from(const struct stat& st)
{
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                        qint64(st.st_mtim.tv_sec) * 1000000000LL + qint64(st.st_mtim.tv_nsec)};
}

// Flushes the folder's entries (the rename) to disk; the errno of a failure,
// 0 when done. A file system that cannot flush a folder (EINVAL, ENOTSUP)
// keeps its entries by its own means.
int sync_folder(const QString& folder)
{
    if (g_faults && g_faults->folder_flush_error != 0) {
        return g_faults->folder_flush_error;
    }
    const int dir = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return errno;
    }
    int err = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    if (err == EINVAL || err == ENOTSUP) {
        err = 0;
    }
    return err;
}

} // namespace

std::optional<FileIdentity> identity_of(const QString& path)
{
    struct stat st {};
    if (::stat(encoded(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return identity_from(st);
}

UpdateLock::UpdateLock(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        return;
    }
    const QByteArray name = encoded(resolved_path(path));
    // The lock is on the file itself; once another writer has replaced it,
    // the lock of the file now at the path is the one to hold.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat held {};
        struct stat there {};
        if (locked == 0 && ::fstat(fd, &held) == 0 && ::stat(name.constData(), &there) == 0
            && same_file(held, there)) {
            m_fd = fd;
            return;
        }
        ::close(fd);
        if (locked != 0) {
            return;
        }
    }
}

UpdateLock::~UpdateLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

QString stem_of(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString resolved_path(const QString& path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray name = encoded(current);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size()) {
            return current;
        }
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        current = QDir::isAbsolutePath(next) ? next : QFileInfo(current).absolutePath() + QLatin1Char('/') + next;
    }
    return current;
}

FileError os_failure(int os_error, const QString& path)
{
    switch (os_error) {
    case ENOENT:
    case ENOTDIR:
        return failure(FileProblem::NotFound, os_error, path);
    case EACCES:
    case EPERM:
    case EROFS:
        return failure(FileProblem::PermissionDenied, os_error, path);
    case ENOSPC:
    case EDQUOT:
        return failure(FileProblem::DiskFull, os_error, path);
    case EISDIR:
        return failure(FileProblem::NotRegularFile, os_error, path);
    default:
        return failure(FileProblem::WriteFailed, os_error, path);
    }
}

FileError verification_failure(const QString& path, const QString& detail)
{
    return FileError(FileFailure{FileProblem::NotVerified, 0, path}, detail);
}

QString write_file(const QString& path, const Options& options, const std::function<void(QIODevice&)>& write)
{
    // The operating system would take the path as cut at a NUL: another file.
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        throw failure(FileProblem::InvalidName, EINVAL, path);
    }
    const QString target = resolved_path(path);
    const QByteArray target_name = encoded(target);
    struct stat existing {};
    const bool exists = ::stat(target_name.constData(), &existing) == 0;
    if (!exists && (errno != ENOENT || options.in_place)) {
        throw options.in_place ? os_failure(errno, path) : folder_failure(errno, path);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        throw failure(FileProblem::NotRegularFile, EISDIR, path);
    }
    if (exists && is_read_only(target, existing)) {
        throw failure(FileProblem::ReadOnlyFile, EACCES, path);
    }

    const QString folder = QFileInfo(target).absolutePath();
    const QString temp_file_name = options.temp_name(target);
    if (options.earlier_temp) {
        remove_abandoned_temps(folder, temp_file_name, options.earlier_temp);
    }
    const QString temp = folder + QLatin1Char('/') + temp_file_name;
    const QByteArray temp_name = encoded(temp);
    const int fd = create_exclusive(temp, path);
    reached(Step::TempCreated);

    // Until the rename, any way out removes our temporary file (only ours:
    // whatever took its name meanwhile stays).
    struct Cleanup {
        int fd;
        QByteArray name;
        bool committed = false;
        ~Cleanup()
        {
            struct stat mine {};
            struct stat there {};
            if (!committed && ::fstat(fd, &mine) == 0 && ::lstat(name.constData(), &there) == 0
                && same_file(mine, there)) {
                ::unlink(name.constData());
            }
            ::close(fd);
        }
    } cleanup{fd, temp_name};

    // The replacement keeps the permissions (and, where allowed, the owner) of
    // the file it replaces; a new file gets the usual ones.
    if (exists) {
        ::fchmod(fd, existing.st_mode & 07777);
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd, existing.st_uid, existing.st_gid);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    {
        TempDevice device(fd);
        try {
            write(device);
        } catch (...) {
            // A writer that gave up because the device failed: the device's
            // failure is the one to report.
            if (device.error_number() != 0) {
                throw os_failure(device.error_number(), path);
            }
            throw;
        }
        if (device.error_number() != 0) {
            throw os_failure(device.error_number(), path);
        }
    }
    reached(Step::ContentWritten);
    if (options.durable) {
        int err = g_faults ? g_faults->flush_error : 0;
        if (err == 0 && ::fsync(fd) != 0) {
            err = errno;
        }
        if (err != 0) {
            throw os_failure(err, path);
        }
    }
    reached(Step::TempFlushed);
    if (options.verify) {
        options.verify(temp);
    }
    reached(Step::Verified);

    if (g_faults && g_faults->before_rename) {
        g_faults->before_rename();
    }
    // The file must still be the one the writer read.
    if (options.expected && identity_of(target) != options.expected) {
        throw failure(FileProblem::ChangedMeanwhile, 0, path);
    }
    // The name must still be ours when it is renamed.
    struct stat mine {};
    struct stat there {};
    if (::fstat(fd, &mine) != 0 || ::lstat(temp_name.constData(), &there) != 0 || !same_file(mine, there)) {
        throw failure(FileProblem::UnsafeTemporary, 0, path);
    }
    int err = g_faults ? g_faults->rename_error : 0;
    if (err == 0 && ::rename(temp_name.constData(), target_name.constData()) != 0) {
        err = errno;
    }
    if (err != 0) {
        throw folder_failure(err, path);
    }
    cleanup.committed = true;
    reached(Step::Renamed);
    if (options.durable) {
        if (const int flush_error = sync_folder(folder); flush_error != 0) {
            throw failure(FileProblem::NotDurable, flush_error, path);
        }
    }
    reached(Step::FolderFlushed);
    return target;
}

ScopedFaults::ScopedFaults(const Faults& faults) { g_faults = new Faults(faults); }

ScopedFaults::~ScopedFaults()
{
    delete g_faults;
    g_faults = nullptr;
}

} // namespace safe_write
