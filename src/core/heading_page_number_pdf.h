#pragma once

#include "core/units.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>

class PdfDocument;
class PdfPage;
namespace text_appearance {
class AppearanceWriter;
}

// Running headings (top and bottom) and page numbers stamped into a PDF as
// FreeText annotations, with the settings that made them kept in one line of
// the document's Keywords.
namespace heading_page_number_pdf {

// Sections "top", "bottom" and "page", each a record of settings in a fixed
// key order; unknown keys are carried along.
using HeadingPageNumberSettings = nlohmann::ordered_json;

inline constexpr const char* ANNOT_PREFIX = "QuillFernHPN|";
inline constexpr const char* METADATA_MARKER = "QuillFernHPN=";

inline constexpr const char* ANNOT_TITLE = "QuillFern";
// The /DA font name. The appearance itself is drawn by text_appearance in an
// embedded subset of the PDF library's Japanese face (Mincho).
inline constexpr const char* FONT_NAME = "japan";
// Space between the box's left and right edges and the text, points.
inline constexpr double TEXT_INSET = 1.0;
inline constexpr std::array<const char*, 3> SECTION_NAMES = {"top", "bottom", "page"};

HeadingPageNumberSettings default_settings(int page_count = 1);
// Completes `settings` (any JSON value; a non-object counts as nothing) with
// the defaults for `page_count` pages.
HeadingPageNumberSettings merge_settings(const nlohmann::ordered_json& settings, int page_count);
HeadingPageNumberSettings merge_settings(const std::optional<nlohmann::ordered_json>& settings,
                                         int page_count);

// Throws PdfEngineError when the file cannot be opened.
HeadingPageNumberSettings load_settings(const QString& pdf_path);

// "#" runs become the zero-filled number, "{pages}" the page count.
QString format_page_number(const QString& format_string, long long number, long long total_pages);

// Stamp the completed settings into the PDF and rewrite it in place (through
// ".{stem}.quillfern_hpn_tmp.pdf" beside it; a link's target is written).
// Throws PdfEngineError when the PDF cannot be opened or written, FileError
// when the file cannot be replaced (read-only, no space, a protection that
// cannot be kept); the PDF is then unchanged and no temporary file is left.
void overwrite_settings(const QString& pdf_path, const HeadingPageNumberSettings& settings);
// Remove every generated annotation and the stored settings, in place.
void remove_all(const QString& pdf_path);

// Internal steps, exposed for tests.
enum class Quadding { Left = 0, Center = 1, Right = 2 };

// A box in points: (x0, y0) top left, (x1, y1) bottom right, origin top left.
struct Box {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

inline constexpr const char* TEMP_SUFFIX = ".quillfern_hpn_tmp.pdf";
QString _temp_path(const QString& pdf_path);
QStringList _split_lines(const QString& text);
QString _strip(const QString& text);
QString _encode_settings(const nlohmann::ordered_json& settings);
std::optional<nlohmann::ordered_json> _decode_settings(const QString& payload);
QString _strip_metadata_marker(const QString& keywords);
std::optional<nlohmann::ordered_json> _read_settings_from_keywords(const QString& keywords);
// The new Keywords text; empty means the entry is removed.
QString _keywords_with_settings(const QString& keywords,
                                const std::optional<nlohmann::ordered_json>& settings);
std::optional<nlohmann::ordered_json> _read_settings_from_metadata(PdfDocument& document);
void _write_settings_to_metadata(PdfDocument& document,
                                 const std::optional<nlohmann::ordered_json>& settings);
bool _page_matches(int n, const nlohmann::ordered_json& section);
Quadding _alignment_for_page(const QString& alignment, int n);
Rgb _rgb(const QString& color);
Box _annotation_rect(const QSizeF& page_size, const nlohmann::ordered_json& section,
                        const QString& position);
bool _is_generated_annotation(const QString& subject);
void _delete_generated_annotations(PdfPage& page);
void _delete_generated_annotations(PdfDocument& document);
// One generated FreeText annotation on page n (1-based) of the document,
// its text drawn by `writer` (whose font the caller finishes), or by a
// writer of its own when none is given.
void _add_freetext(PdfPage& page, const QString& text, const nlohmann::ordered_json& section,
                   const char* section_name, const QString& position, int n,
                   text_appearance::AppearanceWriter* writer = nullptr);
void _apply_settings_to_document(PdfDocument& document, const HeadingPageNumberSettings& settings);

} // namespace heading_page_number_pdf
