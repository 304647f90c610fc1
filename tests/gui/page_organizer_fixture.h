/*
 * Looks pages up in the organizer's list and ribbon through the dialog's public widgets. A list
 * entry keeps its zero-based source page index under Qt::UserRole, and the helpers add 1 to it, so
 * a test names a page by the same number wherever the page has moved. Selecting or pressing comes
 * first, then the labels, order or selection are read back.
 */
#pragma once

// Driving the page organizer as a user does: selecting pages by their source
// numbers, pressing ribbon buttons, and reading the entries back.

#include "gui/viewer/page_organizer.h"
#include "gui/widgets/ribbon_ui.h"
#include "support/pdf_fixtures.h"

#include <QAction>
#include <QList>
#include <QListWidget>
#include <QStringList>
#include <QToolButton>
#include <QtTest>

namespace organizer_test {

// Compares the text of each button's default action, so buttons without one are passed over.
// Returns null when no text matches.
inline QAction* ribbon_action(QWidget& window, RibbonBar* ribbon, const QString& text)
{
    Q_UNUSED(window);
    for (QToolButton* button : ribbon->findChildren<QToolButton*>()) {
        if (button->defaultAction() && button->defaultAction()->text() == text) {
            return button->defaultAction();
        }
    }
    return nullptr;
}

inline void press(PageOrganizerDialog& dialog, const QString& text)
{
    QAction* action = ribbon_action(dialog, dialog.ribbon, text);
    // A failed check returns from this helper only; the calling test runs on.
    QVERIFY2(action, qPrintable(text));
    action->trigger();
}

inline QStringList entry_labels(const PageOrganizerDialog& dialog)
{
    QStringList labels;
    for (int row = 0; row < dialog.page_list->count(); ++row) {
        labels << dialog.page_list->item(row)->text();
    }
    return labels;
}

// The current order as 1-based source page numbers.
inline QList<int> order_numbers(const PageOrganizerDialog& dialog)
{
    QList<int> numbers;
    for (int source : dialog.current_order()) {
        numbers << source + 1;
    }
    return numbers;
}

inline QList<int> selected_numbers(const PageOrganizerDialog& dialog)
{
    QList<int> numbers;
    for (int row = 0; row < dialog.page_list->count(); ++row) {
        if (dialog.page_list->item(row)->isSelected()) {
            numbers << dialog.page_list->item(row)->data(Qt::UserRole).toInt() + 1;
        }
    }
    return numbers;
}

// Selects the entries showing these 1-based source page numbers.
inline void select_pages(PageOrganizerDialog& dialog, const QList<int>& numbers)
{
    dialog.page_list->clearSelection();
    for (int row = 0; row < dialog.page_list->count(); ++row) {
        QListWidgetItem* item = dialog.page_list->item(row);
        // Number 2 picks the entry whose stored index is 1. Numbers without an entry are ignored.
        if (numbers.contains(item->data(Qt::UserRole).toInt() + 1)) {
            item->setSelected(true);
        }
    }
}

// Keeps the given order: {3, 1} gives "P page 3", "P page 1".
inline QStringList labels_of(const QList<int>& numbers, const QString& label = "P")
{
    QStringList texts;
    for (int n : numbers) {
        texts << QStringLiteral("%1 page %2").arg(label).arg(n);
    }
    return texts;
}

inline bool need_readers()
{
    return pdf_fixtures::have_tool("qpdf") && pdf_fixtures::have_tool("pdftotext") && pdf_fixtures::have_tool("pdfinfo");
}

} // namespace organizer_test
