// JSON, annotation subjects and the headings settings kept in Keywords:
// parsing never fails but with its own error, and settings written into any
// Keywords text read back while the user's text survives writing and removal.
#include "fuzz_support.h"

#include "core/annotation_model.h"
#include "core/heading_page_number_pdf.h"
#include "core/json_format.h"

using namespace fuzz_support;
using namespace heading_page_number_pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    // The first parse may normalise the input, so the check starts from the stored text: parsing
    // that and storing it again must give the same text.
    if (const std::optional<nlohmann::ordered_json> value = json_format::try_parse(raw)) {
        const std::string text = json_format::to_store_text(*value);
        const std::optional<nlohmann::ordered_json> again = json_format::try_parse(text);
        if (!again || json_format::to_store_text(*again) != text) {
            finding(QStringLiteral("stored JSON does not read back"));
        }
        // The merged result is dropped; arbitrary JSON only has to pass through without a crash or
        // an exception.
        merge_settings(*value, 3);
    }
    // Invalid UTF-8 turns into replacement characters here, so the steps below work on text that
    // any byte string can yield.
    const QString text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    annotation_model::_parse_subject(text);
    _decode_settings(text);

    nlohmann::ordered_json settings = default_settings(2);
    settings["top"]["text"] = text.left(40).toStdString();
    const QString with = _keywords_with_settings(text, settings);
    const std::optional<nlohmann::ordered_json> back = _read_settings_from_keywords(with);
    if (!back || *back != settings) {
        finding(QStringLiteral("settings written into Keywords do not read back"));
    }
    // Compared with the input after its own removal, not with the raw input, since that may
    // already hold settings that a removal takes out.
    const QString removed = _keywords_with_settings(with, std::nullopt);
    if (removed != _keywords_with_settings(text, std::nullopt)) {
        finding(QStringLiteral("the user's Keywords text changed by writing and removing settings"));
    }
    // Removal must be stable: once the settings are gone, another pass has nothing left to change.
    if (_keywords_with_settings(removed, std::nullopt) != removed) {
        finding(QStringLiteral("removing settings twice changed the Keywords text"));
    }
    return 0;
}
