// The safe write's steps and their failures; the operating system's calls
// are core/platform_files.
#include "core/safe_write.h"

#include "core/platform_files.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <optional>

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
        platform::kill_self();
    }
}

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

// The temporary file as the writer sees it: every byte goes straight to the
// file, and the first failure is kept with its errno.
class TempDevice : public QIODevice {
public:
    explicit TempDevice(const platform::OpenFile& file)
        : m_file(file)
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
        if (const int err = platform::write_all(m_file, data, kept); err != 0) {
            m_error = err;
            return -1;
        }
        m_written += to_write;
        if (fail) {
            m_error = ENOSPC;
            return -1;
        }
        return len;
    }

private:
    const platform::OpenFile& m_file;
    qint64 m_written = 0;
    qint64 m_fail_after = -1;
    qint64 m_drop_after = -1;
    int m_error = 0;
};

// Creates the temporary file exclusively and locks it, so another instance
// can tell it is in use. A stale file of ours at that name (unlocked, left by
// a crash) is removed first.
platform::OpenFile create_exclusive(const QString& temp, const QString& user_path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::OpenFile file;
        const int err = platform::create_locked(temp, file);
        if (err == 0) {
            return file;
        }
        if (err != EEXIST) {
            throw folder_failure(err, user_path);
        }
        const platform::Abandoned earlier = platform::remove_if_abandoned(temp);
        if (earlier == platform::Abandoned::NotOurs) {
            throw failure(FileProblem::UnsafeTemporary, EEXIST, user_path);
        }
        if (earlier == platform::Abandoned::InUse) {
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
            platform::remove_if_abandoned(folder + QLatin1Char('/') + name);
        }
    }
}

FileIdentity identity_from(const platform::FileStatus& status)
{
    return FileIdentity{status.device, status.inode, status.size, status.modified_ns};
}

// Flushes the folder's entries (the rename) to disk; the errno of a failure,
// 0 when done.
int sync_folder(const QString& folder)
{
    if (g_faults && g_faults->folder_flush_error != 0) {
        return g_faults->folder_flush_error;
    }
    return platform::flush_folder(folder);
}

} // namespace

std::optional<FileIdentity> identity_of(const QString& path)
{
    platform::FileStatus status;
    if (platform::file_status(path, status) != 0) {
        return std::nullopt;
    }
    return identity_from(status);
}

UpdateLock::UpdateLock(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        return;
    }
    const QString name = resolved_path(path);
    // The lock is on the file itself; once another writer has replaced it,
    // the lock of the file now at the path is the one to hold.
    for (int attempt = 0; attempt < 100; ++attempt) {
        platform::OpenFile file = platform::open_for_lock(name);
        if (!file.is_open()) {
            return;
        }
        const int locked = platform::lock_for_update(file);
        if (locked == 0 && platform::still_names(file, name)) {
            m_file = std::move(file);
            return;
        }
        if (locked != 0) {
            return;
        }
    }
}

UpdateLock::~UpdateLock() = default;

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
        const std::optional<QString> next = platform::link_target(current);
        if (!next) {
            return current;
        }
        current = QDir::isAbsolutePath(*next) ? *next : QFileInfo(current).absolutePath() + QLatin1Char('/') + *next;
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
#ifdef EDQUOT
    case EDQUOT:
#endif
        return failure(FileProblem::DiskFull, os_error, path);
    // Open elsewhere without sharing, or locked (Windows).
    case ETXTBSY:
        return failure(FileProblem::InUse, os_error, path);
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
    platform::FileStatus status;
    const int status_error = platform::file_status(target, status);
    std::optional<platform::FileStatus> existing;
    if (status_error == 0) {
        existing = status;
    } else if (status_error != ENOENT || options.in_place) {
        throw options.in_place ? os_failure(status_error, path) : folder_failure(status_error, path);
    }
    if (existing && !existing->regular) {
        throw failure(FileProblem::NotRegularFile, EISDIR, path);
    }
    if (existing && existing->read_only) {
        throw failure(FileProblem::ReadOnlyFile, EACCES, path);
    }

    const QString folder = QFileInfo(target).absolutePath();
    const QString temp_file_name = options.temp_name(target);
    if (options.earlier_temp) {
        remove_abandoned_temps(folder, temp_file_name, options.earlier_temp);
    }
    const QString temp = folder + QLatin1Char('/') + temp_file_name;

    // Until the rename, any way out removes our temporary file (only ours:
    // whatever took its name meanwhile stays).
    struct Cleanup {
        platform::OpenFile file;
        QString name;
        bool committed = false;
        ~Cleanup()
        {
            if (!committed) {
                platform::discard(file, name);
            }
        }
    } cleanup{create_exclusive(temp, path), temp};
    const platform::OpenFile& file = cleanup.file;
    reached(Step::TempCreated);

    // The replacement keeps the permissions (and, where allowed, the owner) of
    // the file it replaces; a new file gets the usual ones.
    platform::set_permissions(file, existing);

    {
        TempDevice device(file);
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
        if (err == 0) {
            err = platform::flush(file);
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
    if (!platform::still_names(file, temp)) {
        throw failure(FileProblem::UnsafeTemporary, 0, path);
    }
    int err = g_faults ? g_faults->rename_error : 0;
    if (err == 0) {
        err = platform::replace(file, temp, target);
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
