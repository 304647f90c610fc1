/*
 * Converts an annotation's style values between the editor's record, the subject text of a PDF
 * annotation, and Qt's and PDF's own forms. `_metadata_subject` joins the fields into one line and
 * `_parse_subject` splits such a line back into texts. `number_from` turns loose values into
 * finite numbers for the QVariant overloads of `_clamp_percent` and `_float_value`, which put a
 * default in place of what it rejects. The functions share no changing state, so they can be
 * called in any order.
 */
#include "core/annotation_model.h"

#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

namespace annotation_model {

QString new_model_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool same_record(const AnnotationModel& a, const AnnotationModel& b)
{
    const auto fields = [](const AnnotationModel& m) {
        // The tie lists the compared fields by hand: a field added to AnnotationModel has to be
        // added here too, or a change in it goes unnoticed. `id` stays out because it is fresh at
        // every reading.
        return std::tie(m.page, m.kind, m.color, m.font_size, m.text, m.line_color, m.fill_color, m.fill_enabled,
                        m.line_width, m.line_style, m.opacity, m.highlight_color, m.highlight_width, m.arrow_style,
                        m.strokes, m.line_points, m.date_stamp, m.source_xref);
    };
    // Exactly, not within Qt's fuzzy compare: a record moved by a hair is moved.
    const auto exact = [](const QRectF& r) { return std::make_tuple(r.x(), r.y(), r.width(), r.height()); };
    return exact(a.rect) == exact(b.rect) && fields(a) == fields(b);
}

QString format_subject_number(double value)
{
    // The shortest form of a double needs far fewer than 64 characters, so the result's error code
    // is not looked at.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // A whole number such as 2 comes out as "2" and gets ".0". Texts with an exponent, such as
    // "1e+05", and infinity or NaN stay as they are.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString normalized_color(const QString& color)
{
    // Names and other forms Qt knows are rewritten too, and transparency is dropped: "red" and
    // "#80ff0000" both give "#ff0000".
    return QColor(color).name();
}

// Kind "text" in "#d32f2f" at size 12 without a record gives
// "QuillFern|kind=text|color=#d32f2f|font=12".
QString _metadata_subject(const QString& kind, const QString& color, int font_size,
                          const AnnotationModel* model)
{
    QStringList fields;
    auto add = [&fields](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            fields << QString::fromLatin1(key) + QLatin1Char('=') + value;
        }
    };
    add("kind", kind);
    add("color", color);
    add("font", QString::number(font_size));
    if (model) {
        // From here on absent fields are written with a default, line and highlight colours taking
        // `color`. The fill colour has none: it is empty when absent, and `add` then leaves the
        // key out.
        add("line_color", model->line_color.value_or(color));
        add("fill_color", model->fill_color.value_or(QString()));
        add("fill_enabled", model->fill_enabled.value_or(false) ? QStringLiteral("1") : QStringLiteral("0"));
        add("line_width", format_subject_number(model->line_width.value_or(2.0)));
        add("line_style", model->line_style.value_or(QStringLiteral("solid")));
        add("opacity", QString::number(model->opacity.value_or(100)));
        add("highlight_color", model->highlight_color.value_or(color));
        add("highlight_width", format_subject_number(model->highlight_width.value_or(14.0)));
        add("arrow_style", model->arrow_style.value_or(QStringLiteral("end")));
    }
    return QString::fromLatin1(ANNOT_TITLE) + QLatin1Char('|') + fields.join(QLatin1Char('|'));
}

QMap<QString, QString> _parse_subject(const QString& subject)
{
    QMap<QString, QString> fields;
    if (subject.isEmpty()) {
        return fields;
    }
    const QString legacy = QString::fromLatin1(LEGACY_SUBJECT_PREFIX);
    // In the old form the whole rest is the kind: "QuillFern:note" gives kind = "note".
    if (subject.startsWith(legacy)) {
        fields.insert(QStringLiteral("kind"), subject.mid(legacy.size()));
        return fields;
    }
    if (!subject.startsWith(QString::fromLatin1(SUBJECT_PREFIX))) {
        return fields;
    }
    const QStringList pieces = subject.split(QLatin1Char('|'));
    // Piece 0 is the title before the first bar, not a field.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0) {
            continue;
        }
        // Split at the first "=", so a value may contain more of them. A key that occurs twice
        // keeps its last value.
        fields.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return fields;
}

std::array<float, 3> _rgb_tuple(const QColor& color)
{
    // "#d32f2f" has the channels 211, 47 and 47, which gives about 0.827, 0.184 and 0.184.
    return {static_cast<float>(color.red() / 255.0), static_cast<float>(color.green() / 255.0),
            static_cast<float>(color.blue() / 255.0)};
}

std::array<float, 3> _rgb_tuple(const QString& color)
{
    return _rgb_tuple(QColor(color));
}

QColor _qcolor_from_pdf(const std::vector<float>& values, const QString& fallback)
{
    if (values.size() < 3) {
        return QColor(fallback);
    }
    // Clamped before scaling, so values outside 0..1 cannot leave the 0..255 a QColor accepts; 0.5
    // gives 127.5, rounded to 128. NaN and infinity count as 0.
    auto channel = [](float v) {
        if (!std::isfinite(v)) {
            return 0;
        }
        return static_cast<int>(std::lround(std::clamp(static_cast<double>(v), 0.0, 1.0) * 255.0));
    };
    return QColor(channel(values[0]), channel(values[1]), channel(values[2]));
}

// Knows the same three names as `_pdf_dash_pattern`; a new style has to be added to both, or one
// of them falls back to solid.
Qt::PenStyle _qt_pen_style(const QString& value)
{
    if (value == QLatin1String("dash")) {
        return Qt::DashLine;
    }
    if (value == QLatin1String("dot")) {
        return Qt::DotLine;
    }
    if (value == QLatin1String("dashdot")) {
        return Qt::DashDotLine;
    }
    return Qt::SolidLine;
}

std::vector<double> _pdf_dash_pattern(const QString& value)
{
    // Lengths alternate between drawn and skipped: 5 on and 3 off.
    if (value == QLatin1String("dash")) {
        return {5, 3};
    }
    if (value == QLatin1String("dot")) {
        return {1, 3};
    }
    if (value == QLatin1String("dashdot")) {
        return {5, 3, 1, 3};
    }
    return {};
}

std::optional<double> number_from(const QVariant& value)
{
    // A null value means "not given" and must not pass as the number 0, which would hide the
    // caller's default.
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    double number = 0.0;
    if (value.typeId() == QMetaType::QString) {
        number = value.toString().trimmed().toDouble(&ok);
    } else if (value.typeId() == QMetaType::Bool) {
        number = value.toBool() ? 1.0 : 0.0;
        ok = true;
    } else {
        number = value.toDouble(&ok);
    }
    // Texts such as "nan" and "inf" convert without error, so the finite check is needed besides
    // `ok`.
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

int _clamp_percent(const QVariant& value, int default_value)
{
    const std::optional<double> number = number_from(value);
    if (!number) {
        return default_value;
    }
    // Clamped while still a double, since casting a value like 1e300 to int is undefined. 99.9
    // gives 99 and -5 gives 0.
    return static_cast<int>(std::clamp(std::trunc(*number), 0.0, 100.0));
}

int _clamp_percent(const std::optional<int>& value, int default_value)
{
    return value ? std::clamp(*value, 0, 100) : default_value;
}

double _float_value(const QVariant& value, double default_value)
{
    return number_from(value).value_or(default_value);
}

double _float_value(const std::optional<double>& value, double default_value)
{
    // A stored NaN or infinity is treated like an absent value, so callers go on with a finite
    // number as long as their default is one.
    return value && std::isfinite(*value) ? *value : default_value;
}

} // namespace annotation_model
