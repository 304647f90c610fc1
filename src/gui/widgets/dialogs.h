#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// The one way the program asks for text, a choice from a list, files, a folder
// or a colour with the toolkit's standard dialogs. Tests install their own
// Dialogs to answer without a real modal loop, as with MessageBoxes.
// Every call returns nothing when the user cancels.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // QInputDialog::getText (one line) or getMultiLineText (`multi_line`).
    virtual std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                        const QString& value, bool multi_line);
    // QInputDialog::getItem, not editable; the chosen entry.
    virtual std::optional<QString> item(QWidget* parent, const QString& title, const QString& label,
                                        const QStringList& items, int current);
    // QFileDialog::getOpenFileNames; an empty choice counts as cancelled.
    virtual std::optional<QStringList> open_file_names(QWidget* parent, const QString& title,
                                                       const QString& directory, const QString& filter);
    // QFileDialog::getOpenFileName.
    virtual std::optional<QString> open_file_name(QWidget* parent, const QString& title,
                                                  const QString& directory, const QString& filter);
    // QFileDialog::getSaveFileName; `proposed` may be a bare file name.
    virtual std::optional<QString> save_file_name(QWidget* parent, const QString& title,
                                                  const QString& proposed, const QString& filter);
    // QFileDialog::getExistingDirectory.
    virtual std::optional<QString> existing_directory(QWidget* parent, const QString& title,
                                                      const QString& directory);
    // QColorDialog::getColor; an invalid colour counts as cancelled.
    virtual std::optional<QColor> color(QWidget* parent, const QString& title, const QColor& initial);
    // Runs one of the program's own dialogs modally (QDialog::exec) and
    // returns its result code.
    virtual int exec(QDialog& dialog);
    // Runs a pop-up menu at a screen position (QMenu::exec); the entry chosen,
    // or nullptr when none.
    virtual QAction* exec_menu(QMenu& menu, const QPoint& position);

    // The dialogs in use: the installed ones, else the real ones.
    static Dialogs& current();
    // Replaces the dialogs in use; nullptr brings back the real ones. The caller
    // keeps ownership and must uninstall before destroying `dialogs`.
    static void install(Dialogs* dialogs);
};

namespace dialog {

inline std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& value = {})
{
    return Dialogs::current().text(parent, title, label, value, false);
}
inline std::optional<QString> get_multi_line_text(QWidget* parent, const QString& title, const QString& label,
                                                  const QString& value = {})
{
    return Dialogs::current().text(parent, title, label, value, true);
}
inline std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label,
                                       const QStringList& items, int current = 0)
{
    return Dialogs::current().item(parent, title, label, items, current);
}
inline std::optional<QStringList> open_file_names(QWidget* parent, const QString& title, const QString& directory,
                                                  const QString& filter)
{
    return Dialogs::current().open_file_names(parent, title, directory, filter);
}
inline std::optional<QString> open_file_name(QWidget* parent, const QString& title, const QString& directory,
                                             const QString& filter)
{
    return Dialogs::current().open_file_name(parent, title, directory, filter);
}
inline std::optional<QString> save_file_name(QWidget* parent, const QString& title, const QString& proposed,
                                             const QString& filter)
{
    return Dialogs::current().save_file_name(parent, title, proposed, filter);
}
inline std::optional<QString> existing_directory(QWidget* parent, const QString& title,
                                                 const QString& directory = {})
{
    return Dialogs::current().existing_directory(parent, title, directory);
}
inline std::optional<QColor> get_color(QWidget* parent, const QString& title, const QColor& initial)
{
    return Dialogs::current().color(parent, title, initial);
}
inline int exec(QDialog& dialog)
{
    return Dialogs::current().exec(dialog);
}
inline QAction* exec_menu(QMenu& menu, const QPoint& position)
{
    return Dialogs::current().exec_menu(menu, position);
}

} // namespace dialog
