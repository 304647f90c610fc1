/*
 * Lets the user create, manage, choose and change date stamps in four dialogs built around a
 * shared preview. The manager and the picker work on the same store: each copies the addressable
 * records into m_entries, shows one row per entry, and finds the current record by row number. The
 * manager writes changes back by id and then reloads, while the picker opens the manager and
 * reloads when it closes. The template and instance dialogs never touch a store; they keep a
 * working record, lay the form's values over a copy of it, and hand that copy to the caller after
 * acceptance.
 */
#include "gui/stamps/date_stamp_dialogs.h"

#include "gui/stamps/date_stamp_form.h"
#include "gui/stamps/date_stamp_widgets.h"
#include "gui/widgets/message_boxes.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <type_traits>

using json_format::text_value;

namespace {

// The JSON records hold std::string values in UTF-8, which is what toStdString produces; "印"
// becomes three bytes.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString default_text(const char* value)
{
    return QString::fromUtf8(value);
}

// Made without a parent: the dialog takes ownership once the layout holding the preview is
// installed on it.
DateStampPreview* make_preview()
{
    auto* preview = new DateStampPreview;
    preview->setObjectName(QStringLiteral("preview"));
    return preview;
}

// Lays `left` (a widget or a layout) and `right` side by side, each taking half the width.
template <typename Left>
void two_halves(QDialog* dialog, Left* left, QLayout* right)
{
    // Constructing the row with the dialog installs it as the dialog's top-level layout, so this
    // can be done once per dialog.
    auto* row = new QHBoxLayout(dialog);
    // Has to be decided at compile time: a widget type has no valid addLayout call and a layout
    // type no valid addWidget call, so a plain if would not compile.
    if constexpr (std::is_base_of_v<QWidget, Left>) {
        row->addWidget(left, 1);
    } else {
        row->addLayout(left, 1);
    }
    row->addLayout(right, 1);
}

// `left` beside the preview over the dialog's buttons, which accept and reject it.
template <typename Left>
void beside_preview(QDialog* dialog, Left* left, DateStampPreview* preview, QDialogButtonBox* buttons)
{
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* right = new QVBoxLayout;
    right->addWidget(preview, 1);
    right->addWidget(buttons);
    two_halves(dialog, left, right);
}

// The templates the dialogs offer: the stored records that can be addressed
// by their id. Other stored elements are kept in the store untouched.
std::vector<DateStampTemplate> listed_templates(const DateStampTemplateStore& store)
{
    std::vector<DateStampTemplate> listed;
    for (DateStampTemplate& element : store.all()) {
        // Skipped elements make this list shorter than the store, so a row number is an index into
        // m_entries and never into the store. Store changes therefore go by id.
        if (element.is_object() && !stamp_template_id(element).isEmpty()) {
            listed.push_back(std::move(element));
        }
    }
    return listed;
}

// Row of the first entry with this id; the first row when none has it.
int row_of(const std::vector<DateStampTemplate>& entries, const QString& id)
{
    // With ids a, b, c, looking for "c" gives 2, while "x" or an empty id gives 0. An empty list
    // also gives 0, so callers check for that first and use -1.
    for (int row = 0; row < int(entries.size()); ++row) {
        if (!id.isEmpty() && stamp_template_id(entries[row]) == id) {
            return row;
        }
    }
    return 0;
}

// The substitute name is for display only; the record itself is not changed.
QString display_name(const DateStampTemplate& stamp_template)
{
    const QString name = text_value(stamp_template, "name");
    return name.isEmpty() ? QStringLiteral("日付印") : name;
}

QString stamp_date_text(const DateStampTemplate& stamp_template, const QDate& date)
{
    return format_stamp_date(date, text_value(stamp_template, "date_format", default_text(DEFAULT_STAMP_DATE_FORMAT)));
}

// Runs one store change. A failed write is shown; the change itself stays in
// the store's memory, so the caller goes on as after a success.
void run_store_change(QWidget* parent, const std::function<void()>& change)
{
    try {
        // Only DateStampStoreError is caught. Any other exception passes through the caller, which
        // then skips its reload and its signal.
        change();
    } catch (const DateStampStoreError& error) {
        message_box::critical(parent, QStringLiteral("保存エラー"),
                              error.message()
                                  + QStringLiteral("\n\n変更はこの画面に残っていますが、ファイルには保存されていません。"
                                                   "\n保存先を書き込めるようにしてから、もう一度操作してください。"));
    }
}

} // namespace

// ---------------------------------------------------------------------------

DateStampTemplateDialog::DateStampTemplateDialog(const DateStampTemplate& stamp_template, QWidget* parent)
    : QDialog(parent)
    , m_template(stamp_template.is_object() && !stamp_template.empty() ? stamp_template : new_date_stamp_template())
{
    setWindowTitle(QStringLiteral("日付印テンプレート"));
    resize(650, 430);

    // The form reads m_template, not the constructor's argument, so a new template shows its
    // default values.
    m_form = new DateStampForm(DateStampForm::Kind::Template, m_template);

    m_preview = make_preview();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("登録・更新"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    beside_preview(this, m_form, m_preview, buttons);

    connect(m_form, &DateStampForm::changed, this, &DateStampTemplateDialog::_update_preview);
    // The form was filled before its signal was connected, so the first preview has to be drawn by
    // hand.
    _update_preview();
}

// Works on a copy, so it can be called for every preview and again after acceptance. The id comes
// from m_template and is the same in each result.
DateStampTemplate DateStampTemplateDialog::result_template() const
{
    DateStampTemplate result = m_template;
    m_form->write_to(result);
    return result;
}

// Draws from result_template, so the preview shows the values that would be saved, the trimmed
// texts included. A template has no date of its own; today's stands in.
void DateStampTemplateDialog::_update_preview()
{
    const DateStampTemplate current = result_template();
    m_preview->set_data(current, stamp_date_text(current, QDate::currentDate()));
}

// ---------------------------------------------------------------------------

DateStampManagerDialog::DateStampManagerDialog(DateStampTemplateStore& store, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
{
    setWindowTitle(QStringLiteral("日付印の登録・管理"));
    resize(820, 500);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("template_list"));
    auto* left = new QVBoxLayout;
    left->addWidget(m_list);

    m_preview = make_preview();
    auto* create = new QPushButton(QStringLiteral("新規"));
    auto* edit = new QPushButton(QStringLiteral("編集"));
    auto* duplicate = new QPushButton(QStringLiteral("複製"));
    auto* remove = new QPushButton(QStringLiteral("削除"));
    auto* close = new QPushButton(QStringLiteral("閉じる"));
    auto* actions = new QHBoxLayout;
    for (QPushButton* button : {create, edit, duplicate, remove}) {
        // Push buttons in a dialog are auto-default unless told otherwise. Turning this off keeps
        // Enter from picking one of these actions as the dialog's default button.
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    auto* right = new QVBoxLayout;
    right->addWidget(m_preview, 1);
    right->addLayout(actions);
    right->addWidget(close);
    two_halves(this, left, right);

    connect(m_list, &QListWidget::currentRowChanged, this, &DateStampManagerDialog::_show_current);
    connect(create, &QPushButton::clicked, this, &DateStampManagerDialog::_create);
    connect(edit, &QPushButton::clicked, this, &DateStampManagerDialog::_edit);
    connect(duplicate, &QPushButton::clicked, this, &DateStampManagerDialog::_duplicate);
    connect(remove, &QPushButton::clicked, this, &DateStampManagerDialog::_delete);
    // Changes have already gone to the store by then, so closing has nothing left to save or
    // discard.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    reload();
}

void DateStampManagerDialog::reload(const QString& select_id)
{
    // Replaces the vector, so a pointer obtained from _current_template must not be used after
    // this.
    m_entries = listed_templates(m_store);
    // -1 means no current row; row_of alone would return 0 for an empty list.
    const int select_row = m_entries.empty() ? -1 : row_of(m_entries, select_id);
    {
        // Clearing and refilling would emit currentRowChanged while the list and m_entries do not
        // match yet. The signals stay blocked until both agree, and _show_current then runs once.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        for (const DateStampTemplate& entry : m_entries) {
            m_list->addItem(display_name(entry));
        }
        m_list->setCurrentRow(select_row);
    }
    _show_current();
}

// Returns a pointer into m_entries, valid until the next reload, or null when no row is current.
// Callers copy what they need before they change the store.
const DateStampTemplate* DateStampManagerDialog::_current_template() const
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= int(m_entries.size())) {
        return nullptr;
    }
    return &m_entries[row];
}

void DateStampManagerDialog::_show_current()
{
    if (const DateStampTemplate* current = _current_template()) {
        m_preview->set_data(*current, stamp_date_text(*current, QDate::currentDate()));
    }
}

void DateStampManagerDialog::_create()
{
    // The null record makes the dialog start a new template with its own id.
    DateStampTemplateDialog dialog(DateStampTemplate(), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const DateStampTemplate result = dialog.result_template();
    run_store_change(this, [&] { m_store.add(result); });
    // The id selects the new entry. This runs after a failed write too, because the store still
    // holds the change in memory.
    reload(stamp_template_id(result));
    emit templates_changed();
}

void DateStampManagerDialog::_edit()
{
    const DateStampTemplate* current = _current_template();
    if (current == nullptr) {
        return;
    }
    // Taken before editing, as the key of the record to replace. The form does not write an id, so
    // the result keeps this one and the reload finds it again.
    const QString current_id = stamp_template_id(*current);
    DateStampTemplateDialog dialog(*current, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const DateStampTemplate result = dialog.result_template();
    run_store_change(this, [&] { m_store.update(current_id, result); });
    reload(stamp_template_id(result));
    emit templates_changed();
}

void DateStampManagerDialog::_duplicate()
{
    const DateStampTemplate* current = _current_template();
    if (current == nullptr) {
        return;
    }
    // Copies the whole record, so keys that no form field shows are carried over as well.
    DateStampTemplate copy = *current;
    const QString id = new_stamp_id();
    // Without a new id both records would answer to the same one, and row_of would select the
    // first of them.
    copy["id"] = utf8(id);
    // "検収" becomes "検収 コピー"; duplicating that copy adds the suffix a second time.
    copy["name"] = utf8(text_value(copy, "name") + QStringLiteral(" コピー"));
    run_store_change(this, [&] { m_store.add(copy); });
    reload(id);
    emit templates_changed();
}

void DateStampManagerDialog::_delete()
{
    const DateStampTemplate* current = _current_template();
    if (current == nullptr) {
        return;
    }
    // The id and the question text are copied out of the entry before the store changes and reload
    // replaces m_entries.
    const QString id = stamp_template_id(*current);
    const QString question = QStringLiteral("「%1」を削除しますか？").arg(text_value(*current, "name"));
    if (message_box::question(this, QStringLiteral("日付印を削除"), question) != QMessageBox::Yes) {
        return;
    }
    run_store_change(this, [&] { m_store.delete_template(id); });
    // Called without an id because the deleted one is gone; the first remaining entry becomes
    // current.
    reload();
    emit templates_changed();
}

// ---------------------------------------------------------------------------

DateStampPickerDialog::DateStampPickerDialog(DateStampTemplateStore& store, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
{
    setWindowTitle(QStringLiteral("配置する日付印"));
    resize(680, 430);

    m_template = new QComboBox;
    m_template->setObjectName(QStringLiteral("template_combo"));
    m_date = make_stamp_date_edit(QDate::currentDate());
    auto* manage = new QPushButton(QStringLiteral("日付印を登録・編集"));
    manage->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("日付印"), m_template);
    form->addRow(QStringLiteral("日付"), m_date);
    form->addRow(manage);

    m_preview = make_preview();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Kept as a member so that reload can disable placing while there are no templates.
    m_place = buttons->button(QDialogButtonBox::Ok);
    m_place->setText(QStringLiteral("この日付印を配置"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    beside_preview(this, form, m_preview, buttons);

    connect(m_template, &QComboBox::currentIndexChanged, this, &DateStampPickerDialog::_update_preview);
    connect(m_date, &QDateEdit::dateChanged, this, &DateStampPickerDialog::_update_preview);
    connect(manage, &QPushButton::clicked, this, &DateStampPickerDialog::_manage);
    reload();
}

void DateStampPickerDialog::reload(const QString& select_id)
{
    m_entries = listed_templates(m_store);
    {
        // A combo box makes its first added item current and announces it. Blocking this keeps
        // _update_preview from running on a half-filled list; it is called once at the end
        // instead.
        const QSignalBlocker blocker(m_template);
        m_template->clear();
        for (const DateStampTemplate& entry : m_entries) {
            m_template->addItem(display_name(entry));
        }
        m_template->setCurrentIndex(m_entries.empty() ? -1 : row_of(m_entries, select_id));
    }
    // Nothing to place without a template.
    m_place->setEnabled(!m_entries.empty());
    _update_preview();
}

// The pointer leads into m_entries and is valid until the next reload. It is null when the combo
// has no current entry.
const DateStampTemplate* DateStampPickerDialog::_current_template() const
{
    const int index = m_template->currentIndex();
    if (index < 0 || index >= int(m_entries.size())) {
        return nullptr;
    }
    return &m_entries[index];
}

// Runs for a change of template and for a change of date, since both affect the text in the stamp.
void DateStampPickerDialog::_update_preview()
{
    if (const DateStampTemplate* current = _current_template()) {
        m_preview->set_data(*current, stamp_date_text(*current, m_date->date()));
    }
}

void DateStampPickerDialog::_manage()
{
    const DateStampTemplate* current = _current_template();
    // Remembers the id, not the index, because the manager may add or delete entries and shift the
    // rows. If this template was deleted there, reload falls back to the first entry.
    const QString remembered = current != nullptr ? stamp_template_id(*current) : QString();
    DateStampManagerDialog manager(m_store, this);
    manager.exec();
    // Needed however the manager was closed, because its changes are in the store at once while
    // m_entries still holds the old copies.
    reload(remembered);
}

DateStampInstance DateStampPickerDialog::result_instance() const
{
    const DateStampTemplate* current = _current_template();
    if (current == nullptr) {
        return DateStampInstance::object();
    }
    return make_date_stamp_instance(*current, m_date->date());
}

// ---------------------------------------------------------------------------

DateStampInstanceDialog::DateStampInstanceDialog(const DateStampInstance& instance, QWidget* parent)
    : QDialog(parent)
    , m_instance(instance.is_object() ? instance : DateStampInstance::object())
{
    setWindowTitle(QStringLiteral("日付印の内容変更"));
    resize(650, 430);

    m_form = new DateStampForm(DateStampForm::Kind::Instance, m_instance);

    m_preview = make_preview();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("変更を反映"));
    beside_preview(this, m_form, m_preview, buttons);

    connect(m_form, &DateStampForm::changed, this, &DateStampInstanceDialog::_update_preview);
    _update_preview();
}

// Overlays the form on a copy, so m_instance keeps the content the dialog was opened with.
DateStampInstance DateStampInstanceDialog::result_data() const
{
    DateStampInstance result = m_instance;
    m_form->write_to(result);
    return result;
}

void DateStampInstanceDialog::_update_preview()
{
    const DateStampInstance current = result_data();
    // For an instance, write_to has just rebuilt date_text from the chosen date and format, so the
    // preview needs no formatting of its own.
    m_preview->set_data(current, text_value(current, "date_text"));
}
