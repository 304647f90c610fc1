/*
 * Checks DeskItem, the graphics item behind the document, folder and stack cards, from its
 * geometry and texts through its painted pixels to its mouse behaviour. Geometry and painting
 * tests mostly build an item from a row made by make_row(), then read its members or render it to
 * an image and probe pixels in item coordinates. Interaction tests use a DeskFixture, which adds
 * items to a view and plays drags, while a SignalLog turns the items' signals into text entries
 * whose order can be checked. Stacking follows the order in which items are added, so targets are
 * created before the item dragged over them. Many tests have a _data function that supplies their
 * rows.
 */
#include "desk_fixture.h"

#include "gui/desk/items.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace desk_test;

namespace {

const QString PDF_A = QStringLiteral("/docs/a.pdf");
// The upper-case suffix is deliberate: rows using this path require the PDF check to ignore case.
const QString PDF_B = QStringLiteral("/docs/b.PDF");
const QString PDF_C = QStringLiteral("/docs/c.pdf");
const QString PNG = QStringLiteral("/docs/photo.png");

// Compares channel by channel and ignores alpha. The default tolerance of 1 absorbs rounding in
// painting, while antialiased lines and blended shadows are checked with a wider one.
bool same_rgb(const QColor& actual, const QColor& expected, int tolerance = 1)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Includes alpha, unlike same_rgb(), so comparing two described colours is an exact match on four
// channels and a failure prints readable numbers.
QString describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Records every signal of the given items into one ordered log.
struct SignalLog {
    QStringList entries;
    // The lambdas capture this log's address and the connections have no receiver object to end
    // them. The log must therefore stay in place and alive for as long as a watched item may emit.
    void watch(DeskItem* item)
    {
        QObject::connect(item, &DeskItem::moved, [this](qint64 id, double x, double y) {
            // arg() writes doubles in their shortest form with up to six significant digits, so
            // 500.0 becomes "500". Expected entries elsewhere rely on this format.
            entries << QStringLiteral("moved %1 %2 %3").arg(id).arg(x).arg(y);
        });
        QObject::connect(item, &DeskItem::opened, [this](qint64 id) { entries << QStringLiteral("opened %1").arg(id); });
        QObject::connect(item, &DeskItem::context_requested,
                         [this](qint64 id, const QPoint&) { entries << QStringLiteral("context %1").arg(id); });
        QObject::connect(item, &DeskItem::dropped_on_folder, [this](qint64 s, qint64 t) {
            entries << QStringLiteral("folder %1->%2").arg(s).arg(t);
        });
        QObject::connect(item, &DeskItem::dropped_on_stack, [this](qint64 s, qint64 t) {
            entries << QStringLiteral("stack %1->%2").arg(s).arg(t);
        });
        QObject::connect(item, &DeskItem::dropped_on_document, [this](qint64 s, qint64 t) {
            entries << QStringLiteral("document %1->%2").arg(s).arg(t);
        });
    }
    // Keeps just the three kinds of drop entries, in the order they arrived. A drag also logs many
    // moves, which would otherwise hide whether a drop took place.
    QStringList drops() const
    {
        QStringList result;
        for (const QString& e : entries) {
            if (e.startsWith(QLatin1String("folder")) || e.startsWith(QLatin1String("stack"))
                || e.startsWith(QLatin1String("document"))) {
                result << e;
            }
        }
        return result;
    }
    // A plain text prefix match: "moved 2" would also count an item with id 20, so ids in a test
    // that uses this should not be prefixes of one another.
    int count_prefix(const QString& prefix) const
    {
        int n = 0;
        for (const QString& e : entries) {
            n += e.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }
};

} // namespace

// QtTest runs the private slots as tests. A slot with the suffix _data is not a test itself: it
// runs first and fills the table, and the test of the same name then runs once for each row.
class TestItems : public QObject {
    Q_OBJECT
private slots:
    // geometry and state
    void card_geometry_data();
    void card_geometry();
    void drop_zone_follows_position_and_scale();
    void building_reports_no_move_and_setting_position_does();
    void refresh_keeps_picture_size_and_position();
    void pastel_color_data();
    void pastel_color();
    void accepts_drop_type_data();
    void accepts_drop_type();
    void badge_and_caption_texts_data();
    void badge_and_caption_texts();
    void set_drop_active_repaints_only_on_change();

    // painting
    void body_colors_data();
    void body_colors();
    void narrow_picture_card();
    void multipage_mark_data();
    void multipage_mark();
    void missing_multipage_mark_draws_nothing();
    void drop_highlight_painting_data();
    void drop_highlight_painting();
    void badges_and_bold_caption();
    void selection_outline();

    // interaction
    void drag_threshold_data();
    void drag_threshold();
    void folder_below_stack_wins();
    void drag_highlight_data();
    void drag_highlight();
    void pdf_on_pdf_puts_selection_back_before_merge();
    void release_outside_zones_keeps_new_places();
    void ungrab_clears_highlight();
    void right_click_adds_to_selection();
    void double_click_opens_once();
};

// ---- geometry and state -----------------------------------------------------

void TestItems::card_geometry_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSizeF>("card");
    QTest::addColumn<QRectF>("zone");

    // For a PDF the zone is the card inset by 26 at the left and right, with 70 taken off its
    // height: 180 - 52 = 128 and 254 - 70 = 184.
    QTest::newRow("pdf with picture") << "document" << PDF_A << QSize(180, 254) << QSizeF(180, 254)
                                      << QRectF(26, 32, 128, 184);
    // Two minimums meet in this row. The card is 120 wide although the picture has 90, and the
    // zone is 64 high where 130 - 70 would give 60.
    QTest::newRow("narrow picture widened") << "document" << PDF_A << QSize(90, 130) << QSizeF(120, 130)
                                            << QRectF(26, 32, 68, 64);
    QTest::newRow("wide picture") << "document" << PNG << QSize(300, 120) << QSizeF(300, 120) << QRectF();
    // A default QSize is invalid, which makes the test pass a null pixmap. The document then falls
    // back to a card of 180 × 240, and its zone height becomes 240 - 70 = 170.
    QTest::newRow("placeholder pdf") << "document" << PDF_A << QSize() << QSizeF(180, 240)
                                     << QRectF(26, 32, 128, 170);
    QTest::newRow("image has no zone") << "document" << PNG << QSize(180, 180) << QSizeF(180, 180) << QRectF();
    QTest::newRow("folder") << "folder" << "quillfern://folder/x" << QSize() << QSizeF(186, 138)
                            << QRectF(34, 38, 118, 64);
    // The same numbers as the row before, since a folder's card has a fixed size whatever picture
    // it is given.
    QTest::newRow("folder ignores picture") << "folder" << "quillfern://folder/x" << QSize(50, 50)
                                            << QSizeF(186, 138) << QRectF(34, 38, 118, 64);
    QTest::newRow("stack") << "stack" << "quillfern://stack/x" << QSize() << QSizeF(180, 240)
                           << QRectF(30, 32, 120, 168);
}

void TestItems::card_geometry()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(QSize, picture);
    QFETCH(QSizeF, card);
    QFETCH(QRectF, zone);

    const QPixmap pixmap = picture.isValid() ? solid_picture(picture.width(), picture.height()) : QPixmap();
    DeskItem item(make_row(7, type, path, 0, 0), pixmap);
    QCOMPARE(QSizeF(item.card_width, item.card_height), card);
    // The bounds add a margin of 14 on each side and a caption strip of 50 below the card. A card
    // of 180 × 254 gives (-14, -14, 208, 332).
    QCOMPARE(item.boundingRect(), QRectF(-14, -14, card.width() + 28, card.height() + 50 + 28));
    // The clickable shape reaches as far as the bounds, so a press on the caption hits the item
    // too. The right-click test depends on that.
    QCOMPARE(item.shape().boundingRect(), item.boundingRect());
    QCOMPARE(item.drop_zone_rect(), zone);
    QCOMPARE(item.toolTip(), path);
    QVERIFY(item.flags().testFlag(QGraphicsItem::ItemIsMovable));
    QVERIFY(item.flags().testFlag(QGraphicsItem::ItemIsSelectable));
    // Without this flag Qt does not call itemChange() when the position changes, so an item could
    // not notice its own moves there.
    QVERIFY(item.flags().testFlag(QGraphicsItem::ItemSendsGeometryChanges));
}

void TestItems::drop_zone_follows_position_and_scale()
{
    QGraphicsScene scene;
    ItemRow row = make_row(1, "folder", "quillfern://folder/1", 100, 200);
    row.scale = 2.0;
    // Allocated with new because addItem() hands ownership to the scene, which deletes the item
    // when it goes out of scope.
    auto* folder = new DeskItem(row);
    scene.addItem(folder);
    QCOMPARE(folder->pos(), QPointF(100, 200));
    QCOMPARE(folder->scale(), 2.0);
    // The zone (34, 38, 118, 64) at scale 2 starts at (168, 276) in the scene.
    QVERIFY(folder->accepts_drop_at_scene_point(QPointF(170, 280), "document"));
    // x = 166 maps back to (166 - 100) / 2 = 33, one unit left of the zone's edge at 34. The
    // accepted point at 170 maps to 35.
    QVERIFY(!folder->accepts_drop_at_scene_point(QPointF(166, 280), "document"));
    QVERIFY(folder->accepts_drop_at_scene_point(QPointF(100 + 2 * 150, 200 + 2 * 100), "external_document"));
    // The zone ends at 34 + 118 = 152 in item units, so 150 is accepted and 153 is not. Writing
    // the points as position plus twice the item offset keeps the scale visible.
    QVERIFY(!folder->accepts_drop_at_scene_point(QPointF(100 + 2 * 153, 200 + 2 * 100), "external_document"));
    // The point lies inside the zone, so this refusal comes from the source type alone.
    QVERIFY(!folder->accepts_drop_at_scene_point(QPointF(170, 280), "folder"));

    auto* image = new DeskItem(make_row(2, "document", PNG, 0, 0), solid_picture(180, 240));
    scene.addItem(image);
    // An image document has an empty zone, so even the centre of its card takes nothing.
    QVERIFY(!image->accepts_drop_at_scene_point(QPointF(90, 120), "document"));
}

void TestItems::building_reports_no_move_and_setting_position_does()
{
    QGraphicsScene scene;
    auto* item = new DeskItem(make_row(3, "document", PDF_A, 40, 60), solid_picture(180, 240));
    // The spy can only be connected once the item exists, so the zero count below is about
    // addItem().
    QSignalSpy moved(item, &DeskItem::moved);
    scene.addItem(item);
    QCOMPARE(moved.count(), 0);
    // Both coordinates change in one call and must give one signal. The half unit in y shows that
    // positions are not rounded to whole pixels.
    item->setPos(300, 80.5);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toLongLong(), 3);
    QCOMPARE(moved.at(0).at(1).toDouble(), 300.0);
    QCOMPARE(moved.at(0).at(2).toDouble(), 80.5);
    item->setScale(1.5); // scaling is not a move
    QCOMPARE(moved.count(), 1);
}

void TestItems::refresh_keeps_picture_size_and_position()
{
    DeskItem item(make_row(4, "document", PDF_A, 10, 20, "old"), solid_picture(90, 130), 0, 3);
    // The new row differs in path, position, scale and type as well, so that a refresh copying too
    // much would show up in the comparisons below.
    ItemRow fresh = make_row(4, "document", "/elsewhere/z.png", 500, 600, "new name");
    fresh.color_label = "#3f9b62";
    fresh.favorite = 1;
    fresh.important = 2;
    fresh.unread = 1;
    fresh.scale = 2.0;
    fresh.item_type = "folder";
    item.refresh_from_row(fresh);
    QCOMPARE(item.display_name, QString("new name"));
    QCOMPARE(item.color_label, QString("#3f9b62"));
    // The flags are integers in the row and any non-zero value counts as set, as with important =
    // 2.
    QVERIFY(item.favorite && item.important && item.unread);
    QCOMPARE(item.item_type, QString("document"));
    QCOMPARE(item.file_path, PDF_A);
    // Still the card of the old 90 × 130 picture, widened to 120. Although the new row says
    // "folder", the size does not become 186 × 138.
    QCOMPARE(QSizeF(item.card_width, item.card_height), QSizeF(120, 130));
    QCOMPARE(item.pos(), QPointF(10, 20));
    QCOMPARE(item.scale(), 1.0);
    QCOMPARE(item.page_count, 3);
}

void TestItems::pastel_color_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<double>("mix");
    QTest::addColumn<QColor>("expected");
    // Each channel moves towards white by the mix and the fraction is cut off, not rounded: for
    // #f2d58a at 0.4, 242 × 0.6 + 102 = 247.2 gives 247, and 213 × 0.6 + 102 = 229.8 gives 229.
    QTest::newRow("folder default") << "" << "#f2d58a" << 0.4 << QColor(247, 229, 184);
    QTest::newRow("new stack label") << "#a9c7d9" << "#e8a6c6" << 0.38 << QColor(201, 220, 231);
    QTest::newRow("red folder") << "#d64545" << "#f2d58a" << 0.4 << QColor(230, 143, 143);
    QTest::newRow("pink stack default") << "" << "#e8a6c6" << 0.38 << QColor(240, 199, 219);
    QTest::newRow("unreadable value uses fallback") << "#zzzzzz" << "#f2d58a" << 0.4 << QColor(247, 229, 184);
    // With the mix held at 0.8, black becomes 255 × 0.8 = 204. An unclamped 1.5 would run past
    // white.
    QTest::newRow("mix clamped to 0.8") << "#000000" << "#ffffff" << 1.5 << QColor(204, 204, 204);
    QTest::newRow("mix clamped to 0") << "#123456" << "#ffffff" << -1.0 << QColor(0x12, 0x34, 0x56);
}

void TestItems::pastel_color()
{
    QFETCH(QString, value);
    QFETCH(QString, fallback);
    QFETCH(double, mix);
    QFETCH(QColor, expected);
    const QColor actual = DeskItem::_pastel_color(value, fallback, mix);
    // Compared as text and without tolerance, so a change from truncating to rounding fails here
    // even though the pixel tests might let it pass.
    QCOMPARE(describe(actual), describe(expected));
}

void TestItems::accepts_drop_type_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("accepted"); // source types taken, out of document, stack, folder, external
    QTest::newRow("folder") << "folder" << "quillfern://f" << "document stack external_document";
    QTest::newRow("stack") << "stack" << "quillfern://s" << "document external_document";
    QTest::newRow("pdf") << "document" << PDF_A << "document";
    // Same answer as for the lower-case path: the suffix is compared without regard to case.
    QTest::newRow("upper-case pdf") << "document" << PDF_B << "document";
    QTest::newRow("png") << "document" << PNG << "";
    // Only the end of the path decides, so ".pdf" in the middle of the name does not make the
    // document a merge target.
    QTest::newRow("pdf in name only") << "document" << "/docs/x.pdf.png" << "";
}

void TestItems::accepts_drop_type()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(QString, accepted);
    DeskItem item(make_row(1, type, path, 0, 0));
    const QStringList takes = accepted.split(' ', Qt::SkipEmptyParts);
    for (const QString source : {"document", "stack", "folder", "external_document"}) {
        // Checks each of the four source types against the list, so a type that is wrongly
        // accepted fails just like one that is wrongly refused.
        QCOMPARE(item.accepts_drop_type(source), takes.contains(source));
    }
}

void TestItems::badge_and_caption_texts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("favorite");
    QTest::addColumn<int>("important");
    QTest::addColumn<int>("unread");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("badges");
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain") << "document" << 0 << 0 << 0 << 0 << "" << "名前";
    // The order is fixed as star, exclamation mark, NEW, joined by two spaces. The value 5 shows
    // that the flag is read as set or not set, not as a number to display.
    QTest::newRow("all three in order") << "document" << 1 << 5 << 1 << 0 << "★  !  NEW" << "名前";
    QTest::newRow("unread only") << "folder" << 0 << 0 << 1 << 0 << "NEW" << "名前";
    QTest::newRow("favourite and unread") << "document" << 1 << 0 << 1 << 0 << "★  NEW" << "名前";
    QTest::newRow("stack of three") << "stack" << 0 << 1 << 0 << 3 << "!" << "名前\n3件の文書";
    // A stack shows its count line even at zero, while the other types get the name alone.
    QTest::newRow("empty stack") << "stack" << 0 << 0 << 0 << 0 << "" << "名前\n0件の文書";
}

void TestItems::badge_and_caption_texts()
{
    QFETCH(QString, type);
    QFETCH(int, favorite);
    QFETCH(int, important);
    QFETCH(int, unread);
    QFETCH(int, count);
    QFETCH(QString, badges);
    QFETCH(QString, caption);
    ItemRow row = make_row(1, type, "/x/y.pdf", 0, 0, "名前");
    row.favorite = favorite;
    row.important = important;
    row.unread = unread;
    DeskItem item(row, QPixmap(), count);
    QCOMPARE(item._badge_text(), badges);
    QCOMPARE(item._caption_text(), caption);
}

void TestItems::set_drop_active_repaints_only_on_change()
{
    DeskItem folder(make_row(1, "folder", "quillfern://f", 0, 0));
    QVERIFY(!folder.drop_active());
    folder.set_drop_active(true, "ここに格納");
    QVERIFY(folder.drop_active());
    QCOMPARE(folder.drop_message(), QString("ここに格納"));
    // A second call while already active must still replace the message. Comparing only the active
    // flag to detect a change would leave the old text on the card.
    folder.set_drop_active(true, "別");
    QCOMPARE(folder.drop_message(), QString("別"));
    folder.set_drop_active(false);
    QVERIFY(!folder.drop_active());
    // Switching the highlight off also drops the message, so a later highlight cannot start with
    // stale text.
    QCOMPARE(folder.drop_message(), QString());
}

// ---- painting ---------------------------------------------------------------

void TestItems::body_colors_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QPointF>("point"); // inside the body, clear of lines and texts
    QTest::addColumn<QColor>("expected");
    // The expected values repeat rows of the pastel_color test: folders mix 0.4 of white into
    // their label or #f2d58a, stacks 0.38 into theirs or #e8a6c6. Changing a default or a mix
    // means updating both tables.
    QTest::newRow("red folder") << "folder" << "#d64545" << QPointF(93, 85) << QColor(230, 143, 143);
    QTest::newRow("default folder pale yellow") << "folder" << "" << QPointF(93, 85) << QColor(247, 229, 184);
    QTest::newRow("stack without label pale pink") << "stack" << "" << QPointF(100, 120) << QColor(240, 199, 219);
    QTest::newRow("new stack pale blue") << "stack" << "#a9c7d9" << QPointF(100, 120) << QColor(201, 220, 231);
    // A label that is no colour must behave like an empty one and give the pale pink default.
    QTest::newRow("stack with unreadable label") << "stack" << "nonsense" << QPointF(100, 120)
                                                 << QColor(240, 199, 219);
    // The lid is the body lightened by 110 %; the back tab the body darkened by 112 %, then lightened by 120 %.
    QTest::newRow("folder lid") << "folder" << "" << QPointF(150, 18) << QColor(247, 229, 184).lighter(110);
    QTest::newRow("folder back tab") << "folder" << "" << QPointF(50, 10)
                                     << QColor(247, 229, 184).darker(112).lighter(120);
}

void TestItems::body_colors()
{
    QFETCH(QString, type);
    QFETCH(QString, label);
    QFETCH(QPointF, point);
    QFETCH(QColor, expected);
    ItemRow row = make_row(1, type, "quillfern://x", 0, 0);
    row.color_label = label;
    DeskItem item(row, QPixmap(), 2);
    // The image is larger than the card because it includes the margin around it. item_pixel()
    // takes item coordinates, so the points in the table need no offset.
    const QImage image = render_item(item);
    const QColor actual = item_pixel(image, item, point.x(), point.y());
    QVERIFY2(same_rgb(actual, expected), qPrintable(describe(actual) + " != " + describe(expected)));
}

void TestItems::narrow_picture_card()
{
    ItemRow row = make_row(1, "document", PDF_A, 0, 0);
    row.color_label = "#3979c3";
    DeskItem item(row, solid_picture(90, 130, QColor(255, 0, 0)));
    QCOMPARE(item.card_width, 120.0);
    const QImage image = render_item(item);
    // The picture at its own width at the left, the colour strip over its left edge.
    QVERIFY(same_rgb(item_pixel(image, item, 50, 60), QColor(255, 0, 0)));
    // Two units before the picture's right edge at 90: the picture must not be stretched to the
    // card's 120, nor be centred in it.
    QVERIFY(same_rgb(item_pixel(image, item, 88, 60), QColor(255, 0, 0)));
    QVERIFY(same_rgb(item_pixel(image, item, 4, 60), QColor(0x39, 0x79, 0xc3)));
    // Beyond the picture the shadow spans the full card width (black at 45/255 over white).
    const QColor shadow(210, 210, 210);
    // x = 100 lies between the picture's edge at 90 and the card's edge at 120. Black at 45/255
    // over white leaves 255 - 45 = 210 in each channel.
    QVERIFY2(same_rgb(item_pixel(image, item, 100, 60), shadow, 2), qPrintable(describe(item_pixel(image, item, 100, 60))));
    QVERIFY(same_rgb(item_pixel(image, item, 122, 60), shadow, 2));
    // The shadow reaches a little past the card, since 122 is still grey, but has ended by 127.
    QVERIFY(same_rgb(item_pixel(image, item, 127, 60), Qt::white));
}

void TestItems::multipage_mark_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("mark");
    QTest::newRow("one page") << 1 << false;
    QTest::newRow("two pages") << 2 << true;
    QTest::newRow("zero counts as one") << 0 << false;
    QTest::newRow("negative counts as one") << -4 << false;
}

void TestItems::multipage_mark()
{
    QFETCH(int, pages);
    QFETCH(bool, mark);
    // Checked first because a missing mark file draws nothing; the "two pages" row would then fail
    // on a pixel count that says nothing about the cause.
    QVERIFY2(QFile::exists(DeskItem::multipage_clip_path()), qPrintable(DeskItem::multipage_clip_path()));
    const QColor card_color(255, 255, 255);
    DeskItem reference(make_row(1, "document", PDF_A, 0, 0), solid_picture(180, 240, card_color), 0, 1);
    DeskItem item(make_row(1, "document", PDF_A, 0, 0), solid_picture(180, 240, card_color), 0, pages);
    // Counts below one are raised to one, so the rows with 0 and -4 must look like a single page.
    QCOMPARE(item.page_count, std::max(1, pages));
    // A green background with a white card lets the mark stand out both on the card and on the
    // strip above its top edge.
    const QImage plain = render_item(reference, QColor(0, 128, 0));
    const QImage marked = render_item(item, QColor(0, 128, 0));
    // The mark fits in 48 × 48 at (8, -2), over the card's top edge; nothing else changes.
    const QRect mark_area(qRound(8 + item.margin), qRound(-2 + item.margin), 48, 48);
    int changed_inside = 0;
    int changed_outside = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // Both items differ only in their page count, so a differing pixel belongs to the
            // mark. With the margin of 14 the allowed area starts at image pixel (22, 12), two
            // rows above the card.
            if (plain.pixel(x, y) != marked.pixel(x, y)) {
                (mark_area.contains(x, y) ? changed_inside : changed_outside)++;
            }
        }
    }
    QCOMPARE(changed_outside, 0);
    QCOMPARE(changed_inside > 50, mark);
}

void TestItems::missing_multipage_mark_draws_nothing()
{
    QTemporaryDir dir;
    // The path is static and shared by the items, not a property of one of them.
    DeskItem::set_multipage_clip_path(dir.filePath("missing.png"));
    DeskItem reference(make_row(1, "document", PDF_A, 0, 0), solid_picture(180, 240), 0, 1);
    DeskItem item(make_row(1, "document", PDF_A, 0, 0), solid_picture(180, 240), 0, 5);
    // Cleared before the comparison, because a failing QCOMPARE returns from the function at once
    // and the missing path would then carry over into later tests.
    DeskItem::set_multipage_clip_path(QString());
    QCOMPARE(render_item(item), render_item(reference));
}

void TestItems::drop_highlight_painting_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("folder") << "folder" << "quillfern://f" << true;
    QTest::newRow("stack") << "stack" << "quillfern://s" << true;
    QTest::newRow("pdf") << "document" << PDF_A << true;
    // An image has no drop zone, so switching its highlight on must leave the picture unchanged.
    QTest::newRow("image never highlights") << "document" << PNG << false;
}

void TestItems::drop_highlight_painting()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(bool, drawn);
    DeskItem item(make_row(1, type, path, 0, 0), type == "document" ? solid_picture(180, 240) : QPixmap());
    const QImage idle = render_item(item);
    item.set_drop_active(true, "ここに追加");
    const QImage active = render_item(item);
    // One comparison covers both cases: the images must differ for targets with a zone and be
    // identical for an image document.
    QCOMPARE(active != idle, drawn);
    if (drawn) {
        // The dashed outline in #2b83c6 on the zone's left edge, the white message box at its centre.
        const QRectF zone = item.drop_zone_rect();
        // A dashed line has gaps, so a single probe could miss it. The loop walks down the left
        // edge, two units clear of the corners, until it meets a dash; the tolerance of 12 allows
        // for antialiasing.
        bool outline_found = false;
        for (qreal y = zone.top() + 2; y < zone.bottom() - 2 && !outline_found; y += 1) {
            outline_found = same_rgb(item_pixel(active, item, zone.left(), y), QColor(0x2b, 0x83, 0xc6), 12);
        }
        QVERIFY(outline_found);
        // Caption stays: the highlight is under the caption, never over it.
        const int caption_y = qRound(item.card_height + 7 + item.margin + 5);
        for (int x = 0; x < idle.width(); ++x) {
            QCOMPARE(active.pixel(x, caption_y), idle.pixel(x, caption_y));
        }
    }
}

void TestItems::badges_and_bold_caption()
{
    ItemRow row = make_row(1, "folder", "quillfern://f", 0, 0, "Quarterly reports");
    DeskItem plain(row);
    // Changed after the first item is built, so the two items differ in the unread flag and
    // nothing else.
    row.unread = 1;
    DeskItem unread(row);
    const QImage a = render_item(plain);
    const QImage b = render_item(unread);
    const auto dark_pixels = [](const QImage& image, const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return n;
    };
    // Image coordinates, hence the margin of 14 in both directions. The area starts 7 below the
    // card of height 138 and ends where the caption strip of 50 does, as 7 + 43 = 50.
    const QRect caption(14, 14 + 138 + 7, 186, 43);
    // Bold strokes cover more pixels, so weight is measured as at least 15 % more dark ones. This
    // avoids comparing glyphs, which vary with the installed font.
    QVERIFY2(dark_pixels(b, caption) > dark_pixels(a, caption) * 1.15, "unread caption is bold");
    // The badge: a dark rounded box at (8, 8) of 82 × 25 holding white text.
    const QColor badge_bg = item_pixel(b, unread, 20, 20);
    QVERIFY2(qGray(badge_bg.rgb()) < 110, qPrintable(describe(badge_bg)));
    // The same spot without a badge shows the light folder colour, which proves that the dark
    // pixel above comes from the badge.
    QVERIFY(qGray(item_pixel(a, plain, 20, 20).rgb()) > 150);
    int white = 0;
    // The limits are the badge box itself: 8 + 25 = 33 and 8 + 82 = 90. More than ten bright
    // pixels inside are taken as its text.
    for (int y = 8; y < 33; ++y) {
        for (int x = 8; x < 90; ++x) {
            white += qGray(item_pixel(b, unread, x, y).rgb()) > 200 ? 1 : 0;
        }
    }
    QVERIFY(white > 10);
}

void TestItems::selection_outline()
{
    DeskItem item(make_row(1, "document", PNG, 0, 0), solid_picture(180, 240, Qt::white));
    QGraphicsScene scene;
    scene.addItem(&item);
    const QImage idle = render_item(item, QColor(0, 0, 0));
    item.setSelected(true);
    const QImage selected = render_item(item, QColor(0, 0, 0));
    // The item lives on the stack, and a scene deletes the items it still holds. It has to be
    // taken out before the scene is destroyed, and before the first check that could return early.
    scene.removeItem(&item);
    // A #2563eb outline 3 wide along the rectangle (-5, -5, 190, 250).
    QVERIFY(same_rgb(item_pixel(selected, item, 90, -5), QColor(0x25, 0x63, 0xeb), 3));
    QVERIFY(same_rgb(item_pixel(selected, item, -5, 120), QColor(0x25, 0x63, 0xeb), 3));
    QVERIFY(same_rgb(item_pixel(idle, item, 90, -5), QColor(0, 0, 0)));
    QVERIFY(same_rgb(item_pixel(selected, item, 90, -9), QColor(0, 0, 0)));
}

// ---- interaction ------------------------------------------------------------

void TestItems::drag_threshold_data()
{
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("3 right") << QPoint(3, 0) << false;
    // The distance is the sum of both directions and has to reach 4: 2 + 1 = 3 is still a click, 2
    // + 2 = 4 is a drag. The straight-line length of the latter would be only about 2.8.
    QTest::newRow("2 right 1 down") << QPoint(2, 1) << false;
    QTest::newRow("2 right 2 down") << QPoint(2, 2) << true;
    QTest::newRow("4 up") << QPoint(0, -4) << true;
    QTest::newRow("no move") << QPoint(0, 0) << false;
}

void TestItems::drag_threshold()
{
    QFETCH(QPoint, delta);
    QFETCH(bool, dropped);
    DeskFixture desk;
    DeskItem* folder = desk.add_folder(1, 100, 100);
    // A document lying over the folder, the press point over the folder's drop zone.
    DeskItem* document = desk.add_document(2, PDF_A, 100 + 60, 100 + 20);
    SignalLog log;
    log.watch(document);
    // The folder point (90, 70) lies well inside its zone, so even the shortest of these drags
    // ends over it. The threshold alone then decides whether a drop is reported.
    const QPointF press_point = document->mapFromItem(folder, QPointF(90, 70));
    desk.drag(document, press_point, delta);
    // The document follows the pointer below the threshold as well, and a drop on a folder does
    // not send it back.
    QCOMPARE(document->pos(), QPointF(160, 120) + delta);
    QCOMPARE(log.drops(), dropped ? QStringList{"folder 2->1"} : QStringList{});
    // The fixture moves the pointer one pixel at a time, with diagonal steps counting once: (2, 1)
    // gives 2 moves and (0, -4) gives 4.
    QCOMPARE(log.count_prefix("moved"), qAbs(delta.x()) + qAbs(delta.y()) > 0 ? qMax(qAbs(delta.x()), qAbs(delta.y())) : 0);
    QVERIFY(!folder->drop_active());
}

void TestItems::folder_below_stack_wins()
{
    DeskFixture desk;
    DeskItem* folder = desk.add_folder(1, 100, 100);
    DeskItem* stack = desk.add_stack(2, 60, 60); // added later: above the folder
    DeskItem* pdf_target = desk.add_document(3, PDF_B, 80, 70); // topmost
    DeskItem* document = desk.add_document(4, PDF_A, 600, 100);
    SignalLog log;
    log.watch(document);
    // Scene point (180, 160), which is (120, 100) on the stack and (100, 90) on the PDF.
    const QPointF over = folder->mapToScene(QPointF(80, 60));
    // These three checks establish that each target would take the document by itself. Without
    // them the test could pass simply because the others were out of reach.
    QVERIFY(folder->accepts_drop_at_scene_point(over, "document"));
    QVERIFY(stack->accepts_drop_at_scene_point(over, "document"));
    QVERIFY(pdf_target->accepts_drop_at_scene_point(over, "document"));
    // The final true keeps the button down, so the highlight can be examined before release() ends
    // the drag.
    desk.drag_onto(document, QPointF(90, 120), folder, QPointF(80, 60), true);
    QVERIFY(folder->drop_active());
    QCOMPARE(folder->drop_message(), QString("ここに格納"));
    QVERIFY(!stack->drop_active());
    QVERIFY(!pdf_target->drop_active());
    desk.release();
    // Exactly one drop: the folder wins although the stack and the PDF lie above it, and neither
    // of them reports anything.
    QCOMPARE(log.drops(), QStringList{"folder 4->1"});
    QVERIFY(!folder->drop_active());
}

void TestItems::drag_highlight_data()
{
    QTest::addColumn<QString>("source_type");
    QTest::addColumn<QString>("source_path");
    QTest::addColumn<QString>("target_type");
    QTest::addColumn<QString>("target_path");
    QTest::addColumn<QString>("message"); // "" when nothing is highlighted
    QTest::addColumn<QString>("drop");

    QTest::newRow("png over pdf") << "document" << PNG << "document" << PDF_B << "" << "";
    QTest::newRow("pdf over png") << "document" << PDF_A << "document" << PNG << "" << "";
    // A merge needs a PDF on both sides; the two rows above swap in an image on one side each.
    // Highlight and drop go together throughout the table, so a message is shown exactly when a
    // release would have an effect.
    QTest::newRow("pdf over pdf") << "document" << PDF_A << "document" << PDF_B << "PDFを結合" << "document 1->2";
    QTest::newRow("png over stack") << "document" << PNG << "stack" << "" << "ここに追加" << "stack 1->2";
    QTest::newRow("pdf over folder") << "document" << PDF_A << "folder" << "" << "ここに格納" << "folder 1->2";
    QTest::newRow("stack over stack") << "stack" << "" << "stack" << "" << "" << "";
    QTest::newRow("stack over folder") << "stack" << "" << "folder" << "" << "ここに格納" << "folder 1->2";
    QTest::newRow("stack over pdf") << "stack" << "" << "document" << PDF_B << "" << "";
    QTest::newRow("folder over folder") << "folder" << "" << "folder" << "" << "" << "";
    QTest::newRow("folder over stack") << "folder" << "" << "stack" << "" << "" << "";
}

void TestItems::drag_highlight()
{
    QFETCH(QString, source_type);
    QFETCH(QString, source_path);
    QFETCH(QString, target_type);
    QFETCH(QString, target_path);
    QFETCH(QString, message);
    QFETCH(QString, drop);

    DeskFixture desk;
    // Folders and stacks ignore the path, which is why their rows leave it empty.
    const auto make = [&](qint64 id, const QString& type, const QString& path, qreal x, qreal y) {
        if (type == "folder") {
            return desk.add_folder(id, x, y);
        }
        if (type == "stack") {
            return desk.add_stack(id, x, y);
        }
        return desk.add_document(id, path, x, y);
    };
    // The target is added first so that the source lies above it while being dragged. The ids make
    // a reported drop read "1->2".
    DeskItem* target = make(2, target_type, target_path, 100, 100);
    DeskItem* source = make(1, source_type, source_path, 500, 100);
    SignalLog log;
    log.watch(source);
    // An image has an empty zone with no useful centre, so the pointer goes to a point on its card
    // instead.
    const QPointF target_point = target->drop_zone_rect().isEmpty() ? QPointF(90, 100)
                                                                     : target->drop_zone_rect().center();
    desk.drag_onto(source, QPointF(60, 60), target, target_point, true);
    QCOMPARE(target->drop_active(), !message.isEmpty());
    QCOMPARE(target->drop_message(), message);
    desk.release();
    QCOMPARE(log.drops(), drop.isEmpty() ? QStringList{} : QStringList{drop});
    QVERIFY(!target->drop_active());
}

void TestItems::pdf_on_pdf_puts_selection_back_before_merge()
{
    DeskFixture desk;
    DeskItem* target = desk.add_document(3, PDF_C, 100, 100);
    DeskItem* dragged = desk.add_document(1, PDF_A, 500, 100);
    DeskItem* companion = desk.add_document(2, PNG, 750, 100);
    DeskItem* bystander = desk.add_document(4, PDF_B, 500, 500);
    // Both items are selected beforehand because Qt moves the whole selection when one of its
    // movable items is dragged. The bystander stays unselected and must not move.
    companion->setSelected(true);
    dragged->setSelected(true);
    SignalLog log;
    for (DeskItem* item : {target, dragged, companion, bystander}) {
        log.watch(item);
    }
    desk.drag_onto(dragged, QPointF(60, 60), target, target->drop_zone_rect().center(), true);
    QVERIFY(companion->pos() != QPointF(750, 100)); // moved along with the drag
    QCOMPARE(target->drop_message(), QString("PDFを結合"));
    // Discards the moves made during the drag, leaving only what the release itself causes.
    log.entries.clear();
    desk.release();
    QCOMPARE(dragged->pos(), QPointF(500, 100));
    QCOMPARE(companion->pos(), QPointF(750, 100));
    QCOMPARE(bystander->pos(), QPointF(500, 500));
    QCOMPARE(target->pos(), QPointF(100, 100));
    // Two moves back and one merge. The order of the two moves is left open, but the merge must
    // come last, so that whoever handles it finds the cards in their old places.
    QCOMPARE(log.entries.size(), 3);
    QVERIFY(log.entries.contains("moved 1 500 100"));
    QVERIFY(log.entries.contains("moved 2 750 100"));
    QCOMPARE(log.entries.last(), QString("document 1->3"));
    QVERIFY(!target->drop_active());
}

void TestItems::release_outside_zones_keeps_new_places()
{
    DeskFixture desk;
    DeskItem* folder = desk.add_folder(1, 100, 100);
    DeskItem* document = desk.add_document(2, PDF_A, 500, 100);
    SignalLog log;
    log.watch(document);
    log.watch(folder);
    // Over the folder's caption: inside the item, outside its drop zone.
    desk.drag_onto(document, QPointF(60, 60), folder, QPointF(93, 160));
    QVERIFY(document->pos() != QPointF(500, 100));
    QVERIFY(log.count_prefix("moved 2") > 0);
    // Equal counts mean that the log holds nothing but moves of the document: no drop, and no move
    // of the folder.
    QCOMPARE(log.entries.size(), log.count_prefix("moved 2"));
    // Built with the same arg() formatting as the log, so the last reported position must match
    // the final one.
    QCOMPARE(log.entries.last(),
             QStringLiteral("moved 2 %1 %2").arg(document->pos().x()).arg(document->pos().y()));
}

void TestItems::ungrab_clears_highlight()
{
    DeskFixture desk;
    DeskItem* stack = desk.add_stack(1, 100, 100);
    DeskItem* document = desk.add_document(2, PNG, 500, 100);
    SignalLog log;
    log.watch(document);
    desk.drag_onto(document, QPointF(60, 60), stack, stack->drop_zone_rect().center(), true);
    QVERIFY(stack->drop_active());
    // Takes the mouse grab away without a release event, as happens when something else interrupts
    // a drag. The highlight must not stay behind, and the later release must not count as a drop.
    document->ungrabMouse();
    QVERIFY(!stack->drop_active());
    desk.release();
    QCOMPARE(log.drops(), QStringList{});
}

void TestItems::right_click_adds_to_selection()
{
    DeskFixture desk;
    DeskItem* a = desk.add_document(1, PDF_A, 100, 100);
    DeskItem* b = desk.add_document(2, PDF_B, 350, 100);
    DeskItem* c = desk.add_folder(3, 600, 100);
    a->setSelected(true);
    b->setSelected(true);
    SignalLog log;
    for (DeskItem* item : {a, b, c}) {
        log.watch(item);
    }
    QSignalSpy context(c, &DeskItem::context_requested);
    QSignalSpy empty(desk.view.get(), &DeskView::empty_context_requested);
    // On the folder's caption, below its card, and in viewport coordinates as the mouse helpers
    // expect.
    const QPoint point = desk.at(c, 93, 150); // on the caption
    QTest::mousePress(desk.viewport(), Qt::RightButton, Qt::NoModifier, point);
    QTest::mouseRelease(desk.viewport(), Qt::RightButton, Qt::NoModifier, point);
    // Sent separately after the press and release, carrying the local and the global position. The
    // item has to pass on the global one, which is what a popup menu needs.
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, point, desk.viewport()->mapToGlobal(point));
    QApplication::sendEvent(desk.viewport(), &menu_event);
    // The clicked folder joins the two selected documents, where a plain left click would have
    // replaced the selection.
    QVERIFY(a->isSelected() && b->isSelected() && c->isSelected());
    QCOMPARE(context.count(), 1);
    QCOMPARE(context.at(0).at(0).toLongLong(), 3);
    QCOMPARE(context.at(0).at(1).toPoint(), desk.viewport()->mapToGlobal(point));
    // The view has its own signal for clicks on empty desk; a click that hits an item must not
    // trigger it as well.
    QCOMPARE(empty.count(), 0);
    QCOMPARE(log.entries, QStringList{"context 3"});
}

void TestItems::double_click_opens_once()
{
    DeskFixture desk;
    DeskItem* folder = desk.add_folder(1, 100, 100);
    DeskItem* document = desk.add_document(2, PDF_A, 140, 120); // over the folder's zone
    SignalLog log;
    log.watch(folder);
    log.watch(document);
    // Scene point (200, 180), which is (100, 80) on the folder and inside its zone. The releases
    // below therefore happen over a possible drop target.
    const QPoint point = desk.at(document, 60, 60);
    QTest::mouseClick(desk.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseDClick(desk.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(desk.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    // The whole sequence must leave one entry: no second opening, no move, no drop, and nothing
    // from the folder underneath.
    QCOMPARE(log.entries, QStringList{"opened 2"});
}

// Supplies main() with the application object that pixmaps, scenes and views need. The class with
// Q_OBJECT is defined in a source file, so the moc output has to be included after it.
QTEST_MAIN(TestItems)
#include "test_items.moc"
