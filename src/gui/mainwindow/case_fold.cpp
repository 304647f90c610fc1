// Width and case folding for comparisons, through ICU.
#include "gui/mainwindow/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

namespace {

// NFKC of a UTF-16 text; empty when ICU fails.
std::vector<UChar> compatibility_composed(const UChar* source, int32_t length)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    if (U_FAILURE(status)) {
        return {};
    }
    // A first pass with a generous buffer; ICU says how much it needs when that is short.
    std::vector<UChar> composed(static_cast<std::size_t>(length) * 3 + 16);
    int32_t written = unorm2_normalize(nfkc, source, length, composed.data(), static_cast<int32_t>(composed.size()),
                                       &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        composed.resize(static_cast<std::size_t>(written) + 1);
        written = unorm2_normalize(nfkc, source, length, composed.data(), static_cast<int32_t>(composed.size()),
                                   &status);
    }
    if (U_FAILURE(status)) {
        return {};
    }
    composed.resize(static_cast<std::size_t>(written));
    return composed;
}

} // namespace

QString fold_case(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    static_assert(sizeof(UChar) == sizeof(QChar));
    std::vector<UChar> composed
        = compatibility_composed(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    if (composed.empty()) {
        return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    }
    const auto length = static_cast<int32_t>(composed.size());
    // Full folding grows a text by at most three times.
    std::vector<UChar> folded(static_cast<std::size_t>(length) * 3 + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), composed.data(),
                                          length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        return QString(reinterpret_cast<const QChar*>(composed.data()), length).toCaseFolded();
    }
    return QString(reinterpret_cast<const QChar*>(folded.data()), written);
}
