// The shared date stamp form: its fields, their ranges and the keys it writes.

#include "gui/stamps/date_stamp_form.h"

#include "gui/stamps/date_stamp_widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

using date_stamps::ColorButton;
using json_format::int_value;
using json_format::real_value;
using json_format::text_value;

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Trimming removes white space of every kind, the ideographic space included.
QString trimmed(const QString& text)
{
    return text.trimmed();
}

// Each entry shows the label and carries the format code as its data; write_to stores the code, so
// labels can change without affecting records.
QComboBox* make_date_format_combo(const QString& code)
{
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("date_format_combo"));
    for (const DateFormat& format : DATE_FORMATS) {
        combo->addItem(QString::fromUtf8(format.label), QString::fromUtf8(format.code));
    }
    // findData returns -1 for a code that is not in DATE_FORMATS, and max turns that into 0, the
    // first format. Writing the form then stores that first code.
    combo->setCurrentIndex(std::max(0, combo->findData(code)));
    return combo;
}

QDoubleSpinBox* make_diameter_spin(double value)
{
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QStringLiteral("diameter_spin"));
    // The range is set before the value because the spin box clamps on setValue: a stored 75 shows
    // as 60, and 5 as 10. The clamped number is what write_to stores.
    spin->setRange(10.0, 60.0);
    spin->setSuffix(QStringLiteral(" mm"));
    spin->setValue(value);
    return spin;
}

QSpinBox* make_font_size_spin(int value)
{
    auto* spin = new QSpinBox;
    spin->setObjectName(QStringLiteral("font_size_spin"));
    // Set before the value for the same clamping: a stored 30 becomes 24.
    spin->setRange(6, 24);
    spin->setValue(value);
    return spin;
}

QDoubleSpinBox* make_line_width_spin(double value, double step)
{
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QStringLiteral("line_width_spin"));
    spin->setRange(0.5, 4.0);
    spin->setDecimals(2);
    // The step affects the arrows only. From 0.5, a step of 0.1 leads to 0.6 and a step of 1.0 to
    // 1.5; values such as 1.25 can still be typed.
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

QLineEdit* make_line_edit(const QString& text, const char* object_name)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(QString::fromLatin1(object_name));
    return edit;
}

ColorButton* make_color_button(const QString& color)
{
    auto* button = new ColorButton(color);
    button->setObjectName(QStringLiteral("color_button"));
    return button;
}

} // namespace

// The format here is for display only; the record stores its date separately in ISO form.
QDateEdit* make_stamp_date_edit(const QDate& date)
{
    auto* edit = new QDateEdit(date);
    edit->setObjectName(QStringLiteral("date_edit"));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    return edit;
}

DateStampForm::DateStampForm(Kind kind, const nlohmann::ordered_json& record, QWidget* parent)
    : QWidget(parent)
{
    // The kind decides which of m_name and m_date gets created. The other stays null, and write_to
    // relies on that to know which keys to write.
    const bool is_template = kind == Kind::Template;
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);

    m_top_text = make_line_edit(text_value(record, "top_text"), "top_text_edit");
    m_bottom_text = make_line_edit(text_value(record, "bottom_text"), "bottom_text_edit");
    m_date_format = make_date_format_combo(
        is_template ? text_value(record, "date_format")
                    : text_value(record, "date_format", QString::fromUtf8(DEFAULT_STAMP_DATE_FORMAT)));
    m_color = make_color_button(text_value(record, "color", QString::fromUtf8(DEFAULT_STAMP_COLOR)));
    m_diameter = make_diameter_spin(real_value(record, "diameter_mm", DEFAULT_STAMP_DIAMETER_MM));
    m_font_size = make_font_size_spin(int_value(record, "font_size", DEFAULT_STAMP_FONT_SIZE));
    // Templates move in fine steps of 0.1, placed stamps in steps of 1.0; the range is the same
    // for both.
    m_line_width = make_line_width_spin(real_value(record, "line_width", DEFAULT_STAMP_LINE_WIDTH), is_template ? 0.1 : 1.0);

    if (is_template) {
        m_name = make_line_edit(text_value(record, "name"), "name_edit");
        form->addRow(QStringLiteral("登録名"), m_name);
        form->addRow(QStringLiteral("上段文字"), m_top_text);
        form->addRow(QStringLiteral("下段文字"), m_bottom_text);
        form->addRow(QStringLiteral("日付形式"), m_date_format);
        form->addRow(QStringLiteral("印影色"), m_color);
        connect(m_name, &QLineEdit::textChanged, this, &DateStampForm::changed);
    } else {
        // Text that is not a real date in this format gives an invalid QDate, for example
        // "2024-02-30" or a missing value. Today then takes its place and is what write_to stores.
        QDate date = QDate::fromString(text_value(record, "date_iso"), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid()) {
            date = QDate::currentDate();
        }
        m_date = make_stamp_date_edit(date);
        form->addRow(QStringLiteral("上段文字"), m_top_text);
        form->addRow(QStringLiteral("日付"), m_date);
        form->addRow(QStringLiteral("日付形式"), m_date_format);
        form->addRow(QStringLiteral("下段文字"), m_bottom_text);
        form->addRow(QStringLiteral("色"), m_color);
        connect(m_date, &QDateEdit::dateChanged, this, &DateStampForm::changed);
    }
    form->addRow(QStringLiteral("直径"), m_diameter);
    form->addRow(QStringLiteral("文字サイズ"), m_font_size);
    form->addRow(QStringLiteral("線の太さ"), m_line_width);

    // These fields are connected after they have their starting values, so building the form emits
    // no changed signal; the owning dialogs draw their first preview themselves.
    for (QLineEdit* edit : {m_top_text, m_bottom_text}) {
        connect(edit, &QLineEdit::textChanged, this, &DateStampForm::changed);
    }
    connect(m_date_format, &QComboBox::currentIndexChanged, this, &DateStampForm::changed);
    connect(m_color, &ColorButton::color_changed, this, &DateStampForm::changed);
    connect(m_diameter, &QDoubleSpinBox::valueChanged, this, &DateStampForm::changed);
    connect(m_font_size, &QSpinBox::valueChanged, this, &DateStampForm::changed);
    connect(m_line_width, &QDoubleSpinBox::valueChanged, this, &DateStampForm::changed);
}

// Overwrites the form's keys whether or not the user edited them, so values that were clamped or
// replaced when the form was filled reach the record too.
void DateStampForm::write_to(nlohmann::ordered_json& record) const
{
    // Only a template form has this field, so an instance keeps the name already in its record.
    if (m_name) {
        const QString name = trimmed(m_name->text());
        // A name made only of spaces is empty after trimming and becomes "日付印", so no template is
        // saved without a name.
        record["name"] = utf8(name.isEmpty() ? QStringLiteral("日付印") : name);
    }
    const QString code = m_date_format->currentData().toString();
    // Trims the stored text only and leaves the field as typed, so a space entered between two
    // words does not vanish while typing.
    record["top_text"] = utf8(trimmed(m_top_text->text()));
    record["bottom_text"] = utf8(trimmed(m_bottom_text->text()));
    record["date_format"] = utf8(code);
    if (m_date) {
        // The ISO date and the printed text come from one QDate and the same code as date_format,
        // so the three keys agree. The constructor reads date_iso back, not date_text.
        const QDate date = m_date->date();
        record["date_iso"] = utf8(date.toString(QStringLiteral("yyyy-MM-dd")));
        record["date_text"] = utf8(format_stamp_date(date, code));
    }
    // name() gives the "#rrggbb" form, so pure red is stored as "#ff0000".
    record["color"] = utf8(m_color->color().name());
    // The sizes are stored as JSON numbers, not as text with the "mm" suffix.
    record["diameter_mm"] = m_diameter->value();
    record["font_size"] = m_font_size->value();
    record["line_width"] = m_line_width->value();
}
