// The safe write's steps and their failures; the operating system's calls
// are core/platform_files.
#include "core/safe_write.h"

#include "core/platform_files.h"
#include "core/version_store.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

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

namespace {

// The file a write replaces or makes, checked before anything is written.
struct Target {
    QString path;   // as the caller named it
    QString target; // the file really written (a link's target)
    QString folder;
    std::optional<platform::FileStatus> existing;
};

Target check_target(const QString& path, const Options& options)
{
    // The operating system would take the path as cut at a NUL: another file.
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        throw failure(FileProblem::InvalidName, EINVAL, path);
    }
    Target t;
    t.path = path;
    t.target = resolved_path(path);
    platform::FileStatus status;
    const int status_error = platform::file_status(t.target, status);
    if (status_error == 0) {
        t.existing = status;
    } else if (status_error != ENOENT || options.in_place) {
        throw options.in_place ? os_failure(status_error, path) : folder_failure(status_error, path);
    }
    if (t.existing && !t.existing->regular) {
        throw failure(FileProblem::NotRegularFile, EISDIR, path);
    }
    if (t.existing && t.existing->read_only) {
        throw failure(FileProblem::ReadOnlyFile, EACCES, path);
    }
    t.folder = QFileInfo(t.target).absolutePath();
    return t;
}

// The temporary file until it is renamed: any way out before removes it
// (only ours: whatever took its name meanwhile stays).
struct TempFile {
    platform::OpenFile file;
    QString name;
    bool committed = false;
    TempFile(platform::OpenFile f, QString n)
        : file(std::move(f))
        , name(std::move(n))
    {
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (!committed) {
            platform::discard(file, name);
        }
    }
};

// Creates the temporary file of `t` and writes the content into it.
std::unique_ptr<TempFile> write_temp(const Target& t, const QString& temp_file_name,
                                     const std::function<void(QIODevice&)>& write)
{
    const QString temp = t.folder + QLatin1Char('/') + temp_file_name;
    auto created = std::make_unique<TempFile>(create_exclusive(temp, t.path), temp);
    reached(Step::TempCreated);
    // The replacement keeps the permissions (and, where allowed, the owner) of
    // the file it replaces; a new file gets the usual ones.
    platform::set_permissions(created->file, t.existing);
    {
        TempDevice device(created->file);
        try {
            write(device);
        } catch (...) {
            // A writer that gave up because the device failed: the device's
            // failure is the one to report.
            if (device.error_number() != 0) {
                throw os_failure(device.error_number(), t.path);
            }
            throw;
        }
        if (device.error_number() != 0) {
            throw os_failure(device.error_number(), t.path);
        }
    }
    reached(Step::ContentWritten);
    return created;
}

// Renames the checked temporary file over the file.
void put_in_place(TempFile& temp, const Target& t, const Options& options)
{
    if (g_faults && g_faults->before_rename) {
        g_faults->before_rename();
    }
    // The file must still be the one the writer read.
    if (options.expected && identity_of(t.target) != options.expected) {
        throw failure(FileProblem::ChangedMeanwhile, 0, t.path);
    }
    // The name must still be ours when it is renamed.
    if (!platform::still_names(temp.file, temp.name)) {
        throw failure(FileProblem::UnsafeTemporary, 0, t.path);
    }
    const QString version = options.keep_previous && t.existing ? version_store::keep(t.target) : QString();
    int err = g_faults ? g_faults->rename_error : 0;
    if (err == 0) {
        err = platform::replace(temp.file, temp.name, t.target);
    }
    if (err != 0) {
        version_store::forget(version);
        throw folder_failure(err, t.path);
    }
    temp.committed = true;
    reached(Step::Renamed);
}

// Flushes through `flush`, unless a test injects the flush's failure.
template <typename Flush>
int flushed(Flush&& flush)
{
    return g_faults && g_faults->flush_error != 0 ? g_faults->flush_error : flush();
}

} // namespace

QString write_file(const QString& path, const Options& options, const std::function<void(QIODevice&)>& write)
{
    const Target t = check_target(path, options);
    const QString temp_file_name = options.temp_name(t.target);
    if (options.earlier_temp) {
        remove_abandoned_temps(t.folder, temp_file_name, options.earlier_temp);
    }
    const std::unique_ptr<TempFile> temp = write_temp(t, temp_file_name, write);
    if (options.durable) {
        if (const int err = flushed([&] { return platform::flush(temp->file); }); err != 0) {
            throw os_failure(err, path);
        }
    }
    reached(Step::TempFlushed);
    if (options.verify) {
        options.verify(temp->name);
    }
    reached(Step::Verified);
    put_in_place(*temp, t, options);
    if (options.durable) {
        if (const int flush_error = sync_folder(t.folder); flush_error != 0) {
            throw failure(FileProblem::NotDurable, flush_error, path);
        }
    }
    reached(Step::FolderFlushed);
    return t.target;
}

// ---------------------------------------------------------------- Batch

struct Batch::Pending {
    Target target;
    Options options;
    std::unique_ptr<TempFile> temp;
};

Batch::Batch() = default;

Batch::~Batch() = default;

void Batch::add(const QString& path, const Options& options, const std::function<void(QIODevice&)>& write)
{
    auto pending = std::make_unique<Pending>();
    pending->target = check_target(path, options);
    pending->options = options;
    const Target& t = pending->target;
    const QString temp_file_name = options.temp_name(t.target);
    if (options.earlier_temp) {
        // The folder is listed once for the whole batch; only names that can
        // be temporary files (hidden ones) are kept.
        if (!m_hidden_names.contains(t.folder)) {
            QStringList hidden;
            for (const QString& name :
                 QDir(t.folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                if (name.startsWith(QLatin1Char('.'))) {
                    hidden << name;
                }
            }
            m_hidden_names.insert(t.folder, hidden);
        }
        QStringList& hidden = m_hidden_names[t.folder];
        for (qsizetype i = hidden.size() - 1; i >= 0; --i) {
            if (hidden.at(i) != temp_file_name && options.earlier_temp(hidden.at(i))) {
                platform::remove_if_abandoned(t.folder + QLatin1Char('/') + hidden.at(i));
                hidden.removeAt(i);
            }
        }
    }
    pending->temp = write_temp(t, temp_file_name, write);
    if (options.verify) {
        options.verify(pending->temp->name);
    }
    reached(Step::Verified);
    m_pending.push_back(std::move(pending));
    // Each waiting file holds a descriptor: they are put in place in groups.
    if (m_pending.size() >= MOST_OPEN) {
        put_pending_in_place();
    }
}

void Batch::put_pending_in_place()
{
    if (m_pending.empty()) {
        return;
    }
    std::vector<const platform::OpenFile*> durable;
    for (const auto& pending : m_pending) {
        if (pending->options.durable) {
            durable.push_back(&pending->temp->file);
        }
    }
    if (!durable.empty()) {
        if (const int err = flushed([&] { return platform::flush_together(durable); }); err != 0) {
            throw os_failure(err, m_pending.front()->target.path);
        }
    }
    reached(Step::TempFlushed);
    for (auto& pending : m_pending) {
        put_in_place(*pending->temp, pending->target, pending->options);
        m_written << pending->target.target;
        const QString& folder = pending->target.folder;
        if (pending->options.durable
            && std::none_of(m_folders.begin(), m_folders.end(), [&](const auto& f) { return f.first == folder; })) {
            m_folders.emplace_back(folder, pending->target.path);
        }
        pending.reset();
    }
    m_pending.clear();
}

QStringList Batch::commit()
{
    put_pending_in_place();
    for (const auto& [folder, first_file] : std::exchange(m_folders, {})) {
        if (const int flush_error = sync_folder(folder); flush_error != 0) {
            throw failure(FileProblem::NotDurable, flush_error, first_file);
        }
    }
    reached(Step::FolderFlushed);
    return std::exchange(m_written, {});
}

ScopedFaults::ScopedFaults(const Faults& faults) { g_faults = new Faults(faults); }

ScopedFaults::~ScopedFaults()
{
    delete g_faults;
    g_faults = nullptr;
}

} // namespace safe_write
