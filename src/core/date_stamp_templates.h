#pragma once

#include "core/safe_write.h"

#include "core/json_format.h"

#include <QDate>
#include <QString>

#include <array>
#include <stdexcept>
#include <optional>
#include <vector>

// A stamp design: an ordered JSON object with the keys, in this order, `id`,
// `name`, `top_text`, `bottom_text`, `date_format`, `color`, `diameter_mm`,
// `font_size`, `line_width`. Elements read from the store are kept as they
// are, so extra keys (or other values altogether) are carried along.
using DateStampTemplate = nlohmann::ordered_json;

// A placed stamp: every key of its template, in the template's order, then
// `template_id`, `date_iso` ("yyyy-MM-dd") and `date_text`.
using DateStampInstance = nlohmann::ordered_json;

struct DateFormat {
    const char* label;
    const char* code;
};

// The date formats offered in the dialogs, in this order.
inline constexpr std::array<DateFormat, 4> DATE_FORMATS = {{
    {"短い年（例 26.7.11）", "yy.m.d"},
    {"西暦（例 2026.7.11）", "yyyy.m.d"},
    {"スラッシュ（例 2026/07/11）", "yyyy/mm/dd"},
    {"日本語（例 2026年7月11日）", "yyyy年m月d日"},
}};

// Values of a new template, also used where a stored element lacks a key.
inline constexpr const char* DEFAULT_STAMP_NAME = "新しい日付印";
inline constexpr const char* DEFAULT_STAMP_TOP_TEXT = "承認";
inline constexpr const char* DEFAULT_STAMP_BOTTOM_TEXT = "担当者";
inline constexpr const char* DEFAULT_STAMP_DATE_FORMAT = "yy.m.d";
inline constexpr const char* DEFAULT_STAMP_COLOR = "#d32f2f";
inline constexpr double DEFAULT_STAMP_DIAMETER_MM = 21.0;
inline constexpr int DEFAULT_STAMP_FONT_SIZE = 10;
inline constexpr double DEFAULT_STAMP_LINE_WIDTH = 1.3;

// "yy.m.d" 26.7.11, "yyyy.m.d" 2026.7.11, "yyyy/mm/dd" 2026/07/11, any other
// code 2026年7月11日.
QString format_stamp_date(const QDate& date, const QString& format_code);

// A random version-4 UUID, 36 characters, hyphenated, lower case.
QString new_stamp_id();

// A template with a fresh id and the given values.
DateStampTemplate make_date_stamp_template(const QString& name, const QString& top_text,
                                           const QString& bottom_text, const QString& date_format,
                                           const QString& color,
                                           double diameter_mm = DEFAULT_STAMP_DIAMETER_MM,
                                           int font_size = DEFAULT_STAMP_FONT_SIZE,
                                           double line_width = DEFAULT_STAMP_LINE_WIDTH);

// A new template as the template dialog starts it: fresh id, default values.
DateStampTemplate new_date_stamp_template();

// The instance of `stamp_template` for `date`. A template without a usable
// `date_format` is formatted as "yy.m.d".
DateStampInstance make_date_stamp_instance(const DateStampTemplate& stamp_template, const QDate& date);

// `id` of a stored element, empty when it has none (or is not an object).
QString stamp_template_id(const DateStampTemplate& stamp_template);

// A failed write of the store file; the message is Japanese and complete.
// file_failure() tells, when writing the file failed, what went wrong.
class DateStampStoreError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The list of templates, kept in memory and written through to one JSON file
// at every change. The file is read only at construction; a missing, unreadable
// or damaged file, or one without a non-empty array, is replaced by defaults().
// A change whose save fails stays in memory and the failure
// (DateStampStoreError) reaches the caller. Construction never fails on a
// write: a store whose file cannot be written starts from memory, and the
// next change reports the failure.
class DateStampTemplateStore {
public:
    // Empty path: default_path().
    explicit DateStampTemplateStore(const QString& path = {});

    // DATA_DIR/date_stamp_templates.json
    static QString default_path();
    // Three templates "承認印", "受付印", "確認印", each with a fresh id.
    static std::vector<DateStampTemplate> defaults();

    const QString& path() const { return m_path; }
    // The temporary file the save goes through: the store file's name with
    // the extension ".tmp", beside it.
    QString temp_path() const;

    // A copy of the list, in stored order.
    std::vector<DateStampTemplate> all() const;

    void add(const DateStampTemplate& stamp_template);
    // Replaces the first element with this id in place; appends when none has it.
    void update(const QString& template_id, const DateStampTemplate& stamp_template);
    // Removes every element with this id (`delete` is a keyword); an emptied
    // list is refilled with defaults(). Saves even when nothing was removed.
    void delete_template(const QString& template_id);
    // Writes the whole list: temporary file, then one rename over the store file.
    void save();

private:
    void _load();
    // Renames an unreadable store file to "{name}.broken-{date-time}.{ext}".
    void _keep_unreadable_file() const;

    QString m_path;
    std::vector<DateStampTemplate> m_templates;
};
