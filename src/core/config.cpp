/*
 * Builds the data paths as strings from the home folder on each call, with database, thumbnails
 * and versions all derived from DATA_DIR, and recognises supported files by extension alone.
 */
#include "core/config.h"

#include <QDir>
#include <QFileInfo>

namespace config {

QString DATA_DIR()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".quillfern_core"));
}

QString DB_PATH()
{
    return QDir(DATA_DIR()).filePath(QStringLiteral("quillfern.db"));
}

QString THUMBNAIL_DIR()
{
    return QDir(DATA_DIR()).filePath(QStringLiteral("thumbnails"));
}

QString VERSIONS_DIR()
{
    return QDir(DATA_DIR()).filePath(QStringLiteral("versions"));
}

QString file_extension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A result of -1 means no dot and 0 a leading one, so ".png" has no extension.
    if (dot <= 0) {
        return {};
    }
    return name.mid(dot).toLower();
}

bool is_supported_file(const QString& path)
{
    const QString ext = file_extension(path);
    return !ext.isEmpty() && SUPPORTED_EXTENSIONS.contains(ext);
}

} // namespace config
