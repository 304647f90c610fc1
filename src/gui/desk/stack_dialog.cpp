/*
 * Shows the members of one stack in a list and lets the user open one of them or send several
 * elsewhere. Each list entry carries its member's id under Qt::UserRole, and opening stores that
 * id in selected_item_id before the dialog is accepted, so the caller reads the result there.
 * Moves are carried out by the parent window through StackDialogHost, after which the dialog drops
 * the moved entries from its own list. When a move empties the list, the dialog is accepted with
 * selected_item_id still unset.
 */
#include "gui/desk/stack_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

StackDialog::StackDialog(const ItemRow& stack_row_, const QList<ItemRow>& member_rows, QWidget* parent)
    : QDialog(parent)
    , stack_row(stack_row_)
{
    // QMenu::exec blocks until the menu closes, which lets show_context_menu keep the menu and its
    // table as local variables.
    menu_runner = [](QMenu* menu, const QPoint& global_pos) { return menu->exec(global_pos); };

    setWindowTitle(stack_row.display_name);
    resize(560, 440);

    auto* layout = new QVBoxLayout(this);
    count_label = new QLabel(this);
    layout->addWidget(count_label);

    auto* hint = new QLabel(QStringLiteral("文書を右クリックすると、別のデスクやフォルダーへ移動できます。"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    list_widget = new QListWidget(this);
    list_widget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_widget, &QWidget::customContextMenuRequested, this, &StackDialog::show_context_menu);
    connect(list_widget, &QListWidget::itemDoubleClicked, this, [this] { accept_selected(); });
    for (const ItemRow& member : member_rows) {
        // Passing the list to the constructor appends the entry and makes the list its owner.
        auto* entry = new QListWidgetItem(member.display_name, list_widget);
        entry->setData(Qt::UserRole, member.id);
    }
    layout->addWidget(list_widget);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* open_button = buttons->addButton(QStringLiteral("選択項目を開く"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    connect(open_button, &QPushButton::clicked, this, &StackDialog::accept_selected);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    update_count_label();
}

QList<qint64> StackDialog::selected_member_ids() const
{
    QList<qint64> ids;
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    for (const QListWidgetItem* entry : selected) {
        ids.append(entry->data(Qt::UserRole).toLongLong());
    }
    return ids;
}

void StackDialog::update_count_label()
{
    count_label->setText(QStringLiteral("束に含まれる文書：%1件").arg(list_widget->count()));
}

void StackDialog::accept_selected()
{
    // Opens the current entry, not the whole selection: with three entries selected, one id is
    // stored. Without a current entry the dialog stays open.
    QListWidgetItem* current = list_widget->currentItem();
    if (!current) {
        return;
    }
    selected_item_id = current->data(Qt::UserRole).toLongLong();
    accept();
}

void StackDialog::show_context_menu(const QPoint& position)
{
    QListWidgetItem* clicked = list_widget->itemAt(position);
    if (!clicked) {
        return;
    }
    // A right click outside the selection replaces it with the clicked entry; one inside keeps it,
    // so several members can be moved together.
    if (!clicked->isSelected()) {
        list_widget->clearSelection();
        list_widget->setCurrentItem(clicked, QItemSelectionModel::ClearAndSelect);
    }
    const QList<qint64> ids = selected_member_ids();
    if (ids.isEmpty()) {
        return;
    }

    QMenu menu(this);
    QAction* open_action = menu.addAction(QStringLiteral("選択項目を開く"));
    QMenu* destinations = menu.addMenu(QStringLiteral("移動先"));
    QHash<QAction*, MoveDestination> table;
    // The cast gives null both without a parent and with a parent that is no host; the submenu
    // then holds one disabled entry.
    auto* host = dynamic_cast<StackDialogHost*>(parentWidget());
    if (host) {
        table = host->populate_move_destination_menu(destinations, ids);
    } else {
        QAction* none = destinations->addAction(QStringLiteral("移動先を取得できません"));
        none->setEnabled(false);
    }

    QAction* chosen = menu_runner(&menu, list_widget->viewport()->mapToGlobal(position));
    if (!chosen) {
        return;
    }
    if (chosen == open_action) {
        accept_selected();
        return;
    }
    const auto it = table.constFind(chosen);
    if (it == table.constEnd() || !host) {
        return;
    }
    const MoveDestination destination = it.value();
    const int moved = host->move_documents_to_location(ids, destination.desk_id, destination.folder_id,
                                                       destination.label);
    if (moved <= 0) {
        return;
    }
    const QSet<qint64> moved_ids(ids.cbegin(), ids.cend());
    // Runs from the last row up because takeItem shifts the rows below it: going down, removing
    // row 1 would make the old row 2 the new row 1 and skip it. takeItem also gives up ownership,
    // hence the delete.
    for (int row = list_widget->count() - 1; row >= 0; --row) {
        if (moved_ids.contains(list_widget->item(row)->data(Qt::UserRole).toLongLong())) {
            delete list_widget->takeItem(row);
        }
    }
    update_count_label();
    if (list_widget->count() == 0) {
        accept();
    }
}
