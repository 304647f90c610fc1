/*
 * Builds the pop-up menus of the desk from the catalogue's present state, runs them and carries
 * out the choice. Most entries are registered in a Dispatch, which maps each action to a handler
 * that runs after the menu has closed. The move and copy destinations sit in two separate tables,
 * which show_item_menu consults when Dispatch does not know the chosen action. Entries that write
 * the catalogue pass through writing, which disables them when it is read-only. The work itself is
 * done by the command objects, or asked for by signal where the property panel or the versions are
 * wanted.
 */
#include "gui/mainwindow/context_menus.h"

#include "gui/desk/items.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/recognition_commands.h"
#include "gui/mainwindow/transfer_commands.h"
#include "gui/viewer/printing.h"
#include "gui/widgets/dialogs.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QMainWindow>
#include <QMenu>

#include <functional>

namespace {

// The entries of one menu and what each does when chosen.
class Dispatch {
public:
    // The action is returned so that the caller can pass it on to writing. The menu owns it, so
    // the keys stay valid as long as the menu lives.
    QAction* add(QMenu* menu, const QString& text, std::function<void()> run)
    {
        QAction* action = menu->addAction(text);
        m_handlers.insert(action, std::move(run));
        return action;
    }
    // Returns false for a null action, which is what a menu closed without a choice gives, and for
    // an action registered elsewhere; show_item_menu relies on the latter to go on to its
    // destination tables.
    bool run(QAction* chosen) const
    {
        const auto it = m_handlers.constFind(chosen);
        if (it == m_handlers.constEnd()) {
            return false;
        }
        it.value()();
        return true;
    }

private:
    QHash<QAction*, std::function<void()>> m_handlers;
};

// An entry that writes the catalogue: disabled, with the reason, when it is read-only.
void writing(QAction* action, const QString& read_only_tip)
{
    // An empty reason leaves the action untouched instead of enabling it, so an entry disabled
    // earlier for another cause stays disabled.
    if (!read_only_tip.isEmpty()) {
        action->setEnabled(false);
        action->setToolTip(read_only_tip);
        action->setStatusTip(read_only_tip);
    }
}

} // namespace

ContextMenus::ContextMenus(Database& db, DeskLevel& level, ItemCommands& items, TransferCommands& transfers,
                           QMainWindow* window)
    : QObject(window)
    , m_db(db)
    , m_level(level)
    , m_items(items)
    , m_transfers(transfers)
    , m_window(window)
{
}

void ContextMenus::show_desktop_menu(const QPoint& screen_position, const QPointF& scene_position)
{
    QMenu menu(m_window);
    Dispatch dispatch;
    // Files chosen in the dialog go to the view's centre; folder and paste go to the clicked point.
    const QString tip = m_db.read_only_reason();
    // QMenu does not show its entries' tool tips by default; they are turned on when there is a
    // read-only reason to read.
    menu.setToolTipsVisible(!tip.isEmpty());
    writing(dispatch.add(&menu, QStringLiteral("PDF・画像を追加"), [this] { m_items.choose_files(); }), tip);
    writing(dispatch.add(&menu, QStringLiteral("新規フォルダー"),
                         [this, scene_position] { m_items.create_folder(scene_position); }),
            tip);
    writing(dispatch.add(&menu, QStringLiteral("貼り付け"),
                         [this, scene_position] { m_items.paste_files_at(scene_position); }),
            tip);
    menu.addSeparator();
    writing(dispatch.add(&menu, QStringLiteral("整列"), [this] { m_level.arrange_by(QStringLiteral("id")); }), tip);
    dispatch.run(dialog::exec_menu(menu, screen_position));
}

void ContextMenus::show_item_menu(qint64 item_id, const QPoint& screen_position)
{
    const std::optional<ItemRow> found = m_db.get_item(item_id);
    if (!found) {
        return;
    }
    // The labels, the copied path and the flag values below all come from this one reading of the
    // row, taken before the menu opens.
    const ItemRow row = *found;
    const bool document = row.item_type == QLatin1String("document");
    const bool stack = row.item_type == QLatin1String("stack");
    const bool pdf = document && row.file_path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);

    QMenu menu(m_window);
    Dispatch dispatch;
    const QString tip = m_db.read_only_reason();
    menu.setToolTipsVisible(!tip.isEmpty());
    dispatch.add(&menu, QStringLiteral("開く"), [this, item_id] { m_items.open_item(item_id); });
    dispatch.add(&menu, QStringLiteral("文書情報"), [this, item_id] { emit properties_wanted(item_id, false); });
    writing(dispatch.add(&menu, QStringLiteral("名前を変更"), [this, item_id] { emit properties_wanted(item_id, true); }),
            tip);
    dispatch.add(&menu, QStringLiteral("保存場所をコピー"),
                 [path = row.file_path] { QGuiApplication::clipboard()->setText(path); });
    if (pdf) {
        dispatch.add(&menu, QStringLiteral("以前の版…"), [this, item_id] { emit versions_wanted(item_id); });
        dispatch.add(&menu, QStringLiteral("印刷…"), [this, path = row.file_path] { print_pdf(m_window, path); });
    }
    if (m_recognition && RecognitionCommands::is_recognisable(row)) {
        QAction* recognise = dispatch.add(&menu, QString::fromUtf8(RecognitionCommands::COMMAND_TEXT),
                                          [this, item_id] { m_recognition->recognise(item_id); });
        // Two causes can disable this entry. The read-only reason is applied last, so its tip
        // replaces this one when both hold. Tool tips are turned on here as well, since the
        // setting above covers a read-only catalogue alone.
        if (const QString why = RecognitionCommands::unavailable_reason(); !why.isEmpty()) {
            recognise->setEnabled(false);
            recognise->setToolTip(why);
            menu.setToolTipsVisible(true);
        }
        writing(recognise, tip); // its text goes into the catalogue's index
        if (m_recognition->can_save_searchable(item_id)) {
            dispatch.add(&menu, QString::fromUtf8(RecognitionCommands::SAVE_TEXT),
                         [this, item_id] { m_recognition->save_searchable(item_id); });
        }
    }

    // Filled for documents only. For folders and stacks both stay empty, and the lookups at the
    // end find nothing.
    QHash<QAction*, MoveDestination> move_destinations;
    QHash<QAction*, qint64> copy_destinations;
    if (document) {
        menu.addSeparator();
        QMenu* move_menu = menu.addMenu(QStringLiteral("移動先"));
        // A submenu is disabled through the action that stands for it in its parent menu, so it
        // cannot be opened at all.
        writing(move_menu->menuAction(), tip);
        move_destinations = m_transfers.populate_move_destination_menu(
            move_menu, m_transfers.selected_document_ids_for_action(item_id));
        if (pdf) {
            QMenu* copy_menu = menu.addMenu(QStringLiteral("別のデスクへコピー"));
            writing(copy_menu->menuAction(), tip);
            for (const DeskRow& desk : m_db.list_desks()) {
                // The desk being shown is no copy target. If it is the only desk, the table stays
                // empty and a disabled entry explains why.
                if (desk.id != m_level.current_desk_id()) {
                    copy_destinations.insert(copy_menu->addAction(desk.name), desk.id);
                }
            }
            if (copy_destinations.isEmpty()) {
                copy_menu->addAction(QStringLiteral("コピー先のデスクがありません"))->setEnabled(false);
            }
        }
    }

    menu.addSeparator();
    // The flags of the clicked item alone, whatever else is selected.
    const auto toggle = [this, item_id](const char* field, int value) {
        return [this, item_id, field, value] {
            const QString name = QString::fromLatin1(field);
            m_level.history().record(DeskHistory::flag_step_name(name), {{item_id}, {}},
                                     [&] { m_db.update_item(item_id, {{name, value ? 0 : 1}}); });
            m_level.load_items();
        };
    };
    writing(dispatch.add(&menu, row.favorite ? QStringLiteral("お気に入りを解除") : QStringLiteral("お気に入り"),
                         toggle("favorite", row.favorite)),
            tip);
    writing(dispatch.add(&menu, row.important ? QStringLiteral("重要を解除") : QStringLiteral("重要"),
                         toggle("important", row.important)),
            tip);
    writing(dispatch.add(&menu, row.unread ? QStringLiteral("既読にする") : QStringLiteral("未読にする"),
                         toggle("unread", row.unread)),
            tip);
    // The count is taken while the menu is built, so the entry is absent, not disabled, for fewer
    // than two selected items.
    if (m_level.selected_items().size() >= 2) {
        writing(dispatch.add(&menu, QStringLiteral("選択項目を束ねる"), [this] { m_items.create_stack(); }), tip);
    }
    if (stack) {
        // Sends the same signal as the rename entry, with the name field to be focused.
        writing(dispatch.add(&menu, QStringLiteral("束のタイトル・色を変更"),
                             [this, item_id] { emit properties_wanted(item_id, true); }),
                tip);
        // At once, without a question (the edit menu's command asks).
        writing(dispatch.add(&menu, QStringLiteral("束を解除"),
                             [this, item_id] {
                                 // The id list is an argument, so it is worked out before record
                                 // is entered and hence before unstack runs, while the stack still
                                 // has its members.
                                 m_level.history().record(QStringLiteral("束の解除"),
                                                          {DeskHistory::with_stack_members(m_db, {item_id}), {}},
                                                          [&] { m_db.unstack(item_id); });
                                 m_level.load_items();
                             }),
                tip);
    }
    menu.addSeparator();
    // Unlike the flags above, this passes no id: the command works on the selection, not on the
    // clicked item.
    writing(dispatch.add(&menu, QStringLiteral("デスクから削除"), [this] { m_items.delete_selected(); }), tip);

    QAction* chosen = dialog::exec_menu(menu, screen_position);
    // Ends here when nothing was chosen or a handler has run. What is left can only be a
    // destination from one of the submenus.
    if (!chosen || dispatch.run(chosen)) {
        return;
    }
    if (const auto move = move_destinations.constFind(chosen); move != move_destinations.constEnd()) {
        // The selection as it stands now.
        m_transfers.move_documents_to_location(m_transfers.selected_document_ids_for_action(item_id),
                                               move->desk_id, move->folder_id, move->label);
        return;
    }
    // The ids are asked for after the choice, as for a move, but through the PDF selection,
    // matching a submenu that is offered on PDFs alone.
    if (const auto copy = copy_destinations.constFind(chosen); copy != copy_destinations.constEnd()) {
        m_transfers.copy_pdfs_to_desk(m_transfers.selected_pdf_ids_for_desk_action(item_id), copy.value());
    }
}

