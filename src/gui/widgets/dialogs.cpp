/*
 * Puts the toolkit's modal dialogs behind virtual methods that report a cancelled dialog as an
 * empty optional. Callers reach them through `current`, which picks the installed object or a
 * built-in one on each call, so a replacement takes effect from the next call. The methods here
 * are the real behaviour, and a replacement overrides those it wants to answer itself.
 */
#include "gui/widgets/dialogs.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>

namespace {

// Not owned; null means the real dialogs are in use.
Dialogs* installed_dialogs = nullptr;

} // namespace

int Dialogs::exec(QDialog& dialog)
{
    return dialog.exec();
}

QAction* Dialogs::exec_menu(QMenu& menu, const QPoint& position)
{
    return menu.exec(position);
}

std::optional<QString> Dialogs::text(QWidget* parent, const QString& title, const QString& label,
                                     const QString& value, bool multi_line)
{
    bool ok = false;
    const QString entered = multi_line ? QInputDialog::getMultiLineText(parent, title, label, value, &ok)
                                       : QInputDialog::getText(parent, title, label, QLineEdit::Normal, value, &ok);
    // The flag, not the text, tells cancelling apart: an empty text that was accepted is returned
    // as a value.
    if (!ok) {
        return std::nullopt;
    }
    return entered;
}

std::optional<QString> Dialogs::item(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& items, int current)
{
    bool ok = false;
    // The false makes the list non-editable, so the result is one of `items`.
    const QString chosen = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<QStringList> Dialogs::open_file_names(QWidget* parent, const QString& title,
                                                    const QString& directory, const QString& filter)
{
    const QStringList chosen = QFileDialog::getOpenFileNames(parent, title, directory, filter);
    // Qt reports cancelling as an empty list, so a returned list has at least one name.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<QString> Dialogs::open_file_name(QWidget* parent, const QString& title, const QString& directory,
                                               const QString& filter)
{
    const QString chosen = QFileDialog::getOpenFileName(parent, title, directory, filter);
    // A cancelled file dialog yields a null string, which also counts as empty.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<QString> Dialogs::save_file_name(QWidget* parent, const QString& title, const QString& proposed,
                                               const QString& filter)
{
    const QString chosen = QFileDialog::getSaveFileName(parent, title, proposed, filter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<QString> Dialogs::existing_directory(QWidget* parent, const QString& title, const QString& directory)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, directory);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<QColor> Dialogs::color(QWidget* parent, const QString& title, const QColor& initial)
{
    // Qt takes the initial colour before the parent here, unlike the other dialogs.
    const QColor chosen = QColorDialog::getColor(initial, parent, title);
    if (!chosen.isValid()) {
        return std::nullopt;
    }
    return chosen;
}

Dialogs& Dialogs::current()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid when nothing is installed.
    static Dialogs real_dialogs;
    return installed_dialogs != nullptr ? *installed_dialogs : real_dialogs;
}

void Dialogs::install(Dialogs* dialogs)
{
    installed_dialogs = dialogs;
}
