#pragma once

#include "core/errors.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// The JSON text forms of the program. Every JSON text the program writes comes
// from one of the three writers below; nobody formats JSON by hand.
//
// Common to all forms: UTF-8, non-ASCII characters as themselves, control
// characters, '"' and '\' escaped (\b \f \n \r \t, else \u00xx), whole numbers
// without a point, reals in their shortest round-trip form with at least one
// digit after the point ("21.0", "1.3", "0.30000000000000004", "1e+20").
namespace json_format {

using Json = nlohmann::ordered_json;

// A JSON text that could not be read, or a value that cannot be written
// (a string that is not valid UTF-8).
class JsonFormatError : public UserFacingError {
public:
    explicit JsonFormatError(const std::string& message) : UserFacingError(message) {}
};

// The store file form: two spaces of indent per level, "," at line ends, ": "
// between key and value, empty containers as "[]" and "{}", every line ended
// by the platform's line end (CR LF on Windows, LF elsewhere), the last one
// included.
std::string to_store_text(const Json& value);

// The one-line form: items separated by ", ", keys from values by ": ".
// Example: {"name": "承認印", "diameter_mm": 21.0, "tags": [1, 2]}
std::string to_line_text(const Json& value);

// The compact form: no white space between tokens, separators "," and ":".
std::string to_compact_text(const Json& value);

// Parses one complete JSON text (UTF-8; a leading UTF-8 byte order mark is
// skipped). Text that is not valid UTF-8, not JSON, or has anything but white
// space after the value is a failure, and so is a text nested more than 512
// levels deep.
Json parse(std::string_view text);  // throws JsonFormatError
std::optional<Json> try_parse(std::string_view text, QString* error = nullptr);

// Reading one key of a record with a fallback. `record` may be any value; a
// non-object has no keys.
// Text: a string value; anything else gives the fallback.
QString text_value(const Json& record, const char* key, const QString& fallback = {});
// Real: a finite number, or a string that reads completely as one.
double real_value(const Json& record, const char* key, double fallback);
// Whole number: a real value as above, truncated toward zero (and in range).
int int_value(const Json& record, const char* key, int fallback);

} // namespace json_format
