/*
 * Turns a path into a file's size and modification time, and a C++ type into a readable name. Each
 * function has one branch per system or C++ library, chosen when compiling, and both stat branches
 * end in the same nanosecond and byte units. Nothing is shared between calls, so they can come in
 * any order.
 */
#include "core/platform.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUILLFERN_HAVE_CXXABI 1
#endif

namespace platform {

std::optional<FileStamp> file_stamp(const QString& path)
{
    // The system calls stop at the first null character, so "a\0b" would report on the file "a".
    if (path.isEmpty() || path.contains(QChar(0))) {
        return std::nullopt;
    }
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.utf16()), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    // FILETIME counts 100 ns from 1601-01-01; 1970 is 11,644,473,600 s later.
    const long long ticks = (static_cast<long long>(data.ftLastWriteTime.dwHighDateTime) << 32)
        | data.ftLastWriteTime.dwLowDateTime;
    FileStamp stamp;
    // One second after the 1970 start leaves 10,000,000 ticks, and times 100 that is 1,000,000,000
    // ns.
    stamp.modified_ns = (ticks - 116444736000000000LL) * 100;
    stamp.size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return stamp;
#else
    struct stat status {};
    if (::stat(path.toUtf8().constData(), &status) != 0) {
        return std::nullopt;
    }
#ifdef __APPLE__
    const struct timespec& modified = status.st_mtimespec;
#else
    const struct timespec& modified = status.st_mtim;
#endif
    FileStamp stamp;
    stamp.modified_ns = static_cast<long long>(modified.tv_sec) * 1000000000LL + static_cast<long long>(modified.tv_nsec);
    stamp.size = static_cast<long long>(status.st_size);
    return stamp;
#endif
}

QString readable_type_name(const char* type_name)
{
    if (!type_name) {
        return QStringLiteral("unknown");
    }
#ifdef QUILLFERN_HAVE_CXXABI
    int status = 0;
    char* readable = abi::__cxa_demangle(type_name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : type_name);
    // The demangler allocates its result with malloc, so it is freed here once QString holds a
    // copy; a failed call leaves null, which free ignores.
    std::free(readable);
    return result;
#else
    // MSVC's names are readable already, with the kind in front.
    QString result = QString::fromUtf8(type_name);
    for (const char* kind : {"class ", "struct "}) {
        if (result.startsWith(QLatin1String(kind))) {
            result = result.mid(int(qstrlen(kind)));
        }
    }
    return result;
#endif
}

const std::type_info* current_exception_type()
{
#ifdef QUILLFERN_HAVE_CXXABI
    return abi::__cxa_current_exception_type();
#else
    return nullptr;
#endif
}

} // namespace platform
