// Width and case folding for comparisons, through ICU.
#include "core/text_fold.h"

#include <QList>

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

namespace {

// Scripts written without spaces between words.
bool unspaced(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)
        || (c >= 0x20000 && c <= 0x3FFFF);
}

bool is_space(char32_t c) { return QChar::isSpace(c); }

// Katakana as the hiragana of the same sound; the rest as it is.
char32_t kana_folded(char32_t c)
{
    if ((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE) {
        return c - 0x60;
    }
    return c;
}

// fold_case of one character, with the common scripts done without ICU.
QString fold_one(char32_t c)
{
    if (c < 0x80) {
        return QString(QChar(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30F6) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0x3400 && c <= 0x4DBF)) {
        const char32_t k = kana_folded(c);
        return QString::fromUcs4(&k, 1);
    }
    const QString folded = fold_case(QString::fromUcs4(&c, 1));
    QString out;
    for (const uint f : folded.toUcs4()) {
        const char32_t k = kana_folded(f);
        out += QString::fromUcs4(&k, 1);
    }
    return out;
}

} // namespace

SearchText fold_for_search(const QString& text)
{
    SearchText out;
    out.text.reserve(text.size());
    out.source.reserve(size_t(text.size()));
    // A run of white space waiting for the character after it.
    int space_begin = -1;
    bool only_breaks = true;
    char32_t last = 0; // the last character written, before folding
    int i = 0;
    while (i < text.size()) {
        const int begin = i;
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        ++i;
        if (is_space(c)) {
            if (space_begin < 0) {
                space_begin = begin;
                only_breaks = true;
            }
            only_breaks = only_breaks && (c == '\n' || c == '\r');
            continue;
        }
        if (space_begin >= 0) {
            if (!out.text.isEmpty() && !(only_breaks && unspaced(last) && unspaced(c))) {
                out.text += QLatin1Char(' ');
                out.source.emplace_back(space_begin, begin);
            }
            space_begin = -1;
        }
        const QString folded = fold_one(c);
        // A voiced sound mark left alone by folding one character at a time
        // ("ｶﾞ") joins the character before it.
        if (folded.size() == 1 && (folded[0] == QChar(0x3099) || folded[0] == QChar(0x309A)) && !out.text.isEmpty()) {
            const QString joined = (out.text.back() + folded).normalized(QString::NormalizationForm_C);
            if (joined.size() == 1) {
                out.text.back() = joined[0];
                out.source.back().second = i;
                continue;
            }
        }
        for (const QChar unit : folded) {
            out.text += unit;
            out.source.emplace_back(begin, i);
        }
        last = c;
    }
    return out;
}

QString fold_query(const QString& query) { return fold_for_search(query).text; }

std::vector<std::pair<int, int>> SearchText::find_all(const QString& folded_query) const
{
    std::vector<std::pair<int, int>> found;
    if (folded_query.isEmpty()) {
        return found;
    }
    qsizetype at = 0;
    while ((at = text.indexOf(folded_query, at)) >= 0) {
        const qsizetype end = at + folded_query.size();
        found.emplace_back(source[size_t(at)].first, source[size_t(end - 1)].second);
        at = end;
    }
    return found;
}
