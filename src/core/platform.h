#pragma once

// The one place that calls the operating system directly (POSIX or Windows):
// everything else goes through Qt, the C++ library or these functions.

#include <QString>

#include <optional>
#include <typeinfo>

namespace platform {

struct FileStamp {
    long long modified_ns = 0; // modification time, whole nanoseconds since 1970-01-01 00:00 UTC
    long long size = 0;        // bytes
};

// The status of the file at `path` (links followed); nothing when it cannot
// be read.
std::optional<FileStamp> file_stamp(const QString& path);

// A type's name as written in the source ("std::runtime_error"), from the
// name std::type_info gives.
QString readable_type_name(const char* type_name);

// The type of the exception being handled in a catch (...) block; nothing
// where the C++ library cannot tell.
const std::type_info* current_exception_type();

} // namespace platform
