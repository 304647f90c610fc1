#include "gui/mainwindow/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

QString fold_case(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    static_assert(sizeof(UChar) == sizeof(QChar));
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    // Full folding grows a text by at most three times.
    std::vector<UChar> folded(static_cast<std::size_t>(length) * 3 + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), source, length,
                                          U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        return text.toCaseFolded();
    }
    return QString(reinterpret_cast<const QChar*>(folded.data()), written);
}
