/*
 * Shows one catalogue row as an editable form with read-only facts below it, and turns button
 * presses into signals that carry the item's id. item_metadata gathers the facts, set_item fills
 * the controls and then keeps a snapshot read back through fields(), and has_unsaved_edits
 * compares the controls with that snapshot. Saving hands over the same fields(), so what is
 * compared is also what is stored. Whether the form can be edited depends on three states
 * together: an item is shown, the panel is not read-only, and no more than one item is selected.
 */
#include "gui/mainwindow/property_panel.h"

#include "core/config.h"
#include "core/thumbnails.h"
#include "core/text_fold.h"
#include "gui/widgets/format.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const char* const TAG_BUTTON_STYLE =
    "QPushButton { border: 1px solid #b8c7d5; border-radius: 10px; padding: 2px 7px; background: #eef5fb;"
    " text-align: left;}QPushButton:hover { background: #d8ebfa; border-color: #6fa9d5;}";

// Same order and length as fact_labels, which the constructor indexes with the same counter, and
// as the facts array in set_item. A row added or moved here has to be added or moved there too.
const char* const FACT_ROWS[] = {"種類", "ファイル名", "保存場所", "サイズ", "ページ数", "更新日時", "追加日時", "情報更新"};

// ItemMetadata's fields start as "-" already; this catches texts that arrive empty, such as the
// row's updated_at when it has no value.
QString or_dash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

// All seven fields go in, changed or not, and the flags as the integers 0 or 1 rather than as
// booleans.
QVariantMap ItemPropertyFields::to_variant_map() const
{
    return {
        {QStringLiteral("display_name"), display_name},
        {QStringLiteral("tags"), tags},
        {QStringLiteral("memo"), memo},
        {QStringLiteral("color_label"), color_label},
        {QStringLiteral("favorite"), favorite},
        {QStringLiteral("important"), important},
        {QStringLiteral("unread"), unread},
    };
}

// Folders and stacks return before the path is looked at, so their file facts stay "-". Any other
// type is treated as a file: a path ending in .pdf, in any letter case, is a PDF and everything
// else is called a picture. The text fact is not filled here and keeps its "-".
ItemMetadata item_metadata(const ItemRow& row, int stack_member_count)
{
    ItemMetadata metadata;
    if (row.item_type == QLatin1String("folder")) {
        metadata.type = QStringLiteral("フォルダー");
        return metadata;
    }
    if (row.item_type == QLatin1String("stack")) {
        metadata.type = QStringLiteral("書類の束");
        metadata.size = QStringLiteral("%1件").arg(stack_member_count);
        return metadata;
    }
    const bool is_pdf = row.file_path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
    const QFileInfo file(row.file_path);
    metadata.type = is_pdf ? QStringLiteral("PDF文書") : QStringLiteral("画像");
    metadata.file_name = file.fileName();
    metadata.path = row.file_path;
    // A missing file keeps its name and path and says so in the size row, while its modification
    // time stays "-".
    if (file.exists()) {
        metadata.size = human_size(double(file.size()));
        metadata.modified =
            file.lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    } else {
        metadata.size = QStringLiteral("元ファイルなし");
    }
    if (is_pdf) {
        // An empty result reads "取得できません", which differs from the "-" of a picture, where a page
        // count does not apply. The count is asked for even when the file was found missing above.
        const std::optional<int> pages = thumbnails::pdf_page_count(row.file_path);
        metadata.page_count = pages ? QString::number(*pages) : QStringLiteral("取得できません");
    }
    return metadata;
}

// Builds the controls first, then puts the panel in its empty state, and installs the event
// filters last, because eventFilter uses m_scroll and color_combo and the row fitting needs the
// finished form.
PropertyPanel::PropertyPanel(QWidget* parent)
    : QWidget(parent)
{
    setMinimumWidth(170);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = m_scroll = new QScrollArea(this);
    // The content follows the viewport's width, so the fields shrink and grow with the dock; the
    // horizontal bar appears only below the content's minimum width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* content = m_content = new QWidget(scroll);
    content->setMinimumWidth(160);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(7);
    scroll->setWidget(content);

    selection_note = new QLabel(content);
    selection_note->setObjectName(QStringLiteral("selection_note"));
    selection_note->setWordWrap(true);
    selection_note->setStyleSheet(
        QStringLiteral("QLabel { background: #fff4cf; border: 1px solid #d9b84a; padding: 5px; }"));
    selection_note->hide();
    column->addWidget(selection_note);

    thumbnail_label = new QLabel(QStringLiteral("未選択"), content);
    thumbnail_label->setAlignment(Qt::AlignCenter);
    thumbnail_label->setMinimumHeight(125);
    thumbnail_label->setMaximumHeight(160);
    // The horizontal size hint is ignored, so a wide preview cannot push the panel wider.
    thumbnail_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    thumbnail_label->setStyleSheet(QStringLiteral("QLabel { background: #f4f4f4; border: 1px solid #cccccc; }"));
    column->addWidget(thumbnail_label);

    auto* form = m_form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addLayout(form);

    name_edit = new QLineEdit(content);
    name_edit->setMinimumWidth(0);
    form->addRow(QStringLiteral("表示名 / 束のタイトル"), name_edit);

    tags_edit = new QLineEdit(content);
    tags_edit->setMinimumWidth(0);
    tags_edit->setPlaceholderText(QStringLiteral("例：議会, 重要, 見積"));
    form->addRow(QStringLiteral("タグ"), tags_edit);

    tag_suggestion_area = new QScrollArea(content);
    tag_suggestion_area->setWidgetResizable(true);
    tag_suggestion_area->setFrameShape(QFrame::StyledPanel);
    tag_suggestion_area->setMinimumHeight(48);
    tag_suggestion_area->setMaximumHeight(116);
    auto* suggestions = new QWidget(tag_suggestion_area);
    tag_suggestion_layout = new QGridLayout(suggestions);
    tag_suggestion_layout->setContentsMargins(4, 4, 4, 4);
    tag_suggestion_layout->setHorizontalSpacing(4);
    tag_suggestion_layout->setVerticalSpacing(4);
    tag_suggestion_area->setWidget(suggestions);
    form->addRow(QStringLiteral("使用済みタグ"), tag_suggestion_area);

    memo_edit = new QPlainTextEdit(content);
    memo_edit->setMinimumHeight(105);
    memo_edit->setMinimumWidth(0);
    form->addRow(QStringLiteral("メモ"), memo_edit);

    color_combo = new QComboBox(content);
    color_combo->setMinimumWidth(0);
    // Each entry shows the label and carries the stored value as its data; fields() and
    // _select_color work with the data. These fixed entries must come first, since _select_color
    // cuts the list back to their number.
    for (const config::Preset& label : config::COLOR_LABELS) {
        color_combo->addItem(QString::fromUtf8(label.label), QString::fromLatin1(label.value));
    }
    form->addRow(QStringLiteral("色ラベル"), color_combo);

    auto* flags = new QWidget(content);
    auto* flag_column = new QVBoxLayout(flags);
    flag_column->setContentsMargins(0, 0, 0, 0);
    flag_column->setSpacing(2);
    favorite_check = new QCheckBox(QStringLiteral("お気に入り"), flags);
    important_check = new QCheckBox(QStringLiteral("重要"), flags);
    unread_check = new QCheckBox(QStringLiteral("未読"), flags);
    for (QCheckBox* check : {favorite_check, important_check, unread_check}) {
        flag_column->addWidget(check);
    }
    form->addRow(QStringLiteral("状態"), flags);

    for (std::size_t i = 0; i < fact_labels.size(); ++i) {
        auto* fact = new QLabel(QStringLiteral("-"), content);
        fact->setWordWrap(true);
        fact->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fact->setMinimumWidth(0);
        // A long path without spaces has a wide size hint; ignoring it leaves the width to the
        // form instead of letting one fact stretch the panel.
        fact->setSizePolicy(QSizePolicy::Ignored, fact->sizePolicy().verticalPolicy());
        fact->setTextFormat(Qt::PlainText); // file names are shown as they are, never as markup
        form->addRow(QString::fromUtf8(FACT_ROWS[i]), fact);
        fact_labels[i] = fact;
    }
    text_fact = new QLabel(QStringLiteral("-"), content);
    text_fact->setObjectName(QStringLiteral("text_fact"));
    text_fact->setWordWrap(true);
    text_fact->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_fact->setMinimumWidth(0);
    text_fact->setSizePolicy(QSizePolicy::Ignored, text_fact->sizePolicy().verticalPolicy());
    text_fact->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("本文"), text_fact);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    save_button = new QPushButton(QStringLiteral("変更を保存"), content);
    revert_button = new QPushButton(QStringLiteral("元に戻す"), content);
    for (QPushButton* button : {save_button, revert_button}) {
        button->setMinimumWidth(0);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    versions_button = new QPushButton(QStringLiteral("以前の版…"), content);
    versions_button->setObjectName(QStringLiteral("versions_button"));
    versions_button->setToolTip(QStringLiteral("上書き保存する前の版を一覧し、元に戻します"));
    // Not part of set_enabled_state: set_item and clear switch this button themselves, so it stays
    // usable for a PDF in a read-only panel.
    versions_button->setEnabled(false);
    column->addWidget(versions_button);
    column->addStretch(1);
    // The id is read when the button is clicked, so the one connection serves whichever item is
    // shown at that time.
    connect(versions_button, &QPushButton::clicked, this, [this] {
        if (item_id) {
            emit versions_requested(*item_id);
        }
    });

    connect(save_button, &QPushButton::clicked, this, &PropertyPanel::_emit_save);
    connect(revert_button, &QPushButton::clicked, this, &PropertyPanel::_emit_revert);
    connect(name_edit, &QLineEdit::returnPressed, this, &PropertyPanel::_emit_save);
    connect(tags_edit, &QLineEdit::returnPressed, this, &PropertyPanel::_emit_save);

    // Both calls touch controls made above, so they have to stay after the form is built. The
    // empty list puts in the note that there are no used tags yet.
    set_tag_suggestions({});
    set_enabled_state(false);

    // The viewport is watched rather than the panel, because its width is what the rows must fit
    // into, and it also changes when the vertical scroll bar comes or goes.
    scroll->viewport()->installEventFilter(this);
    // The wheel scrolls the panel; it changes the colour only once the
    // chooser was clicked or tabbed into, not while the pointer passes over it.
    color_combo->setFocusPolicy(Qt::StrongFocus);
    // The focus policy only keeps the wheel from giving focus; an unfocused chooser would still
    // change its entry on a wheel turn, so the filter has to catch the event.
    color_combo->installEventFilter(this);
}

// A resize is only observed and goes on to its normal handling; a wheel turn over the unfocused
// chooser is redirected and consumed.
bool PropertyPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        _fit_rows_to_width();
    } else if (watched == color_combo && event->type() == QEvent::Wheel && !color_combo->hasFocus()) {
        // The scroll area handles the wheel through its viewport. Returning true keeps the chooser
        // from acting on the same event.
        QCoreApplication::sendEvent(m_scroll->viewport(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Chooses between fields beside and below their labels from the width left over. With 8 pixel
// margins, a widest label of 130 and a spacing of 6, a viewport of 300 leaves 300 - 16 - 130 - 6 =
// 148, enough for MIN_FIELD_WIDTH; a viewport of 290 leaves 138, so all rows wrap. The labels are
// measured by size hint, so their share of the sum does not depend on the policy now in force.
void PropertyPanel::_fit_rows_to_width()
{
    int label_width = 0;
    for (int row = 0; row < m_form->rowCount(); ++row) {
        if (QLayoutItem* label = m_form->itemAt(row, QFormLayout::LabelRole)) {
            label_width = std::max(label_width, label->sizeHint().width());
        }
    }
    const QMargins margins = m_content->layout()->contentsMargins();
    // A negative spacing means that the form has no single value to report; it counts as 0 instead
    // of widening the field.
    const int field_width = m_scroll->viewport()->width() - margins.left() - margins.right() - label_width
        - std::max(m_form->horizontalSpacing(), 0);
    // Beside the long labels a narrow dock leaves the fields a sliver, and
    // facts broken into many lines there get less height than they need
    // (clipped paths and times): then every field goes below its label.
    const QFormLayout::RowWrapPolicy policy
        = field_width < MIN_FIELD_WIDTH ? QFormLayout::WrapAllRows : QFormLayout::WrapLongRows;
    if (m_form->rowWrapPolicy() != policy) {
        m_form->setRowWrapPolicy(policy);
    }
}

// `enabled` is a request only: a read-only panel or a selection of several items overrides it.
// That lets set_item ask for true without knowing about either state.
void PropertyPanel::set_enabled_state(bool enabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{name_edit, tags_edit, tag_suggestion_area, memo_edit,
                                                            color_combo, favorite_check, important_check,
                                                            unread_check, save_button, revert_button}) {
        control->setEnabled(enabled && !m_read_only && m_selection_count <= 1);
    }
}

void PropertyPanel::set_selection_count(int count)
{
    m_selection_count = count;
    selection_note->setVisible(count > 1);
    if (count > 1) {
        selection_note->setText(QStringLiteral("%1件を選択中です。表示しているのは最後に選んだ項目です。"
                                               "編集するには1件だけ選んでください。")
                                    .arg(count));
    }
    // Recomputed from item_id, so going back from several items to one enables the form again,
    // while a panel without an item stays disabled.
    set_enabled_state(item_id.has_value());
}

// There is no way back: m_read_only is not reset, so later calls of set_item and
// set_selection_count leave the controls disabled.
void PropertyPanel::set_read_only(const QString& reason)
{
    m_read_only = true;
    for (QWidget* control : std::initializer_list<QWidget*>{name_edit, tags_edit, memo_edit, color_combo,
                                                            favorite_check, important_check, unread_check,
                                                            save_button}) {
        control->setToolTip(reason);
    }
    set_enabled_state(false);
}

// Resetting item_id is what makes the panel empty: the three signals are then held back and
// has_unsaved_edits is false. m_shown_fields keeps its old values, which do not matter without an
// item.
void PropertyPanel::clear()
{
    item_id.reset();
    versions_button->setEnabled(false);
    m_selection_count = 0;
    selection_note->hide();
    thumbnail_label->setPixmap(QPixmap());
    thumbnail_label->setText(QStringLiteral("未選択"));
    name_edit->clear();
    tags_edit->clear();
    memo_edit->clear();
    // An empty colour also removes the extra entry that an earlier item may have added.
    _select_color(QString());
    for (QCheckBox* check : {favorite_check, important_check, unread_check}) {
        check->setChecked(false);
    }
    for (QLabel* fact : fact_labels) {
        fact->setText(QStringLiteral("-"));
    }
    text_fact->setText(QStringLiteral("-"));
    set_enabled_state(false);
}

// Overwrites whatever the controls hold, unsaved edits included, so a caller that wants to keep
// them has to ask has_unsaved_edits first.
void PropertyPanel::set_item(const ItemRow& row, const ItemMetadata& metadata, const QPixmap& preview)
{
    item_id = row.id;
    set_enabled_state(true);
    // Shown always, so that the panel's layout does not change with the item.
    versions_button->setEnabled(row.item_type == QLatin1String("document")
                                && row.file_path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive));

    if (!preview.isNull()) {
        // Fits the picture into 180 × 135 and keeps its shape: a page of 600 × 900 is scaled by
        // 0.15 to 90 × 135.
        thumbnail_label->setPixmap(preview.scaled(180, 135, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        thumbnail_label->setPixmap(QPixmap());
        if (row.item_type == QLatin1String("folder")) {
            thumbnail_label->setText(QStringLiteral("フォルダー"));
        } else if (row.item_type == QLatin1String("stack")) {
            thumbnail_label->setText(QStringLiteral("フラットファイル"));
        } else {
            thumbnail_label->setText(QStringLiteral("書類"));
        }
    }

    name_edit->setText(row.display_name);
    tags_edit->setText(row.tags);
    memo_edit->setPlainText(row.memo);
    _select_color(row.color_label);
    favorite_check->setChecked(row.favorite != 0);
    important_check->setChecked(row.important != 0);
    unread_check->setChecked(row.unread != 0);

    // In the order of FACT_ROWS. The first six come from the metadata, the last two from the row
    // itself.
    const QString facts[] = {metadata.type,     metadata.file_name,  metadata.path,
                             metadata.size,     metadata.page_count, metadata.modified,
                             row.created_at,    row.updated_at.value_or(QString())};
    for (std::size_t i = 0; i < fact_labels.size(); ++i) {
        fact_labels[i]->setText(or_dash(facts[i]));
    }
    text_fact->setText(or_dash(metadata.text));
    // Must come after every control is filled. The snapshot is read from the controls and not from
    // the row, because reading back can change a value: an empty name becomes "無題", tags lose
    // outer spaces, and a colour may take the list's spelling. Compared with the row, such an item
    // would seem edited as soon as it is shown.
    m_shown_fields = fields();
}

// Looks for the colour in three steps: an exact match, a match in any letter case, and for a
// colour still not found an entry of its own.
void PropertyPanel::_select_color(const QString& color_label)
{
    // Only the fixed entries stay; an entry added for an unknown colour goes.
    while (color_combo->count() > int(config::COLOR_LABELS.size())) {
        color_combo->removeItem(color_combo->count() - 1);
    }
    int index = color_combo->findData(color_label);
    if (index < 0) {
        // A stored "#FFAA00" finds an entry "#ffaa00" here. fields() then returns the entry's
        // spelling, so the next save writes that one.
        for (int i = 0; i < color_combo->count(); ++i) {
            if (color_combo->itemData(i).toString().compare(color_label, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
    }
    if (index < 0 && !color_label.isEmpty()) {
        // A colour outside the list (new folders' and stacks' own colours) is
        // kept as an entry of its own, so saving the other fields does not erase it.
        QPixmap swatch(12, 12);
        swatch.fill(QColor(color_label));
        color_combo->addItem(QIcon(swatch), QStringLiteral("現在の色"), color_label);
        index = color_combo->count() - 1;
        color_combo->setItemData(index, color_label, Qt::ToolTipRole);
    }
    // The index is still -1 only for an empty colour that no entry carries; the first entry is
    // then chosen.
    color_combo->setCurrentIndex(std::max(index, 0));
}

// Rebuilds the whole grid on each call; tags beyond MAX_TAG_SUGGESTIONS are left out, so the
// caller's order decides which ones appear.
void PropertyPanel::set_tag_suggestions(const QStringList& tags)
{
    // takeAt only removes the entry from the layout; the button or note and the layout item both
    // have to be deleted by hand.
    while (QLayoutItem* item = tag_suggestion_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // QGridLayout keeps its rows and their stretch after its items are gone. A stretch left from a
    // shorter list would open a gap among the new buttons.
    for (int row = 0; row < tag_suggestion_layout->rowCount(); ++row) {
        tag_suggestion_layout->setRowStretch(row, 0);
    }

    const int count = std::min<int>(tags.size(), MAX_TAG_SUGGESTIONS);
    QWidget* holder = tag_suggestion_area->widget();
    for (int k = 0; k < count; ++k) {
        const QString tag = tags[k];
        // A single "&" in a button's text marks a shortcut key, so "R&D" is written "R&&D" to show
        // as it is. The tooltip and the click use the tag unchanged.
        auto* button = new QPushButton(QString(tag).replace(QLatin1Char('&'), QLatin1String("&&")), holder);
        button->setToolTip(QStringLiteral("クリックしてタグ「%1」を追加").arg(tag));
        button->setMaximumHeight(27);
        button->setStyleSheet(QString::fromLatin1(TAG_BUTTON_STYLE));
        connect(button, &QPushButton::clicked, this, [this, tag] { add_tag_value(tag); });
        // Two columns, row by row: the sixth tag, k = 5, goes to row 2, column 1.
        tag_suggestion_layout->addWidget(button, k / 2, k % 2);
    }
    // The first row below the buttons, rounded up for an odd count: 5 tags fill rows 0 to 2 and
    // give 3. The stretch set on it takes the spare height and keeps the buttons together at the
    // top.
    int next_row = (count + 1) / 2;
    if (count == 0) {
        auto* none = new QLabel(QStringLiteral("まだ使用済みタグはありません"), holder);
        none->setWordWrap(true);
        none->setStyleSheet(QStringLiteral("color: #777777;"));
        tag_suggestion_layout->addWidget(none, 0, 0, 1, 2);
        next_row = 1;
    }
    tag_suggestion_layout->setRowStretch(next_row, 1);
}

// Works on the text now in the field, so tags typed but not yet saved are kept, and nothing is
// stored until the form is saved. The field is rewritten even when the tag is already there.
void PropertyPanel::add_tag_value(const QString& value)
{
    const QString tag = value.trimmed();
    if (tag.isEmpty()) {
        return;
    }
    QStringList values = Database::split_tags(tags_edit->text());
    const QString folded = fold_case(tag);
    const bool present = std::any_of(values.cbegin(), values.cend(),
                                     [&folded](const QString& existing) { return fold_case(existing) == folded; });
    if (!present) {
        values << tag;
    }
    tags_edit->setText(values.join(QStringLiteral(", ")));
    tags_edit->setFocus();
}

void PropertyPanel::focus_name()
{
    name_edit->setFocus();
    name_edit->selectAll();
}

// The form as it would be stored. Outer spaces in the name and tags are cut here, so typing only
// such spaces does not count as an edit; the memo is taken untouched, where a space does count.
ItemPropertyFields PropertyPanel::fields() const
{
    ItemPropertyFields fields;
    fields.display_name = name_edit->text().trimmed();
    if (fields.display_name.isEmpty()) {
        fields.display_name = QStringLiteral("無題");
    }
    fields.tags = tags_edit->text().trimmed();
    fields.memo = memo_edit->toPlainText();
    // The entry's data, not its visible label; for "現在の色" that is the colour the item came with.
    fields.color_label = color_combo->currentData().toString();
    fields.favorite = favorite_check->isChecked() ? 1 : 0;
    fields.important = important_check->isChecked() ? 1 : 0;
    fields.unread = unread_check->isChecked() ? 1 : 0;
    return fields;
}

bool PropertyPanel::has_unsaved_edits() const
{
    return item_id && fields() != m_shown_fields;
}

// Reached from the button and from Enter in the name or tags field. The snapshot is not renewed
// here, so has_unsaved_edits stays true until the item is set again.
void PropertyPanel::_emit_save()
{
    if (item_id) {
        emit save_requested(*item_id, fields());
    }
}

// The controls keep the edited values until set_item runs again with the stored row.
void PropertyPanel::_emit_revert()
{
    if (item_id) {
        emit revert_requested(*item_id);
    }
}
