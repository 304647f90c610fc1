#pragma once

// A real MainWindowV08 on a temporary home, with message boxes and dialogs
// answered through the seams, and helpers to make files and put them on the
// desk.

#include "core/config.h"
#include "core/database.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/context_menus.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/mainwindow/pdf_commands.h"
#include "gui/mainwindow/transfer_commands.h"
#include "gui/mainwindow/v08_window.h"
#include "support/named_child.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace window_test {

// Pins the settings store to the temporary home; call once per test binary.
inline void pin_settings(const TempHome& home)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.file(".config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.file(".config"));
}

// A fresh catalogue, thumbnail cache, documents folder and window for each test.
struct WindowFixture {
    explicit WindowFixture(const TempHome& home)
        : docs(QDir(home.path()).filePath(QStringLiteral("docs")))
    {
        QDir(config::DATA_DIR()).removeRecursively();
        QDir(docs).removeRecursively();
        QDir(home.file(QStringLiteral("Documents"))).removeRecursively();
        QDir().mkpath(docs);
        QSettings(QStringLiteral("QuillFern"), QStringLiteral("QuillFernCore")).clear();
        window = std::make_unique<MainWindowV08>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qWarning("window not exposed");
        }
        QCoreApplication::processEvents();
    }
    ~WindowFixture() { window.reset(); }

    MainWindowV08& w() { return *window; }
    Database& db() { return window->concerns().db; }
    qint64 desk() { return level().current_desk_id().value_or(0); }

    // The concerns the window wires together, driven directly.
    DeskLevel& level() { return window->concerns().level; }
    NavigationPanel& navigation() { return window->concerns().navigation; }
    ItemCommands& commands() { return window->concerns().items; }
    PdfCommands& pdfs() { return window->concerns().pdfs; }
    TransferCommands& transfers() { return window->concerns().transfers; }
    ContextMenus& context_menus() { return window->concerns().context_menus; }

    // The window's parts by object name.
    template <typename T>
    T* part(const char* name)
    {
        return named_child<T>(*window, name);
    }
    QAction* action(const char* name) { return part<QAction>(name); }
    QMenu* menu(const char* name) { return part<QMenu>(name); }
    DeskView* view() { return part<DeskView>("desk_view"); }
    QGraphicsScene* scene() { return view()->scene(); }

    QString path(const QString& name) const { return QDir(docs).filePath(name); }

    // A PDF of `pages` labelled A4 pages ("{label} page {n}").
    QString pdf(const QString& name, int pages = 1, const QString& label = QStringLiteral("Doc"))
    {
        return pdf_fixtures::write_labelled_pdf(path(name), label, pages);
    }
    QString image(const QString& name, const QSize& size = QSize(90, 60), const QColor& color = Qt::darkCyan)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(color);
        picture.save(path(name));
        return path(name);
    }
    QString text_file(const QString& name)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write("not a document\n");
        return path(name);
    }

    // Adds the files at a point of the current level and returns their ids in order.
    QList<qint64> add(const QStringList& paths, const QPointF& at = QPointF(40, 40))
    {
        commands().add_files(paths, at);
        QList<qint64> ids;
        for (const ItemRow& row : level_rows()) {
            for (const QString& p : paths) {
                if (row.file_path == QFileInfo(p).canonicalFilePath() && !ids.contains(row.id)) {
                    ids << row.id;
                }
            }
        }
        return ids;
    }
    qint64 add_one(const QString& path, const QPointF& at = QPointF(40, 40)) { return add({path}, at).value(0); }

    QList<ItemRow> level_rows()
    {
        return db().list_items(desk(), level().current_folder_id());
    }
    ItemRow row(qint64 id) { return db().get_item(id).value_or(ItemRow()); }
    DeskItem* item(qint64 id) { return level().items().value(id); }

    // Selects the items one after another (the selection order).
    void select(const QList<qint64>& ids)
    {
        scene()->clearSelection();
        for (qint64 id : ids) {
            QVERIFY2(item(id), qPrintable(QStringLiteral("item %1 not on the level").arg(id)));
            item(id)->setSelected(true);
        }
    }
    QList<qint64> selected_ids()
    {
        QList<qint64> ids;
        for (const DeskItem* selected : level().selected_items()) {
            ids << selected->item_id;
        }
        return ids;
    }

    QString status() { return window->statusBar()->currentMessage(); }

    // Delivers queued gestures of desk items.
    static void deliver() { QCoreApplication::processEvents(); }

    QString docs;
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    std::unique_ptr<MainWindowV08> window;
};

} // namespace window_test
