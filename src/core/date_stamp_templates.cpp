/*
 * Builds date stamp designs as ordered JSON objects, turns them into placed stamps for a given
 * date, and keeps the list of designs in one JSON file. The store reads that file once, in its
 * constructor, and afterwards works on the list in memory. Each change alters the list first and
 * then calls save(), which writes it out whole. Elements are found by their string id, so stored
 * values without one are carried along and written back. A failed write reaches the caller as
 * DateStampStoreError, except while loading, where it is swallowed.
 */
#include "core/date_stamp_templates.h"

#include "core/config.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QUuid>

#include <filesystem>
#include <system_error>

using json_format::Json;

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Windows paths are wide strings, so going through a narrow string there could lose characters;
// elsewhere the path is bytes in the file name encoding.
std::filesystem::path fs_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// An element from the file may be any JSON value, so its shape is checked before the id is
// compared. Without these checks an empty template_id would match every element that has no id.
bool has_id(const DateStampTemplate& element, const QString& template_id)
{
    return element.is_object() && element.contains("id") && element["id"].is_string()
        && stamp_template_id(element) == template_id;
}

QString failure_text(const QString& path, const QString& reason)
{
    // Both values go into a single arg call, so a "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("日付印テンプレートを保存できませんでした。\n%1\n%2").arg(shown_path(path), reason);
}

} // namespace

QString format_stamp_date(const QDate& date, const QString& format_code)
{
    const int year = date.year();
    const int month = date.month();
    const int day = date.day();
    if (format_code == QLatin1String("yy.m.d")) {
        // The short year is not padded: 2026 gives "26", but 2005 gives "5".
        return QStringLiteral("%1.%2.%3").arg(year % 100).arg(month).arg(day);
    }
    if (format_code == QLatin1String("yyyy.m.d")) {
        return QStringLiteral("%1.%2.%3").arg(year).arg(month).arg(day);
    }
    if (format_code == QLatin1String("yyyy/mm/dd")) {
        // Month and day are padded to two digits here, so 1 July 2026 becomes "2026/07/01".
        return QStringLiteral("%1/%2/%3")
            .arg(year, 4, 10, QLatin1Char('0'))
            .arg(month, 2, 10, QLatin1Char('0'))
            .arg(day, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1年%2月%3日").arg(year).arg(month).arg(day);
}

QString new_stamp_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

DateStampTemplate make_date_stamp_template(const QString& name, const QString& top_text,
                                           const QString& bottom_text, const QString& date_format,
                                           const QString& color, double diameter_mm, int font_size,
                                           double line_width)
{
    // The object keeps its keys in the order they are first assigned, so moving these lines
    // changes the key order.
    DateStampTemplate record = Json::object();
    record["id"] = utf8(new_stamp_id());
    record["name"] = utf8(name);
    record["top_text"] = utf8(top_text);
    record["bottom_text"] = utf8(bottom_text);
    record["date_format"] = utf8(date_format);
    record["color"] = utf8(color);
    record["diameter_mm"] = diameter_mm;
    record["font_size"] = font_size;
    record["line_width"] = line_width;
    return record;
}

DateStampTemplate new_date_stamp_template()
{
    return make_date_stamp_template(QString::fromUtf8(DEFAULT_STAMP_NAME),
                                    QString::fromUtf8(DEFAULT_STAMP_TOP_TEXT),
                                    QString::fromUtf8(DEFAULT_STAMP_BOTTOM_TEXT),
                                    QString::fromUtf8(DEFAULT_STAMP_DATE_FORMAT),
                                    QString::fromUtf8(DEFAULT_STAMP_COLOR));
}

DateStampInstance make_date_stamp_instance(const DateStampTemplate& stamp_template, const QDate& date)
{
    // Starting from a copy carries extra keys of the template along. Anything but an object is
    // replaced by an empty one, because assigning by key to, say, a JSON array would throw.
    DateStampInstance instance = stamp_template.is_object() ? stamp_template : Json::object();
    const QString code = json_format::text_value(stamp_template, "date_format",
                                                 QString::fromUtf8(DEFAULT_STAMP_DATE_FORMAT));
    // The id is copied as stored, whatever its JSON type, and "id" itself also stays in the
    // instance.
    instance["template_id"] = stamp_template.is_object() && stamp_template.contains("id")
        ? stamp_template["id"]
        : Json("");
    // For 11 July 2026 and "yy.m.d", date_iso is "2026-07-11" and date_text is "26.7.11".
    instance["date_iso"] = utf8(date.toString(QStringLiteral("yyyy-MM-dd")));
    instance["date_text"] = utf8(format_stamp_date(date, code));
    return instance;
}

QString stamp_template_id(const DateStampTemplate& stamp_template)
{
    return json_format::text_value(stamp_template, "id");
}

DateStampTemplateStore::DateStampTemplateStore(const QString& path)
    : m_path(path.isEmpty() ? default_path() : path)
{
    // The folder has to be there before _load(), which writes the defaults into it when there is
    // no file yet.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    _load();
}

QString DateStampTemplateStore::default_path()
{
    return QDir(config::DATA_DIR()).filePath(QStringLiteral("date_stamp_templates.json"));
}

std::vector<DateStampTemplate> DateStampTemplateStore::defaults()
{
    // Each call makes new ids, so the result of one call cannot be used to look up templates from
    // another.
    return {
        make_date_stamp_template(QStringLiteral("承認印"), QStringLiteral("承認"), QStringLiteral("担当者"),
                                 QStringLiteral("yy.m.d"), QStringLiteral("#111111")),
        make_date_stamp_template(QStringLiteral("受付印"), QStringLiteral("受付"), QStringLiteral("事務局"),
                                 QStringLiteral("yy.m.d"), QStringLiteral("#d32f2f")),
        make_date_stamp_template(QStringLiteral("確認印"), QStringLiteral("確認"), QStringLiteral("確認者"),
                                 QStringLiteral("yyyy.m.d"), QStringLiteral("#1976d2")),
    };
}

namespace {

// "{name without extension}.tmp"; a store file that itself ends in ".tmp"
// gets "{name}.tmp", so it is never its own temporary file.
QString temp_name_of(const QString& store_path)
{
    const QString name = QFileInfo(store_path).fileName();
    const QString stem = safe_write::stem_of(store_path);
    const QString temp = stem + QStringLiteral(".tmp");
    // "stamps.json" gives "stamps.tmp", and "stamps.tmp" gives "stamps.tmp.tmp".
    return temp == name ? name + QStringLiteral(".tmp") : temp;
}

} // namespace

QString DateStampTemplateStore::temp_path() const
{
    return QFileInfo(m_path).dir().filePath(temp_name_of(m_path));
}

std::vector<DateStampTemplate> DateStampTemplateStore::all() const
{
    return m_templates;
}

// Ids are not compared with those in the list. If two elements share one, update() changes only
// the first and delete_template() removes both.
void DateStampTemplateStore::add(const DateStampTemplate& stamp_template)
{
    m_templates.push_back(stamp_template);
    save();
}

void DateStampTemplateStore::update(const QString& template_id, const DateStampTemplate& stamp_template)
{
    for (DateStampTemplate& element : m_templates) {
        if (has_id(element, template_id)) {
            // The new value is stored whole, its own id included; template_id only finds the
            // place.
            element = stamp_template;
            save();
            return;
        }
    }
    add(stamp_template);
}

void DateStampTemplateStore::delete_template(const QString& template_id)
{
    std::erase_if(m_templates, [&](const DateStampTemplate& element) { return has_id(element, template_id); });
    // _load() treats an empty array like a missing file, so refilling here keeps the list in
    // memory in line with what the next start would show.
    if (m_templates.empty()) {
        m_templates = defaults();
    }
    save();
}

void DateStampTemplateStore::save()
{
    Json list = Json::array();
    for (const DateStampTemplate& element : m_templates) {
        list.push_back(element);
    }
    // Declared outside the try block because both lambdas below use it by reference. The
    // conversion is finished before any file is touched, so a failure in it leaves the store file
    // as it was.
    std::string text;
    try {
        text = json_format::to_store_text(list);
    } catch (const json_format::JsonFormatError& e) {
        throw DateStampStoreError(failure_text(m_path, QString::fromUtf8(e.what())));
    }

    safe_write::Options options;
    options.temp_name = temp_name_of;
    // Reads the temporary file back and compares every byte with the text, which also catches a
    // short write.
    options.verify = [&](const QString& temp) {
        QFile written(temp);
        if (!written.open(QIODevice::ReadOnly) || written.readAll() != QByteArray::fromStdString(text)) {
            throw safe_write::verification_failure(m_path, QStringLiteral("内容が一致しません"));
        }
    };
    try {
        safe_write::write_file(m_path, options, [&text](QIODevice& device) {
            device.write(text.data(), static_cast<qint64>(text.size()));
        });
    } catch (const FileError& e) {
        // Passing the failure on lets file_failure() tell what went wrong; the conversion error
        // above has no such facts.
        throw DateStampStoreError(failure_text(m_path, e.message()), e.failure());
    }
}

void DateStampTemplateStore::_load()
{
    if (!QFileInfo::exists(m_path)) {
        m_templates = defaults();
    } else {
        QFile file(m_path);
        std::optional<Json> list;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // readAll() returns what it got even when it stopped on an error, so a partial text
            // must not reach the parser. The list then stays unset, as it does when the file
            // cannot be opened.
            if (file.error() == QFileDevice::NoError) {
                list = json_format::try_parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
            }
        }
        if (list && list->is_array() && !list->empty()) {
            // The elements are taken over unchecked, and returning here leaves a good file
            // unwritten.
            m_templates.assign(list->begin(), list->end());
            return;
        }
        // A file that holds something we cannot read is moved aside, not
        // overwritten, so the user's templates can still be recovered by hand.
        const bool holds_nothing = file.size() == 0 || (list && list->is_array());
        // Closed before the rename, since Windows may refuse to rename an open file.
        file.close();
        // An empty file or "[]" holds nothing worth keeping and is simply replaced, while "{}" or
        // broken JSON is moved aside. A folder at this path is left where it is.
        if (!holds_nothing && QFileInfo(m_path).isFile()) {
            _keep_unreadable_file();
        }
        m_templates = defaults();
    }
    // A store that cannot be written still works from memory; the failure is
    // reported at the next change, which saves again.
    try {
        save();
    } catch (const DateStampStoreError&) {
    }
}

void DateStampTemplateStore::_keep_unreadable_file() const
{
    const QFileInfo info(m_path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // "stamps.json" set aside on 11 July 2026 at 09:05:03 becomes
    // "stamps.broken-20260711-090503.json".
    QString kept = info.dir().filePath(QStringLiteral("%1.broken-%2.%3").arg(info.completeBaseName(), stamp, info.suffix()));
    // A second file within the same second gets "-2", then "-3", because a rename may replace an
    // existing file.
    for (int n = 2; QFileInfo::exists(kept); ++n) {
        kept = info.dir().filePath(
            QStringLiteral("%1.broken-%2-%3.%4").arg(info.completeBaseName(), stamp).arg(n).arg(info.suffix()));
    }
    std::error_code error;
    std::filesystem::rename(fs_path(m_path), fs_path(kept), error);
}
