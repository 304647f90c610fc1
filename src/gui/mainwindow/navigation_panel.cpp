/*
 * Keeps the navigation tree of desks and folders in step with the database and turns the current
 * tree entry into the level shown on the desk. Commands that rename, delete or go up change the
 * database where needed and then call load_desks, which refills the tree and sets the current
 * entry; on_desk_changed takes an entry, sets the level, applies the desk's background and loads
 * the items. The current desk and folder are held by DeskLevel, not here, so the methods ask it
 * each time. Signals are blocked wherever a widget is only brought up to date.
 */
#include "gui/mainwindow/navigation_panel.h"

#include "gui/desk/desk_view.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/message_boxes.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

namespace {

// These values are stored under NAV_KIND_ROLE and tell desk entries from folder entries.
// destination_at compares with the literal "folder", so a change here must be made there too.
const QString KIND_DESK = QStringLiteral("desk");
const QString KIND_FOLDER = QStringLiteral("folder");

// Desk entries never get NAV_FOLDER_ID_ROLE, so their value is invalid and gives nullopt, which
// stands for the top level of the desk.
std::optional<qint64> entry_folder_id(const QTreeWidgetItem* entry)
{
    const QVariant value = entry->data(0, NAV_FOLDER_ID_ROLE);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toLongLong();
}

// Whether walking up from `start` through the desk's folders comes back to
// `folder`: attaching `folder` under `start` would then close a loop.
bool leads_back_to(qint64 folder, std::optional<qint64> start, const QHash<qint64, ItemRow>& folders)
{
    // Also ends the walk on a loop that does not contain `folder`: if 2 and 3 are each other's
    // parent, a walk for folder 1 from 2 visits 2 and 3, meets 2 again and returns false.
    QSet<qint64> visited;
    std::optional<qint64> id = start;
    while (id && folders.contains(*id) && !visited.contains(*id)) {
        if (*id == folder) {
            return true;
        }
        visited.insert(*id);
        id = folders.value(*id).parent_folder_id;
    }
    return false;
}

} // namespace

// The window becomes the QObject parent and so deletes the panel. The database, the level and the
// widgets are only referred to and must stay alive while the panel is used.
NavigationPanel::NavigationPanel(Database& db, DeskLevel& level, DeskView* view, QTreeWidget* tree,
                                 QComboBox* background_combo, QLabel* breadcrumb, QWidget* window)
    : QObject(window)
    , m_db(db)
    , m_level(level)
    , m_view(view)
    , m_tree(tree)
    , m_background_combo(background_combo)
    , m_breadcrumb(breadcrumb)
    , m_window(window)
{
}

// Without select_id the current desk is kept, or the first one if there is none. For the folder,
// nullopt means the top level of the desk, while NAV_PRESERVE_FOLDER keeps the current folder.
void NavigationPanel::load_desks(std::optional<qint64> select_id, std::optional<qint64> select_folder_id)
{
    const std::optional<qint64> current_desk = m_level.current_desk_id();
    const std::optional<qint64> current_folder = m_level.current_folder_id();
    const QList<DeskRow> desks = m_db.list_desks();
    if (desks.isEmpty()) {
        return;
    }
    const qint64 target_desk = select_id ? *select_id : current_desk ? *current_desk : desks.first().id;
    std::optional<qint64> target_folder = select_folder_id;
    if (select_folder_id == NAV_PRESERVE_FOLDER) {
        // A folder belongs to one desk, so it is kept only if the desk stays the same. With desk 1
        // and folder 7 current, asking for desk 2 gives its top level; asking for desk 1 gives
        // folder 7 again.
        target_folder = target_desk == current_desk ? current_folder : std::nullopt;
    }
    QTreeWidgetItem* target_entry = nullptr;
    {
        // The braces matter: the block covers the refilling, so no half-built tree is reported,
        // and must end before setCurrentItem, whose signal is wanted.
        const QSignalBlocker blocker(m_tree);
        target_entry = _fill_tree(desks, target_desk, target_folder);
    }
    // The tree was emptied with its signals blocked, so this always reports a
    // change and the level is shown.
    m_tree->setCurrentItem(target_entry);
    m_tree->scrollToItem(target_entry);
}

// Refills the tree without changing the level. Unlike in load_desks, the blocker lasts to the end
// of the function, so setting the current entry reports nothing and the items on the desk are not
// reloaded.
void NavigationPanel::rebuild_tree()
{
    const std::optional<qint64> current_desk = m_level.current_desk_id();
    const QList<DeskRow> desks = m_db.list_desks();
    if (desks.isEmpty() || !current_desk) {
        return;
    }
    const QSignalBlocker blocker(m_tree);
    QTreeWidgetItem* current = _fill_tree(desks, *current_desk, m_level.current_folder_id());
    m_tree->setCurrentItem(current);
}

// Empties the tree and fills it with the desks and their folders; returns the
// entry of the target folder, else of the target desk, else the first desk.
QTreeWidgetItem* NavigationPanel::_fill_tree(const QList<DeskRow>& desks, qint64 target_desk,
                                             std::optional<qint64> target_folder)
{
    const QIcon desk_icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    const QIcon folder_icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    QTreeWidgetItem* target_entry = nullptr;
    // Deletes the old entries, so a QTreeWidgetItem pointer taken before this call must not be
    // used after it.
    m_tree->clear();
    for (const DeskRow& desk : desks) {
        auto* desk_entry = new QTreeWidgetItem(QStringList(desk.name));
        desk_entry->setIcon(0, desk_icon);
        desk_entry->setData(0, NAV_KIND_ROLE, KIND_DESK);
        desk_entry->setData(0, NAV_DESK_ID_ROLE, desk.id);
        m_tree->addTopLevelItem(desk_entry);

        const QList<ItemRow> folder_rows = m_db.list_folders(desk.id);
        QHash<qint64, ItemRow> folders;
        QHash<qint64, QTreeWidgetItem*> entries;
        // Entries are made for all folders first and attached in a second loop, because a folder
        // may be listed before its parent.
        for (const ItemRow& folder : folder_rows) {
            folders.insert(folder.id, folder);
            auto* entry = new QTreeWidgetItem(QStringList(folder.display_name));
            entry->setIcon(0, folder_icon);
            entry->setData(0, NAV_KIND_ROLE, KIND_FOLDER);
            entry->setData(0, NAV_DESK_ID_ROLE, desk.id);
            entry->setData(0, NAV_FOLDER_ID_ROLE, folder.id);
            entries.insert(folder.id, entry);
        }
        // Siblings keep the catalogue's folder order. A folder whose parent
        // is missing, or whose parents loop back to it, sits under the desk.
        for (const ItemRow& folder : folder_rows) {
            // Each folder is attached exactly once, so no entry is lost. If 2 and 3 are each
            // other's parent and 1 lies in 2, then 2 and 3 both go under the desk and 1 stays
            // under 2.
            const std::optional<qint64> parent = folder.parent_folder_id;
            const bool nested = parent && entries.contains(*parent) && *parent != folder.id
                && !leads_back_to(folder.id, parent, folders);
            (nested ? entries.value(*parent) : desk_entry)->addChild(entries.value(folder.id));
        }
        // The target folder is looked up only among the folders of the target desk; one that was
        // deleted or moved to another desk falls back to the desk's entry.
        if (desk.id == target_desk) {
            target_entry = target_folder && entries.contains(*target_folder) ? entries.value(*target_folder)
                                                                             : desk_entry;
        }
    }
    m_tree->expandAll();
    return target_entry ? target_entry : m_tree->topLevelItem(0);
}

// Shows the level of the given tree entry. The entry may be null, as when a tree has no current
// item, and then the level stays as it is.
void NavigationPanel::on_desk_changed(QTreeWidgetItem* current)
{
    if (!current) {
        return;
    }
    const QVariant desk_value = current->data(0, NAV_DESK_ID_ROLE);
    if (!desk_value.isValid()) {
        return;
    }
    // A rebuilt tree makes the level shown current again: it keeps its scroll position.
    const bool entering = m_level.current_desk_id() != desk_value.toLongLong()
        || m_level.current_folder_id() != entry_folder_id(current);
    // Must come after `entering` is worked out, which compares the entry with the old level, and
    // before load_items, which works on the level set here.
    m_level.set_level(desk_value.toLongLong(), entry_folder_id(current));
    const std::optional<DeskRow> desk = m_db.get_desk(desk_value.toLongLong());
    if (!desk) {
        return;
    }
    m_view->set_background_name(desk->background);
    {
        // Bringing the box in line with the desk must not pass for a choice by the user, which
        // change_background would record as a step in the history.
        const QSignalBlocker blocker(m_background_combo);
        // A stored background the box does not offer gives -1, and the box then shows its first
        // choice; the stored value is not changed.
        const int index = m_background_combo->findData(desk->background);
        m_background_combo->setCurrentIndex(index >= 0 ? index : 0);
    }
    m_level.load_items();
    // Another level opens at its top-left corner, where arranged and folder items begin.
    if (entering) {
        m_level.show_top_left();
    }
}

void NavigationPanel::add_desk()
{
    const std::optional<QString> name
        = dialog::get_text(m_window, QStringLiteral("新しいデスク"), QStringLiteral("デスク名"));
    if (!name || name->trimmed().isEmpty()) {
        return;
    }
    // Declared outside the try block so that load_desks runs after it: only a duplicate name from
    // the insert is caught here, and other errors go on to the caller.
    qint64 desk_id = 0;
    try {
        desk_id = m_db.add_desk(name->trimmed());
    } catch (const DuplicateDeskNameError&) {
        message_box::warning(m_window, QStringLiteral("追加できません"), QStringLiteral("同じ名前のデスクがあります。"));
        return;
    }
    load_desks(desk_id);
}

// Renames the desk of the level shown, which it takes from DeskLevel and not from the tree.
void NavigationPanel::rename_desk()
{
    const std::optional<qint64> desk_id = m_level.current_desk_id();
    if (!desk_id) {
        return;
    }
    const std::optional<DeskRow> desk = m_db.get_desk(*desk_id);
    const std::optional<QString> name = dialog::get_text(m_window, QStringLiteral("デスク名を変更"),
                                                         QStringLiteral("新しい名前"), desk ? desk->name : QString());
    if (!name || name->trimmed().isEmpty()) {
        return;
    }
    try {
        // The two lists name what the step touches: item ids first, then desk ids. The
        // duplicate-name error is thrown inside the recorded change and has to come out through
        // record to reach the catch below.
        m_level.history().record(QStringLiteral("デスク名の変更"), {{}, {*desk_id}},
                                 [&] { m_db.rename_desk(*desk_id, name->trimmed()); });
    } catch (const DuplicateDeskNameError&) {
        message_box::warning(m_window, QStringLiteral("変更できません"), QStringLiteral("同じ名前のデスクがあります。"));
        return;
    }
    load_desks(*desk_id);
}

// Renames whatever the current entry stands for. A desk is handed to rename_desk; a folder is read
// again from the database, and nothing happens if its row is gone.
void NavigationPanel::rename_navigation_item()
{
    QTreeWidgetItem* entry = m_tree->currentItem();
    if (!entry) {
        return;
    }
    if (entry->data(0, NAV_KIND_ROLE).toString() == KIND_DESK) {
        rename_desk();
        return;
    }
    const std::optional<qint64> folder_id = entry_folder_id(entry);
    const std::optional<ItemRow> folder = folder_id ? m_db.get_item(*folder_id) : std::nullopt;
    if (!folder) {
        return;
    }
    const std::optional<QString> name = dialog::get_text(m_window, QStringLiteral("フォルダー名を変更"),
                                                         QStringLiteral("新しい名前"), folder->display_name);
    if (!name || name->trimmed().isEmpty()) {
        return;
    }
    // Only display_name is passed to update_item, and the folder's id stands in the item list of
    // the step.
    m_level.history().record(QStringLiteral("フォルダー名の変更"), {{folder->id}, {}}, [&] {
        m_db.update_item(folder->id, {{QStringLiteral("display_name"), name->trimmed()}});
    });
    load_desks(m_level.current_desk_id(), m_level.current_folder_id());
}

void NavigationPanel::delete_navigation_item()
{
    QTreeWidgetItem* entry = m_tree->currentItem();
    if (!entry) {
        return;
    }
    if (entry->data(0, NAV_KIND_ROLE).toString() == KIND_DESK) {
        delete_desk();
        return;
    }
    const std::optional<qint64> folder_id = entry_folder_id(entry);
    // This copy of the row is still needed after the deletion, when its parent_folder_id tells
    // which level to show.
    const std::optional<ItemRow> folder = folder_id ? m_db.get_item(*folder_id) : std::nullopt;
    if (!folder) {
        return;
    }
    // Refuses before asking, so the user does not confirm something that cannot be done. The
    // deciding check is the one in delete_empty_folder, whose result is read below.
    if (m_db.has_children(folder->id)) {
        message_box::information(m_window, QStringLiteral("削除できません"),
                                 QStringLiteral("中身があるフォルダーは削除できません。"));
        return;
    }
    if (message_box::question(m_window, QStringLiteral("フォルダー削除"),
                              QStringLiteral("「%1」を削除しますか？").arg(folder->display_name))
        != QMessageBox::Yes) {
        return;
    }
    // Something may have been put into it since the question.
    bool deleted = false;
    m_level.history().record(QStringLiteral("フォルダーの削除"), {{folder->id}, {}},
                             [&] { deleted = m_db.delete_empty_folder(folder->id); });
    if (!deleted) {
        message_box::information(m_window, QStringLiteral("削除できません"),
                                 QStringLiteral("中身があるフォルダーは削除できません。"));
        return;
    }
    // The folder shown is gone: its parent is shown instead.
    load_desks(m_level.current_desk_id(), folder->parent_folder_id);
}

void NavigationPanel::delete_desk()
{
    const std::optional<qint64> desk_id = m_level.current_desk_id();
    if (!desk_id) {
        return;
    }
    // One desk must always remain: load_desks and rebuild_tree return early on an empty list and
    // would leave the old tree standing.
    if (m_db.list_desks().size() <= 1) {
        message_box::information(m_window, QStringLiteral("削除できません"),
                                 QStringLiteral("最低1つのデスクが必要です。"));
        return;
    }
    const std::optional<DeskRow> desk = m_db.get_desk(*desk_id);
    const int count = _desk_item_count(*desk_id);
    const QString held = count > 0
        ? QStringLiteral("このデスクの%1件の文書・フォルダー・書類の束は、タグ・メモ・色ラベルとともに一覧から消えます。").arg(count)
        : QStringLiteral("このデスクには文書・フォルダー・書類の束がありません。");
    // Both values go into one arg call, which fills the markers in a single pass. With two chained
    // calls, a desk named "%2" would have its own name replaced by the text about its contents.
    const QString text = QStringLiteral("デスク「%1」を削除します。\n%2\n元ファイルは削除されません。\n\n削除しますか？")
                             .arg(desk ? desk->name : QString(), held);
    // Destructive: No is preselected, so Enter keeps the desk.
    if (message_box::question(m_window, QStringLiteral("デスク削除"), text) != QMessageBox::Yes) {
        return;
    }
    // The step holds every row of the desk; their files are not touched.
    m_level.history().record(QStringLiteral("デスクの削除"), {m_db.desk_item_ids(*desk_id), {*desk_id}},
                             [&] { m_db.delete_desk(*desk_id); });
    // The deleted desk is not found, so the first desk becomes current.
    load_desks();
}

// Counts what the deletion question announces. Two folders, three documents and one stack of four
// members give 2 + 3 + (1 + 4) = 10.
int NavigationPanel::_desk_item_count(qint64 desk_id) const
{
    const QList<ItemRow> folders = m_db.list_folders(desk_id);
    // The first level, nullopt, is the top of the desk; each folder then adds its own. The list is
    // flat, so nested folders need no recursion and a parent loop cannot trap the count.
    QList<std::optional<qint64>> levels{std::nullopt};
    for (const ItemRow& folder : folders) {
        levels << folder.id;
    }
    // Folders are counted once from the folder list, wherever their parent is.
    int count = int(folders.size());
    for (const std::optional<qint64>& level : levels) {
        for (const ItemRow& row : m_db.list_items(desk_id, level)) {
            if (row.item_type == QLatin1String("stack")) {
                // The stack itself plus its members, which are counted through stack_member_count.
                count += 1 + m_db.stack_member_count(row.id);
            } else if (row.item_type != QLatin1String("folder")) {
                ++count;
            }
        }
    }
    return count;
}

void NavigationPanel::change_background()
{
    const std::optional<qint64> desk_id = m_level.current_desk_id();
    if (!desk_id) {
        return;
    }
    // Read from the box at the time of the call, so the box must already hold the new choice.
    const QString value = m_background_combo->currentData().toString();
    m_level.history().record(QStringLiteral("デスク背景の変更"), {{}, {*desk_id}},
                             [&] { m_db.set_desk_background(*desk_id, value); });
    // Comes after the change is stored: if storing throws, the view keeps the old background. The
    // items are not affected, so no reload is needed.
    m_view->set_background_name(value);
}

// Searches the top-level entries only, which are the desks, so it leads to the top level of the
// desk even if one of its folders was current. An unknown id changes nothing.
void NavigationPanel::switch_to_desk(qint64 desk_id)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* entry = m_tree->topLevelItem(i);
        if (entry->data(0, NAV_DESK_ID_ROLE).toLongLong() == desk_id) {
            m_tree->setCurrentItem(entry);
            return;
        }
    }
}

// Unlike on_desk_changed, this leaves the box's signals on, so a new index is reported as a choice
// would be. A value the box does not offer is ignored.
void NavigationPanel::set_background_value(const QString& value)
{
    const int index = m_background_combo->findData(value);
    if (index >= 0) {
        m_background_combo->setCurrentIndex(index);
    }
}

// Shows the parent of the current folder: from folder 7 inside folder 3 it goes to 3, and from 3
// at the top to the desk itself. At the top level it does nothing, and if the folder's row is gone
// it goes to the top.
void NavigationPanel::go_up()
{
    const std::optional<qint64> folder_id = m_level.current_folder_id();
    if (!folder_id) {
        return;
    }
    const std::optional<ItemRow> folder = m_db.get_item(*folder_id);
    load_desks(m_level.current_desk_id(), folder ? folder->parent_folder_id : std::nullopt);
}

void NavigationPanel::update_breadcrumb()
{
    const std::optional<qint64> desk_id = m_level.current_desk_id();
    const std::optional<DeskRow> desk = desk_id ? m_db.get_desk(*desk_id) : std::nullopt;
    QStringList parts;
    // Walks up until the top, a missing row, or a folder seen before (a loop).
    QSet<qint64> visited;
    std::optional<qint64> id = m_level.current_folder_id();
    while (id && !visited.contains(*id)) {
        visited.insert(*id);
        const std::optional<ItemRow> folder = m_db.get_item(*id);
        if (!folder) {
            break;
        }
        // The walk runs from the innermost folder outwards, so each name goes in front. For folder
        // B in A on desk D the list grows from B to A, B and then D, A, B, shown as "/ D / A / B".
        parts.prepend(folder->display_name);
        id = folder->parent_folder_id;
    }
    parts.prepend(desk ? desk->name : QStringLiteral("デスク"));
    m_breadcrumb->setText(QStringLiteral("  / ") + parts.join(QStringLiteral(" / ")) + QStringLiteral("  "));
}

std::optional<MoveDestination> NavigationPanel::destination_at(const QPoint& screen_pos) const
{
    const QWidget* viewport = m_tree->viewport();
    // itemAt expects viewport coordinates, while the caller gives a position on the screen.
    const QPoint at = viewport->mapFromGlobal(screen_pos);
    // A hidden tree still maps positions, so visibility is checked as well; otherwise a point over
    // whatever covers its place could name a destination.
    if (!m_tree->isVisible() || !viewport->rect().contains(at)) {
        return std::nullopt;
    }
    const QTreeWidgetItem* entry = m_tree->itemAt(at);
    if (!entry) {
        return std::nullopt;
    }
    MoveDestination place;
    // Desk and folder entries both carry the desk id; a folder entry adds its folder id below,
    // while a desk entry leaves folder_id untouched.
    place.desk_id = entry->data(0, NAV_DESK_ID_ROLE).toLongLong();
    if (entry->data(0, NAV_KIND_ROLE).toString() == QLatin1String("folder")) {
        place.folder_id = entry->data(0, NAV_FOLDER_ID_ROLE).toLongLong();
    }
    return place;
}
