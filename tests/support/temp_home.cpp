/*
 * Redirects four environment variables into a temporary folder and writes the saved values back on
 * destruction.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

TempHome::TempHome()
    : m_old_home(qgetenv("HOME"))
    , m_old_config(qgetenv("XDG_CONFIG_HOME"))
    , m_old_data(qgetenv("XDG_DATA_HOME"))
    , m_old_cache(qgetenv("XDG_CACHE_HOME"))
{
    const QByteArray root = m_dir.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
    // The XDG folders above are only named; Documents alone is created here.
    QDir(m_dir.path()).mkpath(QStringLiteral("Documents"));
}

TempHome::~TempHome()
{
    // This body runs before m_dir's destructor removes the folder.
    qputenv("HOME", m_old_home);
    qputenv("XDG_CONFIG_HOME", m_old_config);
    qputenv("XDG_DATA_HOME", m_old_data);
    qputenv("XDG_CACHE_HOME", m_old_cache);
}
