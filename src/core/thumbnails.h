#pragma once

#include <QPixmap>
#include <QString>

#include <optional>

// Pictures for desk cards: the first page of a PDF or the image itself,
// scaled to a fixed width and cached as PNG files in config::THUMBNAIL_DIR()
// under a key of the file's path, modification time and size, and the device
// pixel ratio when it is not 1. At a ratio r a picture holds r times the
// pixels each way and carries r as its device pixel ratio, so it shows at the
// same size, sharp. Needs a QGuiApplication.
namespace thumbnails {

inline constexpr int DEFAULT_WIDTH = 180;
inline constexpr int PLACEHOLDER_HEIGHT = 240;
// A page picture is at most this many times as high as it is wide; a taller
// page shows its top part.
inline constexpr int MAX_ASPECT = 4;

// The cached or freshly made picture, or a placeholder card; never throws for
// a problem with the document's file.
QPixmap create_thumbnail(const QString& file_path, int target_width = DEFAULT_WIDTH, qreal ratio = 1.0);

// Nothing when the file cannot be opened as a PDF.
std::optional<int> pdf_page_count(const QString& file_path);

QPixmap placeholder(const QString& message, int width = DEFAULT_WIDTH,
                    int height = PLACEHOLDER_HEIGHT, qreal ratio = 1.0);

// The card of a PDF that needs a password to open: a padlock over
// LOCKED_TEXT.
inline const QString LOCKED_TEXT = QStringLiteral("パスワード保護");
QPixmap locked_placeholder(int width = DEFAULT_WIDTH, int height = PLACEHOLDER_HEIGHT);

// Internal steps, exposed for tests.

// SHA-256 key of the path, modification time (ns) and size; the path alone
// when the file's status cannot be read. A ratio other than 1 is part of the
// key, so pictures for different screens never mix.
QString _cache_key(const QString& file_path, qreal ratio = 1.0);
// The cache file's path for this file now. Creates the cache folder if
// missing; throws std::runtime_error when it cannot be created.
QString _cache_path(const QString& file_path, qreal ratio = 1.0);
// The picture `target_width` pixels wide (device pixels); a placeholder
// instead is drawn for `ratio`.
QPixmap _pdf_thumbnail(const QString& file_path, int target_width, qreal ratio = 1.0);
QPixmap _image_thumbnail(const QString& file_path, int target_width, qreal ratio = 1.0);

} // namespace thumbnails
