// The file calls of the safe write on POSIX systems: descriptors, flock(2)
// for both kinds of lock, fsync(2) for files and folders, rename(2).
#include "core/platform_files.h"

#ifndef _WIN32

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// NONE becomes -1, which system calls refuse with EBADF.
int fd_of(const OpenFile& file) { return int(file.native()); }

// Inode numbers are unique only within one device, so both must match.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

void OpenFile::close()
{
    if (m_native != NONE) {
        ::close(int(m_native));
        // Forgetting the number lets close() run again from the destructor without closing an
        // unrelated file that has since been given the same descriptor. Closing also releases the
        // flock taken through it.
        m_native = NONE;
    }
}

int file_status(const QString& path, FileStatus& status)
{
    const QByteArray name = encoded(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        return errno;
    }
#ifdef __APPLE__
    const struct timespec& modified = st.st_mtimespec;
#else
    const struct timespec& modified = st.st_mtim;
#endif
    status.device = quint64(st.st_dev);
    status.inode = quint64(st.st_ino);
    status.size = qint64(st.st_size);
    status.modified_ns = qint64(modified.tv_sec) * 1000000000LL + qint64(modified.tv_nsec);
    status.regular = S_ISREG(st.st_mode);
    // No write permission for us, or none for anyone (which would not stop
    // root).
    status.read_only =
        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK) != 0;
    status.mode = quint32(st.st_mode);
    status.owner = quint32(st.st_uid);
    status.group = quint32(st.st_gid);
    return 0;
}

std::optional<QString> link_target(const QString& path)
{
    const QByteArray name = encoded(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return std::nullopt;
    }
    // readlink cuts a long target silently and adds no terminator, so the buffer has one spare
    // byte: for a reported size of 10 it holds 11, and a result of 10 is complete while 11 may be
    // cut and is refused. A link whose size is reported as 0 gets room for 4096.
    QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size()) {
        return std::nullopt;
    }
    target.truncate(n);
    return QFile::decodeName(target);
}

bool still_names(const OpenFile& file, const QString& path)
{
    struct stat mine {};
    struct stat there {};
    // lstat looks at the name itself, so a link put at `path` does not match even when it points
    // to the open file.
    return ::fstat(fd_of(file), &mine) == 0 && ::lstat(encoded(path).constData(), &there) == 0
        && same_file(mine, there);
}

int create_locked(const QString& path, OpenFile& file)
{
    const QByteArray name = encoded(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before the cleanup calls, which may overwrite errno.
        const int err = errno;
        ::unlink(name.constData());
        ::close(fd);
        return err;
    }
    // The lock lives as long as this descriptor, so the caller must keep `file` open while the
    // temporary file is in use.
    file = OpenFile(fd);
    return 0;
}

Abandoned remove_if_abandoned(const QString& path)
{
    const QByteArray name = encoded(path);
    struct stat st {};
    const bool unsafe = ::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid();
    const int old = unsafe ? -1 : ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held {};
    // The name may have come to mean another file between lstat and open, so the opened file must
    // be the one that was examined.
    if (old < 0 || ::fstat(old, &held) != 0 || !same_file(st, held)) {
        if (old >= 0) {
            ::close(old);
        }
        return Abandoned::NotOurs;
    }
    // A lock that cannot be had at once counts as in use, and the file stays. Once gained, it is
    // held until after the unlink.
    if (::flock(old, LOCK_EX | LOCK_NB) != 0) {
        ::close(old);
        return Abandoned::InUse;
    }
    ::unlink(name.constData());
    ::close(old);
    return Abandoned::Removed;
}

void discard(OpenFile& file, const QString& path)
{
    // After a successful replace() the temporary name is gone, so this only closes the file and
    // leaves the renamed one in place.
    if (still_names(file, path)) {
        ::unlink(encoded(path).constData());
    }
    file.close();
}

void set_permissions(const OpenFile& file, const std::optional<FileStatus>& like)
{
    const int fd = fd_of(file);
    // The mask drops the file type from the mode: 0100644 becomes 0644.
    if (like) {
        ::fchmod(fd, mode_t(like->mode & 07777));
        // The owner too, where allowed.
        if (like->owner != ::geteuid() || like->group != ::getegid()) {
            // An ordinary user usually may not give files away; the file then keeps its present
            // owner.
            [[maybe_unused]] const int ignored = ::fchown(fd, uid_t(like->owner), gid_t(like->group));
        }
    } else {
        // The umask can only be read by setting it, so it is put back at once. With 022, a new
        // file gets 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
}

int write_all(const OpenFile& file, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        // write may take less than asked: if 4096 of 10000 bytes go through, the next round starts
        // at offset 4096 with 5904 left.
        const ssize_t n = ::write(fd_of(file), data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += n;
    }
    return 0;
}

int flush(const OpenFile& file) { return ::fsync(fd_of(file)) == 0 ? 0 : errno; }

int flush_together(const std::vector<const OpenFile*>& files)
{
    // front() below needs at least one file.
    if (files.empty()) {
        return 0;
    }
#ifdef __linux__
    // One flush of the file system writes every file's data and metadata
    // with one journal commit, where a flush per file commits once each; it
    // reports the files' write-back errors (Linux 5.8 on).
    return ::syncfs(fd_of(*files.front())) == 0 ? 0 : errno;
#else
    for (const OpenFile* file : files) {
        if (const int err = flush(*file); err != 0) {
            return err;
        }
    }
    return 0;
#endif
}

int replace(const OpenFile&, const QString& temp, const QString& target)
{
    // The descriptor is not needed here, and it stays open on the same file under its new name.
    // Both paths must be on one file system, or rename fails with EXDEV.
    return ::rename(encoded(temp).constData(), encoded(target).constData()) == 0 ? 0 : errno;
}

int hard_link(const QString& existing, const QString& link)
{
    return ::link(encoded(existing).constData(), encoded(link).constData()) == 0 ? 0 : errno;
}

int flush_folder(const QString& folder)
{
    const int dir = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return errno;
    }
    int err = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    // A file system that cannot flush a folder keeps its entries by its own
    // means.
    if (err == EINVAL || err == ENOTSUP) {
        err = 0;
    }
    return err;
}

OpenFile open_for_lock(const QString& path)
{
    // A failed open gives -1, the same value as NONE, so is_open() is false.
    return OpenFile(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC));
}

int lock_for_update(const OpenFile& file)
{
    int locked;
    do {
        // Without LOCK_NB this blocks until the holder closes its file; a signal that interrupts
        // the wait only starts it again. The lock is advisory, so it holds back only those who
        // also call flock.
        locked = ::flock(fd_of(file), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

void kill_self()
{
    // SIGKILL cannot be caught, so no handlers or destructors run.
    std::raise(SIGKILL);
    std::abort();
}

} // namespace platform

#endif
