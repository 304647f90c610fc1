// The file calls of the safe write on Windows: HANDLEs from CreateFileW. A
// temporary file in use is held open without write sharing, which is its
// lock; the update lock is LockFileEx on a byte far past the end, so readers
// are not blocked; the rename replaces the file with POSIX semantics (the file
// may be open elsewhere, as our update lock holds it), or MoveFileExW written
// through where the file system cannot.
//
// The temporary file's own handle has no DELETE access: readers that do not
// share deleting (the C library's, Qt's) could not open it to verify it.
// Renaming and removing it take a second handle, checked to be the same file.
#include "core/platform_files.h"

#ifdef _WIN32

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace platform {

namespace {

// FileRenameInfoEx of FILE_INFO_BY_HANDLE_CLASS (Windows 10 1709), which
// MinGW's headers declare only for some _WIN32_WINNT values.
constexpr auto FILE_RENAME_INFO_EX = FILE_INFO_BY_HANDLE_CLASS(22);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

// ERROR_DISK_QUOTA_EXCEEDED, missing from MinGW's headers.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

HANDLE handle_of(const OpenFile& file) { return reinterpret_cast<HANDLE>(file.native()); }

OpenFile adopt(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? OpenFile() : OpenFile(reinterpret_cast<qintptr>(handle));
}

// The errno of the same meaning as a Windows error.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case DISK_QUOTA_EXCEEDED:
        return ENOSPC;
    // Open elsewhere without sharing, or locked: the file is in use.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return ETXTBSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return ENOTSUP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

int last_errno() { return errno_of(GetLastError()); }

qint64 combined(DWORD high, DWORD low) { return qint64((quint64(high) << 32) | low); }

// Opens what `path` names only to read its status; `flags` says whether a
// link is followed.
HANDLE open_to_inspect(const QString& path, DWORD flags)
{
    return CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

// What `path` (a link itself, not followed) names, as `info`.
bool information_of_name(const QString& path, BY_HANDLE_FILE_INFORMATION& info)
{
    const HANDLE there = open_to_inspect(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (there == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = GetFileInformationByHandle(there, &info);
    CloseHandle(there);
    return ok;
}

// Marks the file `handle` is open on (with DELETE access) for deletion when
// it is closed.
bool delete_on_close(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// A handle with DELETE access to the file `file` is open on, by its name
// `path` (not followed when a link); invalid when `path` names another file
// by now.
HANDLE reopen_to_delete(const OpenFile& file, const QString& path)
{
    const HANDLE handle = CreateFileW(native(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION there{};
    if (!GetFileInformationByHandle(handle_of(file), &mine) || !GetFileInformationByHandle(handle, &there)
        || !same_file(mine, there)) {
        CloseHandle(handle);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// `path` without the "\\?\" that GetFinalPathNameByHandleW puts in front,
// with Qt's separators.
QString from_final_path(std::wstring path)
{
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
    }
    return QDir::fromNativeSeparators(QString::fromStdWString(path));
}

} // namespace

void OpenFile::close()
{
    if (m_native != NONE) {
        CloseHandle(reinterpret_cast<HANDLE>(m_native));
        m_native = NONE;
    }
}

int file_status(const QString& path, FileStatus& status)
{
    const HANDLE file = open_to_inspect(path, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return last_errno();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info);
    const DWORD type = GetFileType(file);
    const int err = ok ? 0 : last_errno();
    CloseHandle(file);
    if (!ok) {
        return err;
    }
    // FILETIME counts 100 ns from 1601-01-01; 1970 is 11,644,473,600 s later.
    const qint64 ticks = combined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    status.device = info.dwVolumeSerialNumber;
    status.inode = quint64(combined(info.nFileIndexHigh, info.nFileIndexLow));
    status.size = combined(info.nFileSizeHigh, info.nFileSizeLow);
    status.modified_ns = (ticks - 116444736000000000LL) * 100;
    status.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && type == FILE_TYPE_DISK;
    status.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.mode = info.dwFileAttributes;
    return 0;
}

std::optional<QString> link_target(const QString& path)
{
    const DWORD attributes = GetFileAttributesW(native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return std::nullopt;
    }
    // The file the link leads to, every link on the way followed.
    const HANDLE file = open_to_inspect(path, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, final_path.data(), DWORD(final_path.size()), FILE_NAME_NORMALIZED);
    if (n >= final_path.size()) {
        final_path.resize(n);
        n = GetFinalPathNameByHandleW(file, final_path.data(), DWORD(final_path.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (n == 0 || n >= final_path.size()) {
        return std::nullopt;
    }
    final_path.resize(n);
    const QString target = from_final_path(final_path);
    // A reparse point that is no link (a cloud file, a deduplicated one)
    // leads to itself.
    if (QDir::cleanPath(target).compare(QDir::cleanPath(QDir(path).absolutePath()), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return target;
}

bool still_names(const OpenFile& file, const QString& path)
{
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION there{};
    return GetFileInformationByHandle(handle_of(file), &mine) && information_of_name(path, there)
        && same_file(mine, there);
}

int create_locked(const QString& path, OpenFile& file)
{
    // Shared for reading (the verifier reads it back by name) and for
    // deleting (the rename), never for writing: while it is open, nobody
    // can open it exclusively, which is how another instance tells it is in
    // use.
    const HANDLE handle =
        CreateFileW(native(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_errno();
    }
    file = adopt(handle);
    return 0;
}

Abandoned remove_if_abandoned(const QString& path)
{
    const DWORD attributes = GetFileAttributesW(native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES
        || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return Abandoned::NotOurs;
    }
    // Opened with no sharing at all: refused while a writer holds it.
    const HANDLE old = CreateFileW(native(path).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? Abandoned::InUse : Abandoned::NotOurs;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(old, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(old);
        return Abandoned::NotOurs;
    }
    delete_on_close(old);
    CloseHandle(old);
    return Abandoned::Removed;
}

void discard(OpenFile& file, const QString& path)
{
    if (file.is_open()) {
        if (const HANDLE mine = reopen_to_delete(file, path); mine != INVALID_HANDLE_VALUE) {
            delete_on_close(mine);
            CloseHandle(mine);
        }
    }
    file.close();
}

void set_permissions(const OpenFile& file, const std::optional<FileStatus>& like)
{
    // The attributes a replacement keeps; a read-only file is never replaced.
    constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
        | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic)) {
        return;
    }
    const DWORD attributes = like ? DWORD(like->mode) & KEPT : 0;
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle_of(file), FileBasicInfo, &basic, sizeof basic);
}

int write_all(const OpenFile& file, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const DWORD chunk = DWORD(std::min<qint64>(size - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(handle_of(file), data + done, chunk, &written, nullptr)) {
            return last_errno();
        }
        if (written == 0) {
            return EIO;
        }
        done += written;
    }
    return 0;
}

int flush(const OpenFile& file) { return FlushFileBuffers(handle_of(file)) ? 0 : last_errno(); }

int flush_together(const std::vector<const OpenFile*>& files)
{
    for (const OpenFile* file : files) {
        if (const int err = flush(*file); err != 0) {
            return err;
        }
    }
    return 0;
}

int replace(const OpenFile& file, const QString& temp, const QString& target)
{
    const std::wstring to = native(QDir(target).absolutePath());
    const DWORD name_bytes = DWORD(to.size() * sizeof(wchar_t));
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = name_bytes;
    std::memcpy(info->FileName, to.c_str(), name_bytes + sizeof(wchar_t));
    const HANDLE mine = reopen_to_delete(file, temp);
    if (mine == INVALID_HANDLE_VALUE) {
        return last_errno();
    }
    const bool renamed = SetFileInformationByHandle(mine, FILE_RENAME_INFO_EX, info, DWORD(buffer.size()));
    const DWORD error = renamed ? ERROR_SUCCESS : GetLastError();
    CloseHandle(mine);
    if (renamed) {
        return 0;
    }
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
        return errno_of(error);
    }
    // Before Windows 10 1709, or a file system without POSIX semantics (FAT).
    return MoveFileExW(native(temp).c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        ? 0
        : last_errno();
}

int hard_link(const QString& existing, const QString& link)
{
    return CreateHardLinkW(native(link).c_str(), native(existing).c_str(), nullptr) ? 0 : last_errno();
}

int flush_folder(const QString&)
{
    // NTFS logs the rename in its journal; nothing flushes a folder.
    return 0;
}

OpenFile open_for_lock(const QString& path)
{
    return adopt(CreateFileW(native(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
}

int lock_for_update(const OpenFile& file)
{
    // One byte at 2^63 - 2^32: past the end of any file, so reading and
    // mapping the file are not blocked.
    OVERLAPPED where{};
    where.Offset = 0;
    where.OffsetHigh = 0x7FFFFFFF;
    return LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) ? 0 : last_errno();
}

void kill_self()
{
    TerminateProcess(GetCurrentProcess(), 9);
    std::abort();
}

} // namespace platform

#endif
