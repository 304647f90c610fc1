// Number formatting for the windows.

#include "gui/widgets/format.h"

#include <array>
#include <cstdio>

// Divides the size by 1024 until it is below 1024 or the units run out, then formats it: 1536
// becomes 1.5 and gives "1.5 KB".
QString human_size(double size)
{
    static const std::array<const char*, 5> units = {"B", "KB", "MB", "GB", "TB"};
    for (std::size_t i = 0; i < units.size(); ++i) {
        const bool last = i + 1 == units.size();
        if (size < 1024 || last) {
            if (i == 0) {
                // Bytes are shown whole, any fraction cut off.
                return QStringLiteral("%1 B").arg(static_cast<qint64>(size));
            }
            // printf's rounding (QString::asprintf rounds halves differently).
            char text[64];
            std::snprintf(text, sizeof text, "%.1f %s", size, units[i]);
            return QString::fromLatin1(text);
        }
        size /= 1024;
    }
    return {};
}
