// Where new items land on a level that already holds cards, "全体を表示",
// and cards dragged onto a desk or folder of the navigation tree.
#include "main_window_fixture.h"

#include "gui/mainwindow/placement.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

using window_test::WindowFixture;

namespace {

// The viewport's rectangle mapped into scene coordinates, so the result follows the scroll
// position and zoom at the moment of the call. Take it after the action under test, not before.
QRectF visible_area(WindowFixture& f)
{
    return f.view()->mapToScene(f.view()->viewport()->rect()).boundingRect();
}

// Pairs of cards on the level whose faces overlap, as "a/b" display names.
QStringList overlapping_cards(WindowFixture& f)
{
    QStringList pairs;
    const QList<DeskItem*>& items = f.level().items_in_load_order();
    // j starts after i, so each pair is tested once and no card meets itself. Faces that only
    // share an edge do not count, since QRectF::intersects needs a common area.
    for (int i = 0; i < items.size(); ++i) {
        for (int j = i + 1; j < items.size(); ++j) {
            if (placement::card_rect(*items[i]).intersects(placement::card_rect(*items[j]))) {
                pairs << items[i]->display_name + "/" + items[j]->display_name;
            }
        }
    }
    return pairs;
}

// Two rows of five one-page PDFs in the file grid from (40, 40), the view at
// the level's top-left corner.
QList<qint64> fill_two_rows(WindowFixture& f)
{
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        // old7 gets three pages because the "split" row cuts it up and expects three new cards.
        paths << f.pdf(QStringLiteral("old%1.pdf").arg(i), i == 7 ? 3 : 1);
    }
    const QList<qint64> ids = f.add(paths, QPointF(40, 40));
    f.level().show_top_left();
    return ids;
}

// Drags the card from its middle to the tree entry and releases it there.
void drag_card_to_tree(WindowFixture& f, qint64 id, QTreeWidgetItem* entry)
{
    // All mouse events go to the view's viewport, even once the pointer is over the tree: the
    // widget that took the press keeps receiving the drag. The target is therefore expressed in
    // viewport coordinates and may lie outside the viewport.
    QTreeWidget* tree = f.part<QTreeWidget>("desk_list");
    QWidget* viewport = f.view()->viewport();
    DeskItem* card = f.item(id);
    QVERIFY(card);
    // Scrolling has to come before the start point is mapped, or the press would land where the
    // card used to be.
    f.view()->ensureVisible(placement::card_rect(*card));
    const QPoint start = f.view()->mapFromScene(card->mapToScene(QPointF(card->card_width / 2, 40)));
    const QPoint target
        = viewport->mapFromGlobal(tree->viewport()->mapToGlobal(tree->visualItemRect(entry).center()));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    constexpr int STEPS = 24;
    for (int step = 1; step <= STEPS; ++step) {
        // The path is cut into equal parts: for a distance of (-240, 48), step 1 is at (-10, 2)
        // and step 24 exactly on the target, so the last move and the release share one point.
        QTest::mouseMove(viewport, start + (target - start) * step / STEPS);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, target);
    WindowFixture::deliver();
}

QTreeWidgetItem* tree_entry(WindowFixture& f, const QString& text)
{
    QTreeWidget* tree = f.part<QTreeWidget>("desk_list");
    // An entry under a collapsed parent has no rectangle on screen, and drag_card_to_tree() aims
    // at the middle of that rectangle.
    tree->expandAll();
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchStartsWith | Qt::MatchRecursive);
    // The first match, or null when no entry starts with the text.
    return found.value(0);
}

} // namespace

// Qt Test runs a slot once for every row of the slot with the same name plus "_data". Each run
// builds its own WindowFixture, so no cards carry over between rows.
class TestMainWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so the settings are pinned before any window is built.
    void initTestCase() { window_test::pin_settings(m_home); }

    void new_items_never_overlap_data();
    void new_items_never_overlap();
    void a_free_place_is_kept();
    void whole_level_fits_the_view_data();
    void whole_level_fits_the_view();
    void cards_dropped_on_the_tree_move_data();
    void cards_dropped_on_the_tree_move();

private:
    // Shared by all tests, and outlives the fixtures, which are locals built on it.
    TempHome m_home;
};

void TestMainWindowPlacement::new_items_never_overlap_data()
{
    QTest::addColumn<QString>("way");
    // For "stack" this counts only the stack itself; the test subtracts the members that go into
    // it.
    QTest::addColumn<int>("made"); // new cards on the level
    QTest::newRow("new folder") << "folder" << 1;
    QTest::newRow("stack") << "stack" << 1;
    QTest::newRow("merge by drop") << "merge drop" << 1;
    QTest::newRow("merge command") << "merge" << 1;
    QTest::newRow("split") << "split" << 3;
    QTest::newRow("paste") << "paste" << 2;
    QTest::newRow("file dialog") << "choose" << 2;
}

void TestMainWindowPlacement::new_items_never_overlap()
{
    QFETCH(QString, way);
    QFETCH(int, made);
    WindowFixture f(m_home);
    const QList<qint64> old = fill_two_rows(f);
    const QStringList outside{f.image("new1.png", QSize(160, 200)), f.image("new2.png", QSize(160, 200))};
    // The starting layout has to be free of overlaps, otherwise the same check after the command
    // would prove nothing about the new cards.
    QVERIFY(overlapping_cards(f).isEmpty());
    const int before = f.level().items().size();

    if (way == "folder") {
        f.dialogs.answers << QString("案件");
        // (60, 60) lies on old0, which was placed at (40, 40), so the folder cannot stay where it
        // was asked for.
        f.commands().create_folder(QPointF(60, 60));
    } else if (way == "stack") {
        f.select({old[0], old[2]}); // their mean is old1's place
        f.dialogs.answers << QString("束");
        f.commands().create_stack();
        // 1 - 2 = -1: the ten cards on the level become nine.
        made -= 2; // the members leave the level
    } else if (way == "merge drop") {
        f.select({old[0]});
        f.dialogs.answers << QString("merged");
        emit f.item(old[0])->dropped_on_document(old[0], old[1]);
        f.deliver();
    } else if (way == "merge") {
        f.select({old[0], old[1]});
        f.dialogs.answers << f.path("merged.pdf");
        f.pdfs().merge_selected_pdfs();
    } else if (way == "split") {
        f.select({old[7]});
        QDir().mkpath(f.path("pages"));
        f.dialogs.answers << f.path("pages");
        f.pdfs().split_selected_pdf();
    } else if (way == "paste") {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(outside[0]), QUrl::fromLocalFile(outside[1])});
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data);
        f.commands().paste_files_at_center();
    } else {
        f.dialogs.answers << outside;
        f.commands().choose_files();
    }

    QCOMPARE(f.level().items().size(), before + made);
    QCOMPARE(overlapping_cards(f), QStringList());
    // Measured after the command, so any scrolling the command did to show its result is taken
    // into account.
    const QRectF visible = visible_area(f);
    int shown_new = 0;
    for (DeskItem* item : f.level().items_in_load_order()) {
        if (old.contains(item->item_id)) {
            continue;
        }
        ++shown_new;
        // The whole face has to be in view, not just its corner.
        QVERIFY2(visible.contains(placement::card_rect(*item)), qPrintable(item->display_name));
        const ItemRow row = f.row(item->item_id);
        QCOMPARE(QPointF(row.x, row.y), item->pos()); // the new place is stored
    }
    // made is -1 for the stack by now, yet one new card is expected there.
    QCOMPARE(shown_new, way == "stack" ? 1 : made);
}

void TestMainWindowPlacement::a_free_place_is_kept()
{
    WindowFixture f(m_home);
    fill_two_rows(f);
    f.dialogs.answers << QString("空き");
    f.commands().create_folder(QPointF(300, 700)); // below the two rows
    // Both files are added in one call from a free place: the first keeps (1200, 40), the second
    // goes one column of 220 to the right, to 1420.
    const QList<qint64> next = f.add({f.image("a.png"), f.image("b.png")}, QPointF(1200, 40));
    const QList<ItemRow> folders = f.db().list_folders(f.desk());
    QCOMPARE(folders.size(), 1);
    QCOMPARE(QPointF(folders[0].x, folders[0].y), QPointF(300, 700));
    QCOMPARE(QPointF(f.row(next[0]).x, f.row(next[0]).y), QPointF(1200, 40));
    QCOMPARE(QPointF(f.row(next[1]).x, f.row(next[1]).y), QPointF(1420, 40));
}

void TestMainWindowPlacement::whole_level_fits_the_view_data()
{
    QTest::addColumn<QList<QPointF>>("places");
    QTest::addColumn<bool>("shrinks");
    // The places are 2960 apart across and 2560 down, before the cards' own size is added, so the
    // zoom has to fall below one half.
    QTest::newRow("spread far") << QList<QPointF>{{40, 40}, {3000, 200}, {1500, 2600}} << true;
    // These two are only 300 by 100 apart: scrolling there is enough, however far they lie from
    // the origin.
    QTest::newRow("far from the origin") << QList<QPointF>{{5000, 5000}, {5300, 5100}} << false;
    QTest::newRow("one card") << QList<QPointF>{{700, 900}} << false;
}

void TestMainWindowPlacement::whole_level_fits_the_view()
{
    QFETCH(QList<QPointF>, places);
    QFETCH(bool, shrinks);
    WindowFixture f(m_home);
    for (int i = 0; i < places.size(); ++i) {
        // Added one by one so that each card gets its own place instead of the next one in a grid.
        f.add_one(f.image(QStringLiteral("c%1.png").arg(i), QSize(160, 200)), places[i]);
    }
    f.level().show_top_left();
    QAction* fit = f.action("fit_all_action");
    QVERIFY(fit);
    QCOMPARE(fit->text(), QString("全体を表示"));
    QVERIFY(f.menu("view_menu")->actions().contains(fit));
    fit->trigger();

    const QRectF visible = visible_area(f);
    for (DeskItem* item : f.level().items_in_load_order()) {
        QVERIFY2(visible.contains(placement::card_rect(*item)), qPrintable(item->display_name));
    }
    // m11 is the horizontal scale; 1.0 means the cards are drawn at their natural size.
    const double zoom = f.view()->transform().m11();
    QVERIFY(shrinks ? zoom < 0.5 : qFuzzyCompare(zoom, 1.0)); // a few cards are not blown up
}

void TestMainWindowPlacement::cards_dropped_on_the_tree_move_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("selected_too"); // a second card is selected with the dragged one
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("label");
    QTest::newRow("another desk") << "別室" << false << QMessageBox::Yes << "別室 / デスク直下";
    QTest::newRow("another desk, two selected") << "別室" << true << QMessageBox::Yes << "別室 / デスク直下";
    QTest::newRow("a folder of this desk") << "案件" << false << QMessageBox::Yes << "メインデスク / 案件";
    QTest::newRow("a folder of another desk") << "受け" << true << QMessageBox::Yes << "別室 / 受け";
    QTest::newRow("declined") << "別室" << false << QMessageBox::No << "別室 / デスク直下";
}

void TestMainWindowPlacement::cards_dropped_on_the_tree_move()
{
    QFETCH(QString, target);
    QFETCH(bool, selected_too);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, label);
    WindowFixture f(m_home);
    const qint64 other = f.db().add_desk("別室");
    const qint64 here_folder = f.db().add_folder(f.desk(), std::nullopt, "案件", "", 900, 700);
    const qint64 there_folder = f.db().add_folder(other, std::nullopt, "受け", "", 40, 40);
    f.db().add_document(other, std::nullopt, f.pdf("there.pdf"), "there.pdf", 40, 40); // slot 0 is taken
    // The desk, folders and document above were written straight to the database, so the tree has
    // to be loaded again before it can offer them as targets.
    f.navigation().load_desks(f.desk(), std::nullopt);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.pdf("c.pdf")}, QPointF(40, 40));
    // docs[1] is selected first although docs[0] is the card dragged. The slots checked below
    // follow this selection order.
    f.select(selected_too ? QList<qint64>{docs[1], docs[0]} : QList<qint64>{docs[0]});
    f.boxes.answers << answer;

    drag_card_to_tree(f, docs[0], tree_entry(f, target));

    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QString("文書を移動"));
    const int count = selected_too ? 2 : 1;
    QCOMPARE(f.boxes.shown[0].text,
             QString("%1件の文書を\n「%2」へ移動しますか？\n\n束に入っている文書は束から取り出されます。")
                 .arg(count)
                 .arg(label));
    if (answer != QMessageBox::Yes) {
        QCOMPARE(f.row(docs[0]).desk_id, f.desk());
        QCOMPARE(QPointF(f.row(docs[0]).x, f.row(docs[0]).y), QPointF(40, 40)); // back where the drag started
        return;
    }
    const qint64 desk = target == "案件" ? f.desk() : other;
    // nullopt stands for the desk's top level, outside any folder.
    const std::optional<qint64> folder
        = target == "案件" ? std::optional<qint64>(here_folder)
                           : target == "受け" ? std::optional<qint64>(there_folder) : std::nullopt;
    // Slot placement after what the destination holds: the other desk's top
    // level holds two items, the folders none.
    const QList<qint64> moved = selected_too ? QList<qint64>{docs[1], docs[0]} : QList<qint64>{docs[0]};
    for (int k = 0; k < moved.size(); ++k) {
        const ItemRow row = f.row(moved[k]);
        QCOMPARE(row.desk_id, desk);
        QCOMPARE(row.parent_folder_id, folder);
        // With two cards dropped on 別室, docs[1] takes slot 2 and docs[0] slot 3; dropped on 受け,
        // they take slots 0 and 1.
        const QPointF slot = folder ? Database::folder_slot(k) : Database::desk_slot(2 + k);
        QCOMPARE(QPointF(row.x, row.y), slot);
        // This holds for the folder of this desk too: what lies in a folder is not on the level
        // that shows the folder.
        QVERIFY(!f.level().items().contains(moved[k]));
    }
    QCOMPARE(f.row(docs[2]).desk_id, f.level().current_desk_id().value_or(0)); // the rest stays
    QCOMPARE(f.status(), QString("%1件を「%2」へ移動しました").arg(count).arg(label));
}

// The .moc is included below because the Q_OBJECT class is declared in this source file; its
// generated code has to be compiled here.
QTEST_MAIN(TestMainWindowPlacement)
#include "test_main_window_placement.moc"
