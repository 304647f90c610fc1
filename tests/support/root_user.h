#pragma once

// Header only. Whether the tests run as root, whom file permissions do not
// stop (there is no such user on Windows).

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

inline bool running_as_root()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}
