/*
 * Stamps headings and page numbers onto PDF pages as FreeText annotations and keeps the settings
 * as base64-coded JSON on one marked line of the document's Keywords. Settings are first completed
 * by merge_settings; _apply_settings_to_document then goes through the pages in order, takes away
 * earlier stamps, adds new ones and finally writes the settings line. A stamp is recognised later
 * only by the prefix of its subject, so drawing and deleting must agree on ANNOT_PREFIX. The
 * functions that change a file take the update lock before opening it and save as their last step,
 * while load_settings only reads.
 */
#include "core/heading_page_number_pdf.h"

#include "core/json_format.h"
#include "core/pdf_engine.h"
#include "core/safe_write.h"
#include "core/text_appearance.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace heading_page_number_pdf {

using Json = nlohmann::ordered_json;

namespace {

// The result refers into `record` or to one shared null, never to a copy, so it is good only while
// `record` lives unchanged. A missing key and a record that is no object look the same to the
// caller.
const Json& member_or_null(const Json& record, const char* key)
{
    static const Json null_value;
    if (!record.is_object()) {
        return null_value;
    }
    const auto it = record.find(key);
    return it == record.end() ? null_value : *it;
}

// Truth of a stored value: false, 0, "", null, [] and {} are false.
bool truthy(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<long long>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<unsigned long long>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    default:
        return false;
    }
}

// The default range covers the whole document; a page count of 0 still gives the range 1 to 1.
Json base_section(int page_count)
{
    Json section = Json::object();
    section["enabled"] = false;
    section["alignment"] = "center";
    section["target"] = "all";
    section["range_start"] = 1;
    section["range_end"] = std::max(1, page_count);
    section["font_size"] = 10;
    section["color"] = "#222222";
    section["side_margin_mm"] = 15.0;
    section["vertical_margin_mm"] = 8.0;
    return section;
}

// The same set Python's str.strip() removes. It includes the separators 0x1C to 0x1F, which
// QChar::isSpace() does not count, so QString::trimmed() is no substitute.
bool is_python_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The breaks Python's str.splitlines() knows. Each of them is also in is_python_space, so _strip
// takes away line breaks at both ends as well.
bool is_line_break(QChar c)
{
    const ushort u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x1C || u == 0x1D
        || u == 0x1E || u == 0x85 || u == 0x2028 || u == 0x2029;
}

int hex_digit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// Decimal text of `number` zero-filled to `width`; a minus sign counts toward
// the width.
QString zero_filled(long long number, qsizetype width)
{
    const bool negative = number < 0;
    // Negating in unsigned arithmetic keeps the smallest long long from overflowing.
    const unsigned long long magnitude = negative
        ? 0ULL - static_cast<unsigned long long>(number)
        : static_cast<unsigned long long>(number);
    const QString digits = QString::number(magnitude);
    // For -5 and width 3 the fill is 3 - 1 - 1 = 1, giving "-05". A number longer than the width
    // makes the fill negative and is written in full: 12 with width 1 stays "12".
    const qsizetype fill = width - digits.size() - (negative ? 1 : 0);
    QString out;
    if (negative) {
        out += QLatin1Char('-');
    }
    if (fill > 0) {
        out += QString(fill, QLatin1Char('0'));
    }
    out += digits;
    return out;
}

} // namespace

void _add_freetext(PdfPage& page, const QString& text, const Json& section, const char* section_name,
                  const QString& position, int n, text_appearance::AppearanceWriter* writer)
{
    const Box box = _annotation_rect(page.rect().size(), section, position);
    const Rgb rgb = _rgb(json_format::text_value(section, "color", QStringLiteral("#222222")));
    const QColor color = QColor::fromRgbF(float(rgb.r), float(rgb.g), float(rgb.b));
    // The floor of 6 is the same as in _annotation_rect, so the box is sized for text at least
    // this large. A fraction is cut off here but not there: 10.7 is drawn at 10 in a box reckoned
    // for 10.7.
    const int font_size = std::max(6, json_format::int_value(section, "font_size", 10));
    const QString alignment = json_format::text_value(section, "alignment", QStringLiteral("center"));
    const Quadding quadding = _alignment_for_page(alignment, n);

    PdfAnnotation annotation = page.create_annotation(PdfAnnotType::FreeText);
    annotation.set_rect(QRectF(QPointF(box.x0, box.y0), QPointF(box.x1, box.y1)));
    annotation.set_contents(text);
    annotation.set_default_appearance(QLatin1String(FONT_NAME), font_size, color);
    annotation.set_border_width(0);
    annotation.set_color(std::nullopt);
    annotation.set_quadding(int(quadding));
    annotation.set_title(QLatin1String(ANNOT_TITLE));
    // The subject, such as the prefix followed by "top", is what _is_generated_annotation looks
    // for; without it a later run could not take this stamp away.
    annotation.set_subject(QLatin1String(ANNOT_PREFIX) + QLatin1String(section_name));

    text_appearance::AppearanceWriter own;
    text_appearance::AppearanceWriter& drawing = writer ? *writer : own;
    // When the writer cannot draw, the annotation is left to update() and the properties set
    // above. Nothing was drawn with `own` in that case, so it needs no finish().
    if (!drawing.can_draw()) {
        annotation.update();
        return;
    }
    // One line, centred in the box's height, made smaller where it would
    // not fit between the margins.
    text_appearance::TextStyle style;
    style.font_size = font_size;
    style.color = color;
    // The cast needs Align to number left, centre and right just as Quadding does: 0, 1 and 2.
    style.align = static_cast<text_appearance::Align>(int(quadding));
    style.center_vertically = true;
    style.wrap = false;
    style.padding = QMarginsF(TEXT_INSET, 0, TEXT_INSET, 0);
    drawing.draw(page, annotation, text, style);
    // A writer passed in is shared by many pages and is finished by the caller after its last use;
    // only the local one ends here.
    if (!writer) {
        own.finish();
    }
}

// All three sections start disabled, so applying the defaults removes earlier stamps and adds
// none. The order in which keys are set here is the order they are stored in, because the JSON
// type keeps insertion order.
HeadingPageNumberSettings default_settings(int page_count)
{
    Json top = base_section(page_count);
    top["text"] = "";
    Json bottom = base_section(page_count);
    bottom["text"] = "";
    Json page = base_section(page_count);
    page["format"] = "#";
    page["position"] = "bottom";
    page["start_number"] = 1;

    HeadingPageNumberSettings settings = Json::object();
    settings["top"] = std::move(top);
    settings["bottom"] = std::move(bottom);
    settings["page"] = std::move(page);
    return settings;
}

// Given keys are laid over the defaults one at a time, so a partial section keeps the remaining
// defaults and unknown keys inside a section survive. Top-level names outside SECTION_NAMES are
// dropped. Apart from the page range, values are copied unchecked; one of the wrong type is dealt
// with later, when its reader uses a fallback.
HeadingPageNumberSettings merge_settings(const Json& settings, int page_count)
{
    HeadingPageNumberSettings merged = default_settings(page_count);
    if (!settings.is_object()) {
        return merged;
    }
    for (const char* name : SECTION_NAMES) {
        const Json& given = member_or_null(settings, name);
        if (!given.is_object()) {
            continue;
        }
        Json& section = merged[name];
        for (auto it = given.begin(); it != given.end(); ++it) {
            section[it.key()] = it.value();
        }
    }
    for (const char* name : SECTION_NAMES) {
        Json& section = merged[name];
        // A value that is no whole number keeps the default.
        const int start = std::max(1, json_format::int_value(section, "range_start", 1));
        // The end is never below the start: 5 and 2 become the range 5 to 5. It is not cut to the
        // page count, since pages past the last one are simply never asked about. A fractional
        // value is cut, so 2.7 counts as 2.
        const int end = std::max(start, json_format::int_value(section, "range_end", std::max(1, page_count)));
        section["range_start"] = start;
        section["range_end"] = end;
    }
    return merged;
}

HeadingPageNumberSettings merge_settings(const std::optional<Json>& settings, int page_count)
{
    return settings ? merge_settings(*settings, page_count) : default_settings(page_count);
}

// The length of each "#" run is the least number of digits: "## / {pages}" with number 7 of 120
// pages gives "07 / 120". An empty format counts as "#".
QString format_page_number(const QString& format_string, long long number, long long total_pages)
{
    const QString format = format_string.isEmpty() ? QStringLiteral("#") : format_string;
    QString out;
    out.reserve(format.size() + 8);
    qsizetype i = 0;
    while (i < format.size()) {
        if (format.at(i) != QLatin1Char('#')) {
            out += format.at(i);
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i < format.size() && format.at(i) == QLatin1Char('#')) {
            ++run;
            ++i;
        }
        out += zero_filled(number, run);
    }
    // This can follow the number step because "{pages}" holds no "#", and the digits put in above
    // cannot form the token.
    out.replace(QStringLiteral("{pages}"), QString::number(total_pages));
    return out;
}

QString _temp_path(const QString& pdf_path)
{
    return QFileInfo(pdf_path).dir().filePath(QLatin1Char('.') + safe_write::stem_of(pdf_path)
                                              + QLatin1String(TEMP_SUFFIX));
}

// A carriage return with a line feed counts as one break, and a break at the very end adds no
// empty line: "a\r\nb\n" gives "a" and "b". Empty text gives an empty list.
QStringList _split_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (!is_line_break(c)) {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        ++i;
        start = i;
    }
    if (start < text.size()) {
        lines.append(text.mid(start));
    }
    return lines;
}

// `text` without white space at both ends; a line that would begin with the
// marker only once its indentation is gone keeps its indentation, so a user's
// line never turns into a settings line. Works on UTF-16 units: every white
// space character is in the basic plane.
QString _strip(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_python_space(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && is_python_space(text.at(end - 1).unicode())) {
        --end;
    }
    // Here `begin` may have passed spaces in front of the marker. Going back to the start of that
    // line restores them, so "\n  " before the marker becomes "  ", and the line still fails the
    // startsWith test that finds settings lines.
    if (QStringView(text).mid(begin).startsWith(QLatin1String(METADATA_MARKER))) {
        while (begin > 0 && !is_line_break(text.at(begin - 1))) {
            --begin;
        }
    }
    return text.mid(begin, end - begin);
}

// Base64 keeps the value on one line of plain ASCII, even when a heading holds line breaks or
// Japanese text, so _split_lines cannot cut it apart.
QString _encode_settings(const Json& settings)
{
    const QByteArray compact = QByteArray::fromStdString(json_format::to_compact_text(settings));
    return QString::fromLatin1(compact.toBase64(QByteArray::Base64UrlEncoding));
}

// Every kind of damage gives nullopt, which callers treat like a document without stored settings.
std::optional<Json> _decode_settings(const QString& payload)
{
    // The narrowing to char further down relies on this check; without it a wide character could
    // turn into a letter of the alphabet.
    for (const QChar c : payload) {
        if (c.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    // Both alphabets are read and other characters skipped. Fill characters
    // end the data once they complete a group of four; data that ends inside
    // a group is refused.
    QByteArray data;
    data.reserve(payload.size());
    int group = 0;
    int fill = 0;
    bool filled = false;
    for (const QChar qc : payload) {
        char c = static_cast<char>(qc.unicode());
        if (c == '=') {
            // `group` is the number of characters read in the current group of four. After "QQ" it
            // is 2, so the first "=" reaches 3 and the second reaches 4 and ends the data. Fill
            // before the second character of a group is skipped without being counted.
            if (group >= 2 && group + ++fill >= 4) {
                filled = true;
                break;
            }
            continue;
        }
        // Qt's decoder takes one alphabet at a time and is told below to stop at errors, so the
        // standard characters are turned into the URL-safe ones first.
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!alphabet) {
            continue;
        }
        data.append(c);
        // A further data character voids the fill seen so far, so only an unbroken count can
        // complete the group.
        fill = 0;
        group = (group + 1) % 4;
    }
    // "QQ" alone stops here with group 2, while "QQ==" passes. The fill itself is not copied to
    // `data`, as Qt decodes without it.
    if (!filled && group != 0) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        data, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    std::optional<Json> value = json_format::try_parse(decoded.decoded.toStdString());
    // merge_settings works on a record of sections, so an array or a bare number counts as damage
    // too.
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

// Drops every marked line, not just the first. The other lines are rejoined with plain line feeds,
// whatever breaks stood between them before.
QString _strip_metadata_marker(const QString& keywords)
{
    QStringList kept;
    for (const QString& line : _split_lines(keywords)) {
        if (!line.startsWith(QLatin1String(METADATA_MARKER))) {
            kept.append(line);
        }
    }
    return _strip(kept.join(QLatin1Char('\n')));
}

// The first marked line decides: if it cannot be decoded, later ones are not tried.
std::optional<Json> _read_settings_from_keywords(const QString& keywords)
{
    for (const QString& line : _split_lines(keywords)) {
        if (line.startsWith(QLatin1String(METADATA_MARKER))) {
            return _decode_settings(line.mid(qsizetype(std::strlen(METADATA_MARKER))));
        }
    }
    return std::nullopt;
}

// Old settings lines go first, so the result holds exactly one, at the end. With no other keywords
// the joining line feed would lead the text; the outer _strip removes it.
QString _keywords_with_settings(const QString& keywords, const std::optional<Json>& settings)
{
    const QString rest = _strip_metadata_marker(keywords);
    if (!settings) {
        return rest;
    }
    return _strip(rest + QLatin1Char('\n') + QLatin1String(METADATA_MARKER)
                  + _encode_settings(*settings));
}

// `n` counts from 1. A target that is not known here matches every page, and a range without a
// readable end covers its start page alone.
bool _page_matches(int n, const Json& section)
{
    const QString target = json_format::text_value(section, "target", QStringLiteral("all"));
    if (target == QLatin1String("odd")) {
        return n % 2 != 0;
    }
    if (target == QLatin1String("even")) {
        return n % 2 == 0;
    }
    if (target == QLatin1String("range")) {
        const int start = json_format::int_value(section, "range_start", 1);
        const int end = json_format::int_value(section, "range_end", start);
        return start <= n && n <= end;
    }
    return true;
}

// The two mixed values swap sides for facing pages: "odd_left_even_right" puts page 3 left and
// page 4 right. An unknown name is centred.
Quadding _alignment_for_page(const QString& alignment, int n)
{
    const bool odd = n % 2 != 0;
    if (alignment == QLatin1String("left")) {
        return Quadding::Left;
    }
    if (alignment == QLatin1String("right")) {
        return Quadding::Right;
    }
    if (alignment == QLatin1String("odd_left_even_right")) {
        return odd ? Quadding::Left : Quadding::Right;
    }
    if (alignment == QLatin1String("odd_right_even_left")) {
        return odd ? Quadding::Right : Quadding::Left;
    }
    return Quadding::Center;
}

Rgb _rgb(const QString& color)
{
    QString hex = color.isEmpty() ? QStringLiteral("#222222") : color;
    qsizetype lead = 0;
    while (lead < hex.size() && hex.at(lead) == QLatin1Char('#')) {
        ++lead;
    }
    hex = hex.mid(lead);
    // Counts code points, while the loop below indexes UTF-16 units. Six code points take at least
    // six units, so index 5 is in range. Short forms such as "#abc" become the default colour.
    if (hex.toUcs4().size() != 6) {
        hex = QStringLiteral("222222");
    }
    double parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(hex.at(2 * i));
        const int lo = hex_digit(hex.at(2 * i + 1));
        if (hi < 0 || lo < 0) {
            // One bad digit discards the whole colour for a rounded form of the default, 0x22 /
            // 255 = 0.133.
            return Rgb{0.133, 0.133, 0.133};
        }
        // "1E" gives 1 * 16 + 14 = 30, and 30 / 255 is about 0.118.
        parts[i] = (hi * 16 + lo) / 255.0;
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

Box _annotation_rect(const QSizeF& page_size, const Json& section, const QString& position)
{
    const double w = page_size.width();
    const double h = page_size.height();
    const double side = json_format::real_value(section, "side_margin_mm", 15.0) * MM_TO_PT;
    const double vertical = json_format::real_value(section, "vertical_margin_mm", 8.0) * MM_TO_PT;
    const double size = std::max(6.0, json_format::real_value(section, "font_size", 10.0));
    // Size 10 needs 21 points and gets the minimum of 24; size 20 gets 42.
    const double height = std::max(2.1 * size, 24.0);

    Box box;
    box.x0 = std::max(0.0, side);
    // The box stays at least 20 points wide, even when the side margins leave less room than that.
    box.x1 = std::max(box.x0 + 20.0, w - side);
    if (position == QLatin1String("top")) {
        box.y0 = std::max(0.0, vertical);
        box.y1 = std::min(h, box.y0 + height);
    } else {
        // Any position but "top" counts as bottom. On a page 842 points high with a margin of 20
        // and a height of 24, the box runs from 798 to 822; at the top it would run from 20 to 44.
        box.y1 = std::min(h, h - vertical);
        box.y0 = std::max(0.0, box.y1 - height);
    }
    return box;
}

bool _is_generated_annotation(const QString& subject)
{
    return subject.startsWith(QLatin1String(ANNOT_PREFIX));
}

std::optional<Json> _read_settings_from_metadata(PdfDocument& document)
{
    return _read_settings_from_keywords(document.keywords());
}

// Without settings only the marked line goes; the user's own keywords stay.
void _write_settings_to_metadata(PdfDocument& document, const std::optional<Json>& settings)
{
    document.set_keywords(_keywords_with_settings(document.keywords(), settings));
}

// The stamps are gathered first and deleted after the loop, so the list being walked is not
// changed under it. No PdfEngineError from deleting reaches the caller: a stamp that cannot go
// keeps its subject and is tried again on the next run.
void _delete_generated_annotations(PdfPage& page)
{
    std::vector<PdfAnnotation> generated;
    for (PdfAnnotation& annotation : page.annotations()) {
        try {
            if (_is_generated_annotation(annotation.subject())) {
                generated.push_back(std::move(annotation));
            }
        } catch (const PdfEngineError&) {
            // Not loadable as an annotation: not ours to touch.
        }
    }
    try {
        page.delete_annotations(generated);
    } catch (const PdfEngineError&) {
        // One at a time then, leaving those that cannot go.
        for (const PdfAnnotation& annotation : generated) {
            try {
                page.delete_annotation(annotation);
            } catch (const PdfEngineError&) {
                continue;
            }
        }
    }
}

void _delete_generated_annotations(PdfDocument& document)
{
    const PdfPageLookups lookups(document);
    for (const int index : document.annotated_pages()) {
        PdfPage page = document.page(index);
        _delete_generated_annotations(page);
    }
}

void _apply_settings_to_document(PdfDocument& document, const HeadingPageNumberSettings& settings)
{
    // Each page is loaded once, when it has annotations (earlier headings to
    // take away) or gets a heading or a number.
    const PdfPageLookups lookups(document);
    const std::vector<int> annotated = document.annotated_pages();
    // This cursor moves along with the page loop, which needs annotated_pages() to give zero-based
    // indexes in ascending order; one out of order would never be reached and its old stamps would
    // stay.
    auto next_annotated = annotated.begin();
    text_appearance::AppearanceWriter writer;
    const Json& numbers = member_or_null(settings, "page");
    const long long total = document.page_count();
    long long counter = json_format::int_value(numbers, "start_number", 1);
    for (int index = 0; index < total; ++index) {
        const int n = index + 1;
        std::optional<PdfPage> page;
        if (next_annotated != annotated.end() && *next_annotated == index) {
            ++next_annotated;
            page = document.page(index);
            // Must come before the new stamps are added, because those carry the same prefix and
            // would be deleted with the old ones.
            _delete_generated_annotations(*page);
        }
        // Loads the page at its first use, so a page with neither annotations nor stamps is never
        // loaded.
        const auto loaded = [&]() -> PdfPage& {
            if (!page) {
                page = document.page(index);
            }
            return *page;
        };
        for (const char* name : {"top", "bottom"}) {
            const Json& section = member_or_null(settings, name);
            const QString text = json_format::text_value(section, "text");
            // Any value truthy() accepts turns a section on, so a stored 1 works like true.
            if (truthy(member_or_null(section, "enabled")) && _page_matches(n, section)
                && !text.isEmpty()) {
                _add_freetext(loaded(), text, section, name, QLatin1String(name), n, &writer);
            }
        }
        if (truthy(member_or_null(numbers, "enabled")) && _page_matches(n, numbers)) {
            const QString text = format_page_number(
                json_format::text_value(numbers, "format", QStringLiteral("#")), counter, total);
            _add_freetext(loaded(), text, numbers, "page",
                         json_format::text_value(numbers, "position", QStringLiteral("bottom")), n, &writer);
            // Counts numbered pages, not pages: with start_number 1 and target "even", pages 2, 4
            // and 6 show 1, 2 and 3. "{pages}" still gives the document's full page count.
            ++counter;
        }
    }
    // One writer serves all pages, so it is finished once, after the last stamp and before the
    // caller saves.
    writer.finish();
    _write_settings_to_metadata(document, settings);
}

// Missing or damaged settings give the defaults for this document's page count, which is read
// before closing.
HeadingPageNumberSettings load_settings(const QString& pdf_path)
{
    PdfDocument document = PdfDocument::open(pdf_path);
    const std::optional<Json> stored = _read_settings_from_metadata(document);
    const int pages = document.page_count();
    document.close();
    return merge_settings(stored, pages);
}

// The lock is held until return, so the reading and the saving form one step for others that take
// it. The file is written only by the last call; an exception before that leaves it as it was.
void overwrite_settings(const QString& pdf_path, const HeadingPageNumberSettings& settings)
{
    const safe_write::UpdateLock lock(pdf_path);
    PdfDocument document = PdfDocument::open(pdf_path, PdfRead::Whole);
    const HeadingPageNumberSettings complete = merge_settings(settings, document.page_count());
    _apply_settings_to_document(document, complete);
    document.save_in_place(pdf_path, QLatin1String(TEMP_SUFFIX));
}

// Both the stamps and the settings line must go; with the line left behind, load_settings would
// still report the old headings.
void remove_all(const QString& pdf_path)
{
    const safe_write::UpdateLock lock(pdf_path);
    PdfDocument document = PdfDocument::open(pdf_path, PdfRead::Whole);
    _delete_generated_annotations(document);
    _write_settings_to_metadata(document, std::nullopt);
    document.save_in_place(pdf_path, QLatin1String(TEMP_SUFFIX));
}

} // namespace heading_page_number_pdf
