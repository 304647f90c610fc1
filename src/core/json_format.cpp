/*
 * Writes JSON values in three layouts, parses text up to a nesting limit, and reads single members
 * of a record with a fallback. Errors of the JSON library leave the writers and parse as
 * JsonFormatError, which try_parse turns into an empty result. The typed readers look a key up
 * through member; real_value and int_value also share as_real, so both accept the same stored
 * forms.
 */
#include "core/json_format.h"

#include <cmath>
#include <limits>

namespace json_format {

namespace {

#ifdef Q_OS_WIN
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif

// Scalars and empty containers come straight from the library's writer.
std::string dump_checked(const Json& value, int indent)
{
    // With default settings the library's dump throws on a string that is not valid UTF-8.
    try {
        return value.dump(indent);
    } catch (const Json::exception& e) {
        throw JsonFormatError(e.what());
    }
}

// Puts a space after each comma and colon, as in {"a": [1, 2]}, which the library's own
// single-line form leaves out. It calls itself once per nesting level.
void write_line(const Json& value, std::string& out)
{
    if (value.is_object() && !value.empty()) {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out += ", ";
            }
            first = false;
            // Wrapping the key in a value lets the library quote and escape it.
            out += dump_checked(Json(it.key()), -1);
            out += ": ";
            write_line(it.value(), out);
        }
        out += '}';
    } else if (value.is_array() && !value.empty()) {
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!first) {
                out += ", ";
            }
            first = false;
            write_line(element, out);
        }
        out += ']';
    } else {
        out += dump_checked(value, -1);
    }
}

// The pointer leads into `record` and is good only while that lives unchanged. A key stored as
// null gives a valid pointer to a null value, not nullptr.
const Json* member(const Json& record, const char* key)
{
    if (!record.is_object()) {
        return nullptr;
    }
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// Takes numbers and text holding a number, so " 12.5 " gives 12.5; true and false are refused.
std::optional<double> as_real(const Json* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    double result = 0.0;
    if (value->is_number()) {
        result = value->get<double>();
    } else if (value->is_string()) {
        bool ok = false;
        result = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(result)) {
        return std::nullopt;
    }
    return result;
}

// Copying, writing and comparing values recurse once per level; a text nested
// deeper than this (only a damaged or hostile one) would overflow the stack.
constexpr int MAX_DEPTH = 512;

// Runs before the parser builds anything. Brackets inside strings are skipped, with escapes
// followed so that \" does not end a string. Level 512 passes and 513 is refused. Unmatched
// closing brackets may take the count below zero; the parser rejects such text itself.
bool nested_too_deep(std::string_view text)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

// The result ends with one line end, in the platform's form.
std::string to_store_text(const Json& value)
{
    const std::string text = dump_checked(value, 2);
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    // Strings never hold a raw line feed (it is escaped), so every '\n' here
    // is a line end of the layout.
    for (const char c : text) {
        if (c == '\n') {
            out += LINE_END;
        } else {
            out += c;
        }
    }
    out += LINE_END;
    return out;
}

std::string to_line_text(const Json& value)
{
    std::string out;
    write_line(value, out);
    return out;
}

std::string to_compact_text(const Json& value)
{
    return dump_checked(value, -1);
}

Json parse(std::string_view text)
{
    if (nested_too_deep(text)) {
        throw JsonFormatError("JSON text nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw JsonFormatError(e.what());
    }
}

// `error` may be null and is written only on failure, so an older message stays there after a
// success.
std::optional<Json> try_parse(std::string_view text, QString* error)
{
    try {
        return parse(text);
    } catch (const JsonFormatError& e) {
        if (error != nullptr) {
            *error = QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }
}

// Numbers are not turned into text but give the fallback; a stored empty string is returned as it
// is.
QString text_value(const Json& record, const char* key, const QString& fallback)
{
    const Json* value = member(record, key);
    if (value == nullptr || !value->is_string()) {
        return fallback;
    }
    return QString::fromStdString(value->get<std::string>());
}

double real_value(const Json& record, const char* key, double fallback)
{
    return as_real(member(record, key)).value_or(fallback);
}

int int_value(const Json& record, const char* key, int fallback)
{
    const std::optional<double> real = as_real(member(record, key));
    if (!real) {
        return fallback;
    }
    // Cuts toward zero, so 10.9 gives 10 and -2.7 gives -2. The range is tested before the cast
    // because converting a double that does not fit an int is undefined.
    const double whole = std::trunc(*real);
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(whole);
}

} // namespace json_format
