// A catalogue that cannot be written: the window opens it read-only, says so
// in the status bar, shows the desks and disables every command that would
// write, with the reason; nothing is written to the file.
#include "main_window_fixture.h"

#include "core/database_test_util.h"
#include "gui/mainwindow/property_panel.h"
#include "support/read_only_folder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace window_test;

namespace {

// Every command of the window that changes the catalogue.
const char* const WRITING_ACTIONS[] = {
    "import_action",   "new_folder_action", "stack_action",     "delete_action",     "arrange_action",
    "shrink_action",   "grow_action",       "save_action",      "paste_action",      "rename_action",
    "unstack_action",  "favorite_action",   "important_action", "unread_action",     "new_desk_action",
    "rename_desk_action", "delete_desk_action", "merge_pdf_action", "split_pdf_action",
};
// Commands that only read, and stay.
const char* const READING_ACTIONS[] = {"refresh_action", "focus_search_action", "clear_search_action",
                                       "exit_action",    "about_action",        "data_folder_action"};

} // namespace

// The three data rows run one test body, with the writable row as a control: many checks compare
// against read_only, so the same line demands "on" in one row and "off" in the others.
class TestReadOnlyCatalogue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void window_on_a_catalogue_data();
    void window_on_a_catalogue();

private:
    // Shared by the rows and not reset between them; each run clears the data folder itself, while
    // docs is reused, which mkpath accepts.
    TempHome m_home;
};

void TestReadOnlyCatalogue::initTestCase()
{
    pin_settings(m_home);
}

void TestReadOnlyCatalogue::window_on_a_catalogue_data()
{
    // The value both switches read_only and picks what is locked: empty means no lock, so
    // read_only is false; "file" and "folder" make it true.
    QTest::addColumn<QString>("protect");
    QTest::newRow("writable") << "";
    QTest::newRow("file protected") << "file";
    QTest::newRow("folder protected") << "folder";
}

void TestReadOnlyCatalogue::window_on_a_catalogue()
{
    QFETCH(QString, protect);
    const bool read_only = !protect.isEmpty();

    // A catalogue with a second desk, a document, a folder and a stack on the first.
    QDir(config::DATA_DIR()).removeRecursively();
    const QString docs = m_home.file(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(docs));
    // Of the three documents only a.pdf is written to disk; b.pdf and c.pdf below are just paths
    // recorded in the catalogue.
    const QString pdf = pdf_fixtures::write_labelled_pdf(QDir(docs).filePath("a.pdf"), "A", 2);
    qint64 document = 0;
    {
        // The inner scope ends the Database object before the snapshot is read and the lock is
        // set, so it cannot touch the file in between.
        Database db(config::DB_PATH());
        db.add_desk(QStringLiteral("資料"));
        document = db.add_document(1, std::nullopt, pdf, QStringLiteral("a.pdf"), 40, 40);
        db.add_folder(1, std::nullopt, QStringLiteral("フォルダー"), QString(), 300, 40);
        const qint64 b = db.add_document(1, std::nullopt, QDir(docs).filePath("b.pdf"), "b.pdf", 0, 0);
        const qint64 c = db.add_document(1, std::nullopt, QDir(docs).filePath("c.pdf"), "c.pdf", 0, 0);
        // Stacking b and c takes them off the top level: of the five things added to desk 1, three
        // remain visible there, the document, the folder and the stack.
        db.create_stack(1, std::nullopt, {b, c}, QStringLiteral("束"), 600, 40);
    }
    QVERIFY(QDir().mkpath(config::THUMBNAIL_DIR()));
    // Taken while the catalogue is still writable; the read-only rows compare against these two
    // after the window is gone.
    const QByteArray bytes = file_bytes(config::DB_PATH());
    const QStringList files = files_in(config::DATA_DIR());
    // For the empty value the path falls to DATA_DIR, yet nothing is locked, because read_only is
    // false and && never reaches lock(). A failed lock skips just the current row.
    ReadOnlyFolder protection(protect == QLatin1String("file") ? config::DB_PATH() : config::DATA_DIR());
    if (read_only && !protection.lock())
        QSKIP("cannot make the catalogue unwritable here (chattr missing?)");

    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    auto window = std::make_unique<MainWindowV08>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    QCOMPARE(window->is_read_only(), read_only);
    QCOMPARE(boxes.shown.size(), 0);
    // Empty exactly when writing is allowed; in the read-only rows this one text is the reason
    // expected on the mark, the actions and the status bar.
    const QString tip = window->read_only_tip();
    QCOMPARE(tip.isEmpty(), !read_only);

    // The mark in the status bar, with the reason.
    auto* mark = window->findChild<QLabel*>(QStringLiteral("read_only_label"));
    // Absent, not hidden, in a writable window, hence the null test before its text is read.
    QCOMPARE(mark != nullptr, read_only);
    if (mark) {
        QCOMPARE(mark->text(), QStringLiteral("読み取り専用"));
        QCOMPARE(mark->toolTip(), tip);
        QVERIFY(mark->isVisible());
        QVERIFY2(tip.contains(QStringLiteral("読み取り専用")), qPrintable(tip));
    }

    // The desks and the level are shown.
    auto* desks = named_child<QTreeWidget>(*window, "desk_list");
    QCOMPARE(desks->topLevelItemCount(), 2);
    QCOMPARE(desks->topLevelItem(1)->text(0).contains(QStringLiteral("資料")), true);
    DeskLevel& level = window->concerns().level;
    QCOMPARE(level.items().size(), 3);

    // The menus' updates enable by selection; the writing commands stay off.
    level.items().value(document)->setSelected(true);
    // Emitting aboutToShow runs the handlers that refresh the menus without opening them, so a
    // handler that re-enables a command by selection would be caught in the loop below.
    for (const char* menu : {"edit_menu", "document_menu", "desk_menu"})
        emit named_child<QMenu>(*window, menu)->aboutToShow();
    for (const char* name : WRITING_ACTIONS) {
        QAction* action = named_child<QAction>(*window, name);
        if (read_only) {
            QVERIFY2(!action->isEnabled(), name);
            QCOMPARE(action->toolTip(), tip);
            QCOMPARE(action->statusTip(), tip);
        }
    }
    for (const char* name : READING_ACTIONS)
        QVERIFY2(named_child<QAction>(*window, name)->isEnabled(), name);
    QVERIFY(named_child<QAction>(*window, "open_action")->isEnabled());
    for (const char* name : {"move_to_desk_menu", "copy_to_desk_menu", "background_menu"})
        QCOMPARE(named_child<QMenu>(*window, name)->menuAction()->isEnabled(), !read_only);
    for (const char* name : {"add_desk_button", "rename_navigation_button", "delete_navigation_button"})
        QCOMPARE(named_child<QPushButton>(*window, name)->isEnabled(), !read_only);
    QCOMPARE(named_child<QComboBox>(*window, "background_combo")->isEnabled(), !read_only);

    // Nothing can be moved, dropped in or edited in the panel.
    for (DeskItem* item : level.items())
        QCOMPARE(bool(item->flags() & QGraphicsItem::ItemIsMovable), !read_only);
    QCOMPARE(named_child<DeskView>(*window, "desk_view")->acceptDrops(), !read_only);
    auto* panel = named_child<PropertyPanel>(*window, "property_panel");
    QCOMPARE(panel->item_id, std::optional<qint64>(document));
    QCOMPARE(panel->save_button->isEnabled(), !read_only);
    QCOMPARE(panel->name_edit->isEnabled(), !read_only);

    // The item's context menu: opening and reading stay, writing entries are off.
    QHash<QString, bool> entries;
    // Submenu entries are recorded under their menu's title, separators drop out through their
    // empty text, and returning null chooses nothing, so no command runs.
    dialogs.on_menu = [&](QMenu& menu) -> QAction* {
        for (QAction* action : menu.actions()) {
            const QString text = action->menu() ? action->menu()->title() : action->text();
            if (!text.isEmpty())
                entries.insert(text, action->isEnabled());
        }
        return nullptr;
    };
    window->concerns().context_menus.show_item_menu(document, QPoint(10, 10));
    // value() gives false for an unknown key, so a missing entry fails here too.
    QVERIFY(entries.value(QStringLiteral("開く")));
    QVERIFY(entries.value(QStringLiteral("保存場所をコピー")));
    // contains() is needed because a missing entry reads as false, and with read_only true the
    // comparison false != true would pass.
    for (const char* text : {"名前を変更", "移動先", "別のデスクへコピー", "お気に入り", "デスクから削除"})
        QVERIFY2(entries.contains(QString::fromUtf8(text)) && entries.value(QString::fromUtf8(text)) != read_only,
                 text);

    // Files handed in from outside are refused with the reason.
    window->add_outside_files({pdf});
    if (read_only)
        QCOMPARE(window->statusBar()->currentMessage(), tip);
    window->close();
    // Destroying the window first means anything it writes while closing is part of the
    // comparison.
    window.reset();

    if (read_only) {
        QCOMPARE(file_bytes(config::DB_PATH()), bytes);
        QCOMPARE(files_in(config::DATA_DIR()), files);
    } else {
        // a.pdf was already on desk 1, so handing it in again leaves three top-level items, not
        // four.
        QCOMPARE(Database(config::DB_PATH()).list_items(1, std::nullopt).size(), 3); // the same file again
    }
}

QTEST_MAIN(TestReadOnlyCatalogue)
#include "test_read_only_catalogue.moc"
