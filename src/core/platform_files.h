#pragma once

// The operating system's file calls the safe write is made of: exclusive
// creation, locks, flushing, replacing a file, links and file identity. One
// implementation for POSIX (platform_files_posix.cpp), one for Windows
// (platform_files_windows.cpp). Failures are errno values on both: Windows
// errors are mapped to the errno of the same meaning.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace platform {

// A file this program holds open: a descriptor (POSIX) or a HANDLE (Windows).
// Closed when destroyed.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(qintptr native)
        : m_native(native)
    {
    }
    ~OpenFile() { close(); }
    OpenFile(OpenFile&& other) noexcept
        : m_native(other.m_native)
    {
        other.m_native = NONE;
    }
    OpenFile& operator=(OpenFile&& other) noexcept
    {
        if (this != &other) {
            close();
            m_native = other.m_native;
            other.m_native = NONE;
        }
        return *this;
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool is_open() const { return m_native != NONE; }
    qintptr native() const { return m_native; }
    void close();

    static constexpr qintptr NONE = -1;

private:
    qintptr m_native = NONE;
};

// What a path names, links followed.
struct FileStatus {
    quint64 device = 0; // the volume (serial number on Windows)
    quint64 inode = 0;  // the file on it (file index on Windows)
    qint64 size = 0;
    qint64 modified_ns = 0; // since 1970-01-01 00:00 UTC
    bool regular = false;   // a file, not a folder or a device
    bool read_only = false; // this user may not write it (or nobody may)
    quint32 mode = 0;       // permissions (POSIX) or attributes (Windows)
    quint32 owner = 0;      // user and group (POSIX only)
    quint32 group = 0;
};

// The status of what `path` names; the errno when there is none.
int file_status(const QString& path, FileStatus& status);

// The target of the link at `path` as the link gives it (relative ones from
// the link's folder); nothing when `path` is no link or cannot be read.
std::optional<QString> link_target(const QString& path);

// Whether `path` (not followed when a link) still names the file `file` is
// open on.
bool still_names(const OpenFile& file, const QString& path);

// --- temporary files --------------------------------------------------------
// A temporary file in use is locked: another instance can tell it from one a
// crash left.

// Creates `path` exclusively (never through a link at that name), on POSIX
// for this user alone, and locks it. The errno of the failure: EEXIST
// when the name is taken.
int create_locked(const QString& path, OpenFile& file);

enum class Abandoned { Removed, InUse, NotOurs };

// Removes the temporary file at `path` when it is ours (a regular file, not a
// link; on POSIX this user's) and nobody holds it: one a crash left.
Abandoned remove_if_abandoned(const QString& path);

// Removes the file `file` is open on when `path` still names it, and closes
// it.
void discard(OpenFile& file, const QString& path);

// Gives the temporary file the permissions of the file it replaces (`like`),
// or a new file's usual ones.
void set_permissions(const OpenFile& file, const std::optional<FileStatus>& like);

// Writes all of `data`; 0 or the errno.
int write_all(const OpenFile& file, const char* data, qint64 size);

// Flushes the file's content to disk; 0 or the errno.
int flush(const OpenFile& file);

// Flushes the content of all `files` (on one file system) to disk, in one
// pass where the system can; 0 or the first errno.
int flush_together(const std::vector<const OpenFile*>& files);

// Renames the temporary file `file` is open on (named `temp`) over `target`
// in one step; 0 or the errno.
int replace(const OpenFile& file, const QString& temp, const QString& target);

// Makes `link` a second name of the file `existing` (a hard link); 0 or the
// errno (EXDEV across file systems).
int hard_link(const QString& existing, const QString& link);

// Flushes the folder's entries (a rename) to disk; 0 or the errno. Where the
// file system keeps them by its own means (or, on Windows, the rename was
// written through) there is nothing to do.
int flush_folder(const QString& folder);

// --- the lock of a file being updated ---------------------------------------

// Opens `path` to lock it; not open when it cannot be read.
OpenFile open_for_lock(const QString& path);

// Waits for the file's update lock, held until the file is closed. Readers
// are not blocked. 0 or the errno.
int lock_for_update(const OpenFile& file);

// --- crashes ----------------------------------------------------------------

// Ends the process at once, as a crash or a kill would: nothing is cleaned
// up.
[[noreturn]] void kill_self();

} // namespace platform
