/*
 * Lets the user edit the top heading, bottom heading and page number of a PDF and writes them into
 * that file. Settings travel as one JSON object with the keys "top", "bottom" and "page": they are
 * loaded from the PDF, spread over three tab widgets, and read back from those widgets for the
 * summary, the check and the save. Each section reports edits through one changed signal, which
 * redraws the summary. The dialog also keeps a snapshot of what the widgets gave after the last
 * fill or save, and closing compares against it to ask about unsaved edits.
 */
#include "gui/viewer/heading_page_number_dialog.h"

#include "core/json_format.h"
#include "core/pdf_engine.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/error_boundary.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/window_utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using heading_page_number_pdf::HeadingPageNumberSettings;
using Json = nlohmann::ordered_json;

namespace {

// Shows the label but stores the value as item data, which is what select_value() searches and
// base_values() saves; labels can change without touching stored settings. The combo has no parent
// until a layout takes it.
template <size_t N>
QComboBox* choice_combo(const std::array<headings::Choice, N>& choices)
{
    auto* combo = new QComboBox;
    for (const headings::Choice& choice : choices) {
        combo->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.value));
    }
    return combo;
}

// Selects the entry holding `value`, else the first one.
void select_value(QComboBox* combo, const QString& value)
{
    // findData() gives -1 for an unknown value, which max() turns into index 0.
    combo->setCurrentIndex(std::max(0, combo->findData(value)));
}

// A present key whose value is no string is "not in the table" (first entry);
// an absent key takes the default.
QString choice_value(const Json& values, const char* key, const QString& fallback)
{
    if (!values.is_object() || !values.contains(key)) {
        return fallback;
    }
    return json_format::text_value(values, key, QString());
}

// Reads a flag leniently, so a stored 1 or a non-empty string counts as on. Absent keys, null,
// zero and empty strings, arrays or objects count as off. The text "false" is a non-empty string
// and therefore on.
bool truth_of(const Json& values, const char* key)
{
    if (!values.is_object() || !values.contains(key)) {
        return false;
    }
    const Json& value = values.at(key);
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string() || value.is_array() || value.is_object()) {
        // The library's empty() reports false for a string even when it has no characters, so
        // strings need the second test.
        return !value.empty() && !(value.is_string() && value.get<std::string>().empty());
    }
    return false;
}

QString section_summary(const QString& label, const Json& section, const QString& text)
{
    // A section that is off gets a single line, and its remaining settings are left out of the
    // summary.
    if (!truth_of(section, "enabled")) {
        return QStringLiteral("<b>%1</b>：なし").arg(label);
    }
    const QString alignment = headings::label_of(headings::ALIGNMENT_CHOICES, json_format::text_value(section, "alignment"));
    const QString target = headings::label_of(headings::TARGET_CHOICES, json_format::text_value(section, "target"));
    // User texts go in as they are (rich text, not escaped).
    return QStringLiteral("<b>") + label + QStringLiteral("</b>：") + (text.isEmpty() ? QStringLiteral("（空欄）") : text)
        + QStringLiteral("<br>\u3000位置揃え：") + alignment + QStringLiteral(" ／ 対象：") + target
        + QStringLiteral(" ／ 文字：") + QString::number(json_format::int_value(section, "font_size", 10))
        + QStringLiteral("pt ") + json_format::text_value(section, "color");
}

} // namespace

// ------------------------------------------------------------ ColorButton

namespace headings {

ColorButton::ColorButton(const QString& color, QWidget* parent)
    : QPushButton(parent)
    , m_color(QColor::isValidColor(color) ? QColor(color) : QColor(QStringLiteral("#222222")))
{
    connect(this, &QPushButton::clicked, this, &ColorButton::choose_color);
    update_appearance();
}

QString ColorButton::color_name() const
{
    // Drops any alpha and fixes the letter case, so the same colour gives the same text when
    // modified() compares settings.
    return m_color.name(QColor::HexRgb).toLower();
}

void ColorButton::set_color(const QString& color)
{
    // An invalid name leaves the current colour in place instead of going back to the default. No
    // signal is sent, unlike a pick in choose_color().
    if (QColor::isValidColor(color)) {
        m_color = QColor(color);
    }
    update_appearance();
}

void ColorButton::choose_color()
{
    const std::optional<QColor> chosen = dialog::get_color(this, QStringLiteral("文字色を選択"), m_color);
    if (!chosen || !chosen->isValid()) {
        return;
    }
    m_color = *chosen;
    update_appearance();
    emit color_changed(color_name());
}

void ColorButton::update_appearance()
{
    // The default #222222 has a lightness of 34 and so gets white text.
    const QString text_color = m_color.lightness() < 128 ? QStringLiteral("#ffffff") : QStringLiteral("#111111");
    setText(color_name());
    setStyleSheet(QStringLiteral("QPushButton {background: %1;color: %2;padding: 5px 12px;border: 1px solid #777;"
                                 "border-radius: 4px;}")
                      .arg(color_name(), text_color));
}

} // namespace headings

// ------------------------------------------------------------ BaseSectionWidget

BaseSectionWidget::BaseSectionWidget(int page_count, QWidget* parent)
    : QWidget(parent)
    , m_page_count(std::max(1, page_count))
{
    auto* layout = new QVBoxLayout(this);
    enabled_check = new QCheckBox(QStringLiteral("この項目を表示する"));
    enabled_check->setObjectName(QStringLiteral("enabled_check"));
    layout->addWidget(enabled_check);
    auto* box = new QGroupBox(QStringLiteral("表示設定"));
    // Kept as a member because the derived sections insert their own rows above the shared ones.
    form = new QFormLayout(box);
    layout->addWidget(box);
    layout->addStretch(1);

    alignment_combo = choice_combo(headings::ALIGNMENT_CHOICES);
    target_combo = choice_combo(headings::TARGET_CHOICES);
    range_start = new QSpinBox;
    // The constructor raises the page count to at least 1, so the lower limit cannot exceed the
    // upper one.
    range_start->setRange(1, m_page_count);
    range_start->setValue(1);
    range_end = new QSpinBox;
    // The range must be set before the value. A QSpinBox starts with a maximum of 99, so for 250
    // pages the end would otherwise be cut to 99.
    range_end->setRange(1, m_page_count);
    range_end->setValue(m_page_count);
    auto* range = new QWidget;
    auto* range_layout = new QHBoxLayout(range);
    range_layout->setContentsMargins(0, 0, 0, 0);
    range_layout->addWidget(range_start);
    range_layout->addWidget(new QLabel(QStringLiteral("ページから")));
    range_layout->addWidget(range_end);
    range_layout->addWidget(new QLabel(QStringLiteral("ページまで")));
    range_layout->addStretch(1);
    font_size = new QSpinBox;
    font_size->setRange(6, 48);
    font_size->setValue(10);
    font_size->setSuffix(QStringLiteral(" pt"));
    color_button = new headings::ColorButton(QStringLiteral("#222222"));
    const auto margin_box = [](double value) {
        auto* spin = new QDoubleSpinBox;
        spin->setDecimals(1);
        spin->setRange(0.0, 80.0);
        spin->setSuffix(QStringLiteral(" mm"));
        spin->setValue(value);
        return spin;
    };
    side_margin = margin_box(15.0);
    vertical_margin = margin_box(8.0);

    // Adding the rows hands the widgets, created without a parent, to the group box, which then
    // owns them.
    form->addRow(QStringLiteral("位置揃え"), alignment_combo);
    form->addRow(QStringLiteral("設定対象"), target_combo);
    form->addRow(QStringLiteral("ページ範囲"), range);
    form->addRow(QStringLiteral("文字サイズ"), font_size);
    form->addRow(QStringLiteral("文字色"), color_button);
    form->addRow(QStringLiteral("左右余白"), side_margin);
    form->addRow(QStringLiteral("上下余白"), vertical_margin);

    // The check box and the target decide which inputs are usable, so these two refresh that state
    // before passing the change on. The connections come after the initial values, so building the
    // section emits nothing.
    connect(enabled_check, &QCheckBox::toggled, this, [this] {
        update_enabled();
        emit changed();
    });
    connect(target_combo, &QComboBox::currentIndexChanged, this, [this] {
        update_enabled();
        emit changed();
    });
    connect(alignment_combo, &QComboBox::currentIndexChanged, this, &BaseSectionWidget::changed);
    connect(range_start, &QSpinBox::valueChanged, this, &BaseSectionWidget::changed);
    connect(range_end, &QSpinBox::valueChanged, this, &BaseSectionWidget::changed);
    connect(font_size, &QSpinBox::valueChanged, this, &BaseSectionWidget::changed);
    connect(color_button, &headings::ColorButton::color_changed, this, &BaseSectionWidget::changed);
    connect(side_margin, &QDoubleSpinBox::valueChanged, this, &BaseSectionWidget::changed);
    connect(vertical_margin, &QDoubleSpinBox::valueChanged, this, &BaseSectionWidget::changed);
    update_enabled();
}

void BaseSectionWidget::update_enabled()
{
    const bool on = enabled_check->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{alignment_combo, target_combo, font_size, color_button,
                                                           side_margin, vertical_margin}) {
        widget->setEnabled(on);
    }
    // The page fields need both the check box on and the target set to "range"; either one alone
    // leaves them disabled.
    const bool range = on && target_combo->currentData().toString() == QStringLiteral("range");
    range_start->setEnabled(range);
    range_end->setEnabled(range);
}

// Reads disabled inputs too, so switching a section off does not lose its settings on save. The
// keys have to match those in set_base_values(), or a value would not survive being saved and
// loaded.
Json BaseSectionWidget::base_values() const
{
    Json values = Json::object();
    values["enabled"] = enabled_check->isChecked();
    values["alignment"] = alignment_combo->currentData().toString().toStdString();
    values["target"] = target_combo->currentData().toString().toStdString();
    values["range_start"] = range_start->value();
    values["range_end"] = range_end->value();
    values["font_size"] = font_size->value();
    values["color"] = color_button->color_name().toStdString();
    values["side_margin_mm"] = side_margin->value();
    values["vertical_margin_mm"] = vertical_margin->value();
    return values;
}

// Can be called with an incomplete object, since each missing key takes a default. Inputs that
// really change emit changed, so a connected dialog may redraw its summary several times during
// one call.
void BaseSectionWidget::set_base_values(const Json& values)
{
    enabled_check->setChecked(truth_of(values, "enabled"));
    select_value(alignment_combo, choice_value(values, "alignment", QStringLiteral("center")));
    select_value(target_combo, choice_value(values, "target", QStringLiteral("all")));
    // The spin box itself limits the upper end: with 12 pages, a stored start of 15 becomes 12,
    // and a stored 0 becomes 1.
    range_start->setValue(std::max(1, json_format::int_value(values, "range_start", 1)));
    // Without a stored end the last page is used. A stored end of 20 in a PDF that now has 12
    // pages becomes 12.
    range_end->setValue(std::min(m_page_count, std::max(1, json_format::int_value(values, "range_end", m_page_count))));
    // Sizes outside 6 to 48 are pulled to the nearest limit by the spin box, so a stored 60 is
    // shown, and later saved, as 48.
    font_size->setValue(json_format::int_value(values, "font_size", 10));
    color_button->set_color(json_format::text_value(values, "color", QStringLiteral("#222222")));
    side_margin->setValue(json_format::real_value(values, "side_margin_mm", 15.0));
    vertical_margin->setValue(json_format::real_value(values, "vertical_margin_mm", 8.0));
    update_enabled();
}

// ------------------------------------------------------------ HeadingSectionWidget

HeadingSectionWidget::HeadingSectionWidget(int page_count, const QString& label, QWidget* parent)
    : BaseSectionWidget(page_count, parent)
    , m_label(label)
{
    text_edit = new QLineEdit;
    text_edit->setObjectName(QStringLiteral("heading_text"));
    text_edit->setPlaceholderText(label + QStringLiteral("に表示する文字列"));
    // Row 0 puts the text above the shared rows the base class has already added.
    form->insertRow(0, QStringLiteral("文字列"), text_edit);
    connect(text_edit, &QLineEdit::textChanged, this, &BaseSectionWidget::changed);
}

Json HeadingSectionWidget::values() const
{
    // Starts from the shared settings and adds the text, so the result is a full section that
    // set_values() can take back.
    Json values = base_values();
    values["text"] = text_edit->text().toStdString();
    return values;
}

void HeadingSectionWidget::set_values(const Json& values)
{
    text_edit->setText(json_format::text_value(values, "text"));
    set_base_values(values);
}

// ------------------------------------------------------------ PageNumberSectionWidget

PageNumberSectionWidget::PageNumberSectionWidget(int page_count, QWidget* parent)
    : BaseSectionWidget(page_count, parent)
{
    format_edit = new QLineEdit(QStringLiteral("#"));
    format_edit->setPlaceholderText(QStringLiteral("例：ページ#、## / {pages}"));
    auto* help = new QLabel(QStringLiteral("半角の # がページ番号になります。複数の # はゼロ埋めです。\n"
                                           "例：# → 1、## → 01、ページ# / {pages} → ページ1 / 12"));
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("color: #555;"));
    // Never squeezed below its two lines when the tab is short of room.
    help->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    position_combo = new QComboBox;
    position_combo->addItem(QStringLiteral("ページ上部"), QStringLiteral("top"));
    position_combo->addItem(QStringLiteral("ページ下部"), QStringLiteral("bottom"));
    start_number = new QSpinBox;
    // A negative start has to be allowed explicitly, as a QSpinBox does not go below 0 by default.
    start_number->setRange(-9999, 999999);
    start_number->setValue(1);
    form->insertRow(0, QStringLiteral("書式"), format_edit);
    // Inserted without a label, so the help text spans both columns right below the format it
    // explains.
    form->insertRow(1, help);
    form->insertRow(2, QStringLiteral("表示位置"), position_combo);
    form->insertRow(3, QStringLiteral("開始番号"), start_number);
    connect(format_edit, &QLineEdit::textChanged, this, &BaseSectionWidget::changed);
    connect(position_combo, &QComboBox::currentIndexChanged, this, &BaseSectionWidget::changed);
    connect(start_number, &QSpinBox::valueChanged, this, &BaseSectionWidget::changed);
}

Json PageNumberSectionWidget::values() const
{
    Json values = base_values();
    const QString format = format_edit->text();
    // An emptied field is stored as "#". It therefore passes the format check in
    // validate_settings(), and clearing a field that held "#" does not count as a modification.
    values["format"] = (format.isEmpty() ? QStringLiteral("#") : format).toStdString();
    values["position"] = position_combo->currentData().toString().toStdString();
    values["start_number"] = start_number->value();
    return values;
}

void PageNumberSectionWidget::set_values(const Json& values)
{
    format_edit->setText(json_format::text_value(values, "format", QStringLiteral("#")));
    // A missing position means the bottom of the page, while an unknown one selects the first
    // entry, which is the top.
    select_value(position_combo, choice_value(values, "position", QStringLiteral("bottom")));
    start_number->setValue(json_format::int_value(values, "start_number", 1));
    set_base_values(values);
}

// ------------------------------------------------------------ HeadingPageNumberDialog

HeadingPageNumberDialog::HeadingPageNumberDialog(const QString& pdf_path, QWidget* parent)
    : QDialog(parent)
    , m_pdf_path(pdf_path)
{
    configure_resizable_dialog(this, QSize(680, 520));
    // A PDF that cannot be read leaves the dialog with the defaults; nothing is
    // written until a save succeeds.
    const bool readable = run_guarded(this, QStringLiteral("PDFを開けません"), [this] {
        // The document is local to this lambda, so it is gone again before load_settings() is
        // given the same path.
        PdfDocument doc = PdfDocument::open(m_pdf_path);
        // Has to be known before the sections are built, because they fix their page ranges in
        // their constructors.
        m_page_count = std::max(1, doc.page_count());
    });
    // Defaults go in first, so a failed load below still leaves complete settings to fill the
    // sections with.
    m_settings = heading_page_number_pdf::default_settings(m_page_count);
    // Skips the load when the PDF could not be opened, which also avoids a second error message
    // for the same file.
    if (readable) {
        run_guarded(this, QStringLiteral("PDFを開けません"),
                    [this] { m_settings = heading_page_number_pdf::load_settings(m_pdf_path); });
    }
    setWindowTitle(QStringLiteral("見出し・ページ番号 - ") + QFileInfo(pdf_path).fileName());
    resize(760, 720);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "上見出し・下見出し・ページ番号を設定します。保存済みの設定は、この画面を再度開いて修正できます。"
        "ページの追加・削除・並べ替え後は、［保存・更新］で現在のページ構成に合わせて振り直します。"));
    intro->setWordWrap(true);
    intro->setStyleSheet(
        QStringLiteral("QLabel { background: #eef5ff; border: 1px solid #aac8ef; padding: 9px; border-radius: 5px; }"));
    layout->addWidget(intro);

    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("section_tabs"));
    top_section = new HeadingSectionWidget(m_page_count, QStringLiteral("上見出し"));
    top_section->setObjectName(QStringLiteral("top_section"));
    bottom_section = new HeadingSectionWidget(m_page_count, QStringLiteral("下見出し"));
    page_section = new PageNumberSectionWidget(m_page_count);
    page_section->setObjectName(QStringLiteral("page_section"));
    // validate_settings() selects tabs by number: 0 for the top heading, 1 for the bottom heading,
    // 2 for the page number. Keep that order in step with it.
    tabs->addTab(top_section, QStringLiteral("上見出し"));
    tabs->addTab(bottom_section, QStringLiteral("下見出し"));
    tabs->addTab(page_section, QStringLiteral("ページ番号"));
    layout->addWidget(tabs);

    auto* summary_box = new QGroupBox(QStringLiteral("設定内容の確認"));
    auto* summary_layout = new QVBoxLayout(summary_box);
    summary_label = new QLabel;
    summary_label->setWordWrap(true);
    summary_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_layout->addWidget(summary_label);
    layout->addWidget(summary_box);

    auto* buttons = new QHBoxLayout;
    delete_button = new QPushButton(QStringLiteral("見出し・ページ番号をすべて削除"));
    delete_button->setStyleSheet(QStringLiteral("color: #a00000;"));
    close_button = new QPushButton(QStringLiteral("閉じる"));
    close_button->setObjectName(QStringLiteral("close_button"));
    save_button = new QPushButton(QStringLiteral("保存・更新"));
    save_button->setObjectName(QStringLiteral("save_button"));
    // Makes this the button that Enter normally triggers in the dialog; save_and_update() still
    // asks before it writes.
    save_button->setDefault(true);
    buttons->addWidget(delete_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    buttons->addWidget(save_button);
    layout->addLayout(buttons);

    // Filled before the changed signals are connected, so loading does not redraw the summary for
    // each input. The explicit update_preview() at the end draws it once instead.
    _fill_sections();
    for (BaseSectionWidget* section : std::initializer_list<BaseSectionWidget*>{top_section, bottom_section, page_section}) {
        connect(section, &BaseSectionWidget::changed, this, &HeadingPageNumberDialog::update_preview);
    }
    connect(save_button, &QPushButton::clicked, this, &HeadingPageNumberDialog::save_and_update);
    connect(delete_button, &QPushButton::clicked, this, &HeadingPageNumberDialog::delete_all);
    // reject() is virtual, so this reaches the override below and its question about unsaved
    // edits.
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    update_preview();
}

void HeadingPageNumberDialog::_fill_sections()
{
    // value() gives an empty object for a missing section, which then falls back to the defaults
    // in set_values().
    top_section->set_values(m_settings.value("top", Json::object()));
    bottom_section->set_values(m_settings.value("bottom", Json::object()));
    page_section->set_values(m_settings.value("page", Json::object()));
    // The snapshot is read back from the widgets, not copied from m_settings, because they may
    // have adjusted what they were given. A stored end page of 20 shown as 12 would otherwise make
    // an untouched dialog look modified.
    m_unchanged = current_settings();
}

bool HeadingPageNumberDialog::modified() const
{
    // Compares contents, so an edit that is undone by hand no longer counts. Both sides come from
    // current_settings() and so list their keys in the same order, which matters when ordered JSON
    // objects are compared.
    return current_settings() != m_unchanged;
}

void HeadingPageNumberDialog::reject()
{
    // Esc and the window's close button also end up here, so they ask the same question. Anything
    // but Yes keeps the dialog open.
    if (modified()
        && message_box::question(this, QStringLiteral("未保存の変更"),
                                 QStringLiteral("保存していない見出し・ページ番号の設定があります。\n"
                                                "閉じると、これらの変更は失われます。閉じてもよろしいですか？"))
            != QMessageBox::Yes) {
        return;
    }
    QDialog::reject();
}

HeadingPageNumberSettings HeadingPageNumberDialog::current_settings() const
{
    // Builds a new object with all three sections, including those switched off. update_preview()
    // relies on the three keys being present.
    HeadingPageNumberSettings settings = Json::object();
    settings["top"] = top_section->values();
    settings["bottom"] = bottom_section->values();
    settings["page"] = page_section->values();
    return settings;
}

bool HeadingPageNumberDialog::validate_settings(const HeadingPageNumberSettings& settings)
{
    // Checks the heading texts, then the number format, then the page ranges. The first problem
    // shows its message and ends the check, so the user sees one at a time.
    const std::array<std::pair<const char*, HeadingSectionWidget*>, 2> headings_in_order
        = {{{"top", top_section}, {"bottom", bottom_section}}};
    for (int tab = 0; tab < 2; ++tab) {
        const auto& [name, section] = headings_in_order[size_t(tab)];
        // value() returns a copy; binding it to a const reference keeps that copy alive to the end
        // of the loop body.
        const Json& values = settings.value(name, Json::object());
        // A text made of blanks counts as missing. A heading that is switched off may stay empty.
        if (truth_of(values, "enabled") && json_format::text_value(values, "text").trimmed().isEmpty()) {
            message_box::warning(this, QStringLiteral("入力不足"),
                                 section->label() + QStringLiteral("の文字列を入力してください。"));
            tabs->setCurrentIndex(tab);
            return false;
        }
    }
    const Json& page = settings.value("page", Json::object());
    // Looks for the half-width character, so a format containing just the full-width ＃ is refused.
    if (truth_of(page, "enabled") && !json_format::text_value(page, "format", QStringLiteral("#")).contains(QLatin1Char('#'))) {
        message_box::warning(this, QStringLiteral("ページ番号の書式"),
                             QStringLiteral("ページ番号の書式には半角の # を1つ以上入力してください。"));
        tabs->setCurrentIndex(2);
        return false;
    }
    for (const char* name : heading_page_number_pdf::SECTION_NAMES) {
        const Json& values = settings.value(name, Json::object());
        // Equal pages are fine: 3 to 3 selects a single page and passes, while 5 to 3 is refused.
        // Other targets ignore the two numbers.
        if (json_format::text_value(values, "target") == QStringLiteral("range")
            && json_format::int_value(values, "range_start", 1) > json_format::int_value(values, "range_end", 1)) {
            message_box::warning(this, QStringLiteral("ページ範囲"), QStringLiteral("開始ページは終了ページ以下にしてください。"));
            return false;
        }
    }
    return true;
}

void HeadingPageNumberDialog::update_preview()
{
    const HeadingPageNumberSettings settings = current_settings();
    // On a const object, operator[] requires the key to exist; current_settings() sets these three
    // each time.
    const Json& top = settings["top"];
    const Json& bottom = settings["bottom"];
    const Json& page = settings["page"];
    // Runs the entered format with the start number as a sample, so the summary shows a finished
    // number instead of the pattern.
    const QString first_number = heading_page_number_pdf::format_page_number(
        json_format::text_value(page, "format", QStringLiteral("#")), json_format::int_value(page, "start_number", 1),
        m_page_count);
    summary_label->setText(
        QStringList{section_summary(QStringLiteral("上見出し"), top, json_format::text_value(top, "text")),
                    section_summary(QStringLiteral("下見出し"), bottom, json_format::text_value(bottom, "text")),
                    section_summary(QStringLiteral("ページ番号（対象開始ページの例）"), page, first_number)}
            .join(QStringLiteral("<br><br>")));
}

void HeadingPageNumberDialog::save_and_update()
{
    // Taken once, so the settings that were checked are the ones written and remembered.
    const HeadingPageNumberSettings settings = current_settings();
    if (!validate_settings(settings)) {
        return;
    }
    if (message_box::question(this, QStringLiteral("元PDFへ保存・更新"),
                              QStringLiteral("現在の設定で見出しとページ番号を作り直し、元PDFへ上書き保存します。\n"
                                             "既存のQuillFern見出し・ページ番号は置き換えられます。\n\n実行しますか？"))
        != QMessageBox::Yes) {
        return;
    }
    // On failure the snapshot stays as it was, so the edits still count as unsaved and can be
    // tried again.
    if (!run_guarded(this, QStringLiteral("保存エラー"),
                     [&] { heading_page_number_pdf::overwrite_settings(m_pdf_path, settings); })) {
        return;
    }
    // The sections now show what the PDF holds.
    m_unchanged = settings;
    // The file is already written at this point, so a failed reload shows an error but does not
    // stop the saved signal.
    run_guarded(this, QStringLiteral("保存エラー"), [this] { m_settings = heading_page_number_pdf::load_settings(m_pdf_path); });
    // Directly connected receivers run before the message box opens, so they need not wait for the
    // user to dismiss it.
    emit saved(m_pdf_path);
    message_box::information(this, QStringLiteral("保存完了"), QStringLiteral("見出しとページ番号を元PDFへ保存・更新しました。"));
}

void HeadingPageNumberDialog::delete_all()
{
    if (message_box::question(this, QStringLiteral("見出し・ページ番号を削除"),
                              QStringLiteral("QuillFernで設定した上見出し・下見出し・ページ番号をすべて削除しますか？"))
        != QMessageBox::Yes) {
        return;
    }
    const bool removed = run_guarded(this, QStringLiteral("削除エラー"),
                                     [this] { heading_page_number_pdf::remove_all(m_pdf_path); });
    // A failed removal leaves the sections and the snapshot untouched.
    if (!removed) {
        return;
    }
    m_settings = heading_page_number_pdf::default_settings(m_page_count);
    // Puts the defaults into the widgets and renews the snapshot, so closing right after a
    // deletion asks nothing.
    _fill_sections();
    // The widgets signal just real changes, so a fill that alters nothing would not redraw the
    // summary by itself.
    update_preview();
    emit saved(m_pdf_path);
    message_box::information(this, QStringLiteral("削除完了"), QStringLiteral("見出しとページ番号を削除しました。"));
}
