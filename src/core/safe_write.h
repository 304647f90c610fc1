#pragma once

// The one way this program writes a file that a user may already have: the
// PDFs it edits in place, the new PDFs of the page operations, the date stamp
// store and the thumbnail entries.
//
//   1. A symbolic link at the path is followed: the file it names is written
//      and the link stays.
//   2. An existing file that is read-only is refused; nothing is written.
//   3. The temporary file is created beside the file, under the name the
//      caller gives, exclusively (never through a link planted at that name);
//      a stale one of ours left by a crash is removed first, one that another
//      running instance is writing is left alone (the save is refused).
//   4. The content is written through a QIODevice, flushed to disk, given the
//      permissions of the file it replaces, checked by the caller's verifier,
//      and renamed over the file in one step; then the folder is flushed.
//   5. On any failure before the rename the temporary file is removed and the
//      file is as it was. After the rename the save has happened; a failure
//      to flush the folder then is reported as such (NotDurable).
//   6. An in-place writer holds the file's UpdateLock from reading the file
//      to replacing it, and the rename is refused when the file is no longer
//      the one that was read (ChangedMeanwhile).
//
// Failures are FileError: the facts (what went wrong, the operating system's
// error number, the user's path, never the temporary one) and the sentence
// core/errors makes of them.

#include "core/errors.h"
#include "core/platform_files.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

class FileError : public UserFacingError {
public:
    // The message is the explanation of `failure` (core/errors), with
    // `detail` where that kind shows one.
    explicit FileError(const FileFailure& failure, const QString& detail = {});
    const FileFailure& failure() const noexcept { return *file_failure(); }
};

namespace safe_write {

// Which file a path names and the state it is in: the same identity means
// the same file, unchanged.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed); nothing when there is
// none.
std::optional<FileIdentity> identity_of(const QString& path);

// The lock of one file that every in-place writer of this program, in any
// running instance, holds from reading the file to replacing it, so that
// two writers of one file take turns instead of one undoing the other's
// edit. Waits while another writer holds it. Without a file to lock (one
// that does not exist or cannot be read) it holds nothing, and the reading
// that follows reports why.
class UpdateLock {
public:
    explicit UpdateLock(const QString& path);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

private:
    platform::OpenFile m_file;
};

struct Options {
    // File name (no folder) of the temporary file, given the file that is
    // really written (the link's target for a link).
    std::function<QString(const QString& target)> temp_name;
    // The file must already exist: a user's document edited in place.
    bool in_place = false;
    // Flush the file and its folder to disk. Off for caches, whose loss only
    // costs their making again.
    bool durable = true;
    // Called with the complete temporary file before the rename; throws when
    // the file is not what was meant to be written.
    std::function<void(const QString& temp_path)> verify;
    // Names (no folder) of the temporary files of earlier writes of the same
    // file by this writer. Those a crashed run left (no running writer holds
    // them) are removed first.
    std::function<bool(const QString& name)> earlier_temp;
    // The file as the writer read it: the rename is refused when the file at
    // the path is another one by then.
    std::optional<FileIdentity> expected;
    // The file replaced is kept as a previous version (core/version_store)
    // just before the rename; when that fails, nothing is replaced.
    bool keep_previous = false;
};

// Writes `path` through `write`, which gets the temporary file as a device.
// A failure thrown by `write` or `verify` passes through unchanged (after the
// temporary file is removed); the helper's own failures are FileError.
// Returns the path of the file written (the link's target for a link).
QString write_file(const QString& path, const Options& options, const std::function<void(QIODevice&)>& write);

// Several files written together (the pages of a split): each is written to
// its temporary file and checked as write_file does, then all are flushed to
// disk at once, renamed into place one by one, and each folder is flushed
// once. A crash leaves each file either as it was or complete. What was not
// committed when the batch goes is removed. At most MOST_OPEN files wait
// (each holds a descriptor); more are put in place group by group.
class Batch {
public:
    static constexpr size_t MOST_OPEN = 256;

    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Writes and checks one file; throws as write_file does.
    void add(const QString& path, const Options& options, const std::function<void(QIODevice&)>& write);
    // Puts every file in place and flushes the folders; returns the files
    // written (links' targets for links), in order.
    QStringList commit();

private:
    struct Pending;
    void put_pending_in_place();
    std::vector<std::unique_ptr<Pending>> m_pending;
    QStringList m_written;
    // Folders to flush once all are in place, each with the first file
    // written into it (named when the flush fails).
    std::vector<std::pair<QString, QString>> m_folders;
    QHash<QString, QStringList> m_hidden_names;
};

// `path` with symbolic links of its last part followed (relative targets
// taken from the link's folder); `path` itself when it is no link.
QString resolved_path(const QString& path);

// The failure for a given errno while writing `path`.
FileError os_failure(int os_error, const QString& path);
// What was written to replace `path` does not read back as it should.
FileError verification_failure(const QString& path, const QString& detail);

// The file name without its last extension; a name whose only dot leads it is
// its own stem.
QString stem_of(const QString& path);

// --- failure injection for tests ---------------------------------------------
// Production code never installs faults.

// The steps of a write, in order.
enum class Step {
    TempCreated,   // the temporary file exists, empty
    ContentWritten,
    TempFlushed,
    Verified,
    Renamed,       // the file is the new one
    FolderFlushed,
};
inline constexpr int STEP_COUNT = 6;

struct Faults {
    qint64 fail_write_after = -1; // the device fails (ENOSPC) once this many bytes are written
    qint64 drop_after = -1;       // bytes past this many are silently lost (a lying disk)
    int flush_error = 0;          // errno reported by flushing the temporary file
    int rename_error = 0;         // errno reported by the rename
    int folder_flush_error = 0;   // errno reported by flushing the folder after the rename
    // Called just before the rename is checked and done (a change to the file meanwhile).
    std::function<void()> before_rename;
    // The process is killed (SIGKILL) when the write reaches this step (a crash).
    std::optional<Step> crash_at;
};

class ScopedFaults {
public:
    explicit ScopedFaults(const Faults& faults);
    ~ScopedFaults();
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;
};

} // namespace safe_write
