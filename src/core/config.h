#pragma once

#include <QString>
#include <QStringList>
#include <array>

// Fixed configuration of the program. Folders are looked up at run time from
// the home folder, so tests can point HOME at a temporary folder.
namespace config {

inline constexpr const char* APP_NAME = "QuillFern Core";
inline constexpr const char* APP_VERSION = "0.10.1";

// ~/.quillfern_core
QString DATA_DIR();
// ~/.quillfern_core/quillfern.db
QString DB_PATH();
// ~/.quillfern_core/thumbnails
QString THUMBNAIL_DIR();
// ~/.quillfern_core/versions
QString VERSIONS_DIR();

// Lower-case extensions with their leading dot.
inline const QStringList SUPPORTED_EXTENSIONS = {".bmp", ".jpeg", ".jpg", ".pdf", ".png", ".webp"};

// The part of the file name from its last dot on, lower-cased; empty when the
// name has no dot or its only dot is the first character.
QString file_extension(const QString& path);
bool is_supported_file(const QString& path);

struct Preset {
    const char* label;
    const char* value;
};

inline constexpr std::array<Preset, 6> BACKGROUND_PRESETS = {{
    {"ベージュ", "beige"},
    {"ホワイト", "white"},
    {"グレー", "gray"},
    {"ダーク", "dark"},
    {"方眼", "grid"},
    {"コルク", "cork"},
}};

inline constexpr std::array<Preset, 7> COLOR_LABELS = {{
    {"なし", ""},
    {"赤", "#d64545"},
    {"橙", "#df7d2e"},
    {"黄", "#d4ae24"},
    {"緑", "#3f9b62"},
    {"青", "#3979c3"},
    {"紫", "#8355b8"},
}};

} // namespace config
