/*
 * Tests the ribbon's building blocks from the outside: how an icon name becomes a glyph, a font
 * size and a painted icon, and how a bar, its tabs and their groups turn actions and widgets into
 * laid-out controls. The tests share no state; those on widgets build their own bars, add tabs and
 * groups and read the resulting child widgets, mainly through the group's content and
 * content_layout. Icons are judged by comparing pixels with a second painting made here, so the
 * two painters must change together. Layout tests show the window first, since positions are
 * settled only then.
 */
#include "gui/widgets/ribbon_ui.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QFontDatabase>
#include <QRawFont>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The icon as it should look, painted independently of make_icon.
QImage expected_icon(const QString& glyph, int point_size)
{
    // The comparison is pixel by pixel: canvas size, pen width, colours, corner radius, font and
    // drawing order here must equal what make_icon paints, or glyph_and_size fails.
    QPixmap pixmap(38, 38);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor("#235a97"), 2));
    painter.setBrush(QColor("#f6f9fc"));
    painter.drawRoundedRect(QRectF(2, 2, 34, 34), 7, 7);
    QFont font("Segoe UI Symbol");
    font.setBold(true);
    font.setPointSize(point_size);
    painter.setFont(font);
    painter.setPen(QColor("#235a97"));
    painter.drawText(QRect(0, 0, 38, 38), Qt::AlignCenter, glyph);
    painter.end();
    return pixmap.toImage();
}

QImage icon_image(const QIcon& icon)
{
    return icon.pixmap(38, 38).toImage();
}

QList<QToolButton*> buttons_of(RibbonGroup* group)
{
    // Direct children only, so buttons nested inside wrapped widgets are left out. They come in
    // the order they were added, which lets tests pick one by index.
    return group->content->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
}

} // namespace

class TestRibbonUi : public QObject {
    Q_OBJECT
private slots:
    void glyph_and_size_data();
    void glyph_and_size();
    void every_table_glyph_has_a_font();
    void groups_line_up_from_the_left();
    void checkable_action_follows_its_state();
    void action_options();
    void existing_action_data();
    void existing_action();
    void widget_with_and_without_caption();
    void bar_keeps_height_and_takes_width();
    void ribbon_with_every_icon_renders();
};

void TestRibbonUi::glyph_and_size_data()
{
    // The expected sizes follow the glyph's length: 16 points for none or one character, 11 for
    // two. Names without a table entry fall back to their first two characters.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<int>("point_size");
    QTest::newRow("two-letter glyph") << "heading" << "H#" << 11;
    QTest::newRow("one-symbol glyph") << "save" << QString::fromUtf8("\u2713") << 16;
    QTest::newRow("minus sign, not hyphen") << "zoom_out" << QString::fromUtf8("\u2212") << 16;
    QTest::newRow("CJK glyph") << "stamp" << QString::fromUtf8("印") << 16;
    QTest::newRow("two ASCII letters") << "background" << "BG" << 11;
    QTest::newRow("unknown name, first two letters") << "xyz" << "xy" << 11;
    QTest::newRow("unknown one-letter name") << "q" << "q" << 16;
    QTest::newRow("unknown two-letter name") << "ab" << "ab" << 11;
    QTest::newRow("empty name") << "" << "" << 16;
    // Each of these characters takes two UTF-16 units. Two whole characters are four units, so
    // cutting the name after two units would leave only the first one.
    QTest::newRow("unknown name, surrogate pair kept whole")
        << QString::fromUtf8("\U0001F600\U0001F601\U0001F602") << QString::fromUtf8("\U0001F600\U0001F601") << 11;
}

void TestRibbonUi::glyph_and_size()
{
    QFETCH(QString, name);
    QFETCH(QString, glyph);
    QFETCH(int, point_size);
    QCOMPARE(icon_glyph(name), glyph);
    QCOMPARE(icon_point_size(glyph), point_size);

    const QImage drawn = icon_image(make_icon(name));
    QCOMPARE(drawn.size(), QSize(38, 38));
    QCOMPARE(drawn, expected_icon(glyph, point_size));
    // An empty glyph draws nothing, so both sizes would give the same picture; otherwise the
    // swapped size, 11 for 16 or 16 for 11, must look different.
    if (!glyph.isEmpty()) {
        // The size rule is visible in the picture.
        QVERIFY(drawn != expected_icon(glyph, point_size == 16 ? 11 : 16));
    }
    // Corners stay transparent, the square is filled.
    QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0);
    QCOMPARE(drawn.pixelColor(8, 8), QColor("#f6f9fc"));
}

void TestRibbonUi::every_table_glyph_has_a_font()
{
    // "Segoe UI Symbol" is usually absent; font fallback must find each glyph
    // in some installed font, or the icon shows an empty box.
    QList<QRawFont> fonts;
    // Raw fonts report only their own characters, without Qt's fallback to other fonts, so each
    // family is asked separately.
    for (const QString& family : QFontDatabase::families()) {
        const QRawFont font = QRawFont::fromFont(QFont(family));
        if (font.isValid()) {
            fonts << font;
        }
    }
    QStringList missing;
    for (const IconGlyph& entry : ICON_GLYPHS) {
        for (char32_t code_point : QString::fromUtf8(entry.glyph).toUcs4()) {
            const bool found = std::any_of(fonts.cbegin(), fonts.cend(), [code_point](const QRawFont& font) {
                return font.supportsCharacter(code_point);
            });
            if (!found) {
                // Misses are collected so one run names them together; a missing U+2713 in the
                // entry save would appear as save (U+2713), in hex padded to four digits.
                missing << QStringLiteral("%1 (U+%2)").arg(QString::fromUtf8(entry.name))
                               .arg(uint(code_point), 4, 16, QLatin1Char('0'));
            }
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable("no installed font has: " + missing.join(", ")));
}

void TestRibbonUi::groups_line_up_from_the_left()
{
    RibbonBar bar;
    RibbonTab* tab = bar.add_tab("ホーム");
    RibbonGroup* first = tab->add_group("ファイル");
    RibbonGroup* second = tab->add_group("整理");
    RibbonGroup* third = tab->add_group("現在位置");
    first->add_action("A", "add", &bar, [] {});
    second->add_action("B", "stack", &bar, [] {});
    third->add_action("C", "up", &bar, [] {});
    // Far wider than three one-button groups need, so the spare width has to go somewhere; the
    // check below on the third group's right edge fails if it is spread between the groups.
    bar.resize(1400, 140);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QCOMPARE(first->objectName(), QString("RibbonGroup"));
    QVERIFY(first->x() < second->x());
    QVERIFY(second->x() < third->x());
    QVERIFY(first->x() <= 10);
    // Free space collects at the right.
    QVERIFY(third->geometry().right() < tab->width() / 2);
    QCOMPARE(first->findChild<QLabel*>("RibbonGroupTitle")->text(), QString("ファイル"));
    QCOMPARE(first->findChild<QLabel*>("RibbonGroupTitle")->alignment(), Qt::AlignCenter);
    QCOMPARE(bar.tabs->count(), 1);
    QCOMPARE(bar.tabs->tabText(0), QString("ホーム"));
}

void TestRibbonUi::checkable_action_follows_its_state()
{
    RibbonBar bar;
    RibbonGroup* group = bar.add_tab("表示")->add_group("ペイン");
    int toggles = 0;
    QAction* action = group->add_action("ナビ", "navigation", &bar, [&toggles](bool) { ++toggles; }, true);
    QToolButton* button = buttons_of(group).value(0);
    QVERIFY(button);
    QVERIFY(button->isCheckable());
    QVERIFY(!button->isChecked());

    // Toggled from elsewhere (a menu, a shortcut): the button follows.
    QMenu menu;
    menu.addAction(action);
    action->trigger();
    QVERIFY(button->isChecked());
    QCOMPARE(toggles, 1);
    // setChecked changes the state without emitting triggered, and the slot does not run: the
    // count stays 1 and reaches 2 only with the click further down.
    action->setChecked(false);
    QVERIFY(!button->isChecked());

    // Clicking the button toggles the action and runs the slot.
    bar.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(action->isChecked());
    QCOMPARE(toggles, 2);
}

void TestRibbonUi::action_options()
{
    RibbonBar bar;
    RibbonGroup* group = bar.add_tab("ホーム")->add_group("ファイル");
    QAction* plain = group->add_action("開く", "open", &bar, [] {});
    QAction* full = group->add_action("PDF・画像を追加", "add", &bar, [] {}, false, QKeySequence::Open,
                                      "PDF・画像をデスクへ追加");
    // The bar passed as receiver does not become the owner: the action belongs to its group and
    // goes away with it.
    QCOMPARE(plain->parent(), group);
    QVERIFY(!plain->isCheckable());
    QVERIFY(plain->shortcut().isEmpty());
    QCOMPARE(plain->toolTip(), QString("開く")); // Qt's default: the text
    QCOMPARE(full->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(full->toolTip(), QString("PDF・画像をデスクへ追加"));
    QCOMPARE(icon_image(plain->icon()), icon_image(make_icon("open")));

    const QList<QToolButton*> buttons = buttons_of(group);
    QCOMPARE(buttons.size(), 2);
    for (QToolButton* button : buttons) {
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(button->iconSize(), QSize(32, 32));
        QCOMPARE(button->minimumSize(), QSize(68, 60));
        QVERIFY(button->autoRaise());
    }
    QCOMPARE(buttons[1]->defaultAction(), full);
    QCOMPARE(buttons[1]->text(), QString("PDF・画像を追加"));

    group->add_separator();
    auto* line = qobject_cast<QFrame*>(group->content_layout->itemAt(2)->widget());
    QVERIFY(line);
    QCOMPARE(line->frameShape(), QFrame::VLine);
    QCOMPARE(line->frameShadow(), QFrame::Sunken);
}

void TestRibbonUi::existing_action_data()
{
    // An empty text or icon_name asks for no change; the shown columns hold what must then be
    // visible, the action's own values or the new ones.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon_name");
    QTest::addColumn<QString>("shown_text");
    QTest::addColumn<QString>("shown_icon");
    QTest::newRow("unchanged") << "" << "" << "Navigation pane" << "xyz";
    QTest::newRow("new text only") << "ナビ" << "" << "ナビ" << "xyz";
    QTest::newRow("new icon only") << "" << "navigation" << "Navigation pane" << "navigation";
    QTest::newRow("new text and icon") << "ナビ" << "navigation" << "ナビ" << "navigation";
}

void TestRibbonUi::existing_action()
{
    QFETCH(QString, text);
    QFETCH(QString, icon_name);
    QFETCH(QString, shown_text);
    QFETCH(QString, shown_icon);

    QWidget owner;
    // The name xyz has no table entry, so its icon is the fallback glyph xy.
    auto* action = new QAction(make_icon("xyz"), "Navigation pane", &owner);
    action->setCheckable(true);
    action->setChecked(true);
    action->setShortcut(QKeySequence("Ctrl+1"));
    int triggered = 0;
    connect(action, &QAction::triggered, &owner, [&triggered] { ++triggered; });
    QMenu menu;
    menu.addAction(action);

    RibbonBar bar;
    RibbonGroup* group = bar.add_tab("表示")->add_group("ペイン");
    QCOMPARE(group->add_existing_action(action, text, icon_name), action);

    QToolButton* button = buttons_of(group).value(0);
    QVERIFY(button);
    QCOMPARE(button->defaultAction(), action);
    QCOMPARE(button->text(), shown_text);
    // Menu and button share one QAction, so renaming it for the ribbon renames the menu entry as
    // well.
    QCOMPARE(menu.actions().value(0)->text(), shown_text);
    QCOMPARE(icon_image(action->icon()), icon_image(make_icon(shown_icon)));
    QVERIFY(action->isCheckable());
    QVERIFY(button->isChecked());
    QCOMPARE(action->shortcut(), QKeySequence("Ctrl+1"));
    // The slot was connected before the action joined the group: one trigger must still reach it
    // exactly once, which shows add_existing_action neither cut nor doubled the connection.
    action->trigger();
    QCOMPARE(triggered, 1);
}

void TestRibbonUi::widget_with_and_without_caption()
{
    RibbonBar bar;
    RibbonGroup* group = bar.add_tab("検索・絞り込み")->add_group("文書検索");
    auto* search = new QLineEdit;
    auto* filter = new QComboBox;
    QCOMPARE(group->add_widget(search), search);
    QCOMPARE(group->add_widget(filter, "絞り込み"), filter);

    QCOMPARE(search->parentWidget(), group->content);
    QCOMPARE(group->content_layout->itemAt(0)->widget(), search);

    // With a caption the widget is wrapped: caption and widget sit in a small column inside
    // content, while the uncaptioned one above is a direct child.
    QWidget* container = filter->parentWidget();
    QVERIFY(container != group->content);
    QCOMPARE(container->parentWidget(), group->content);
    auto* layout = qobject_cast<QVBoxLayout*>(container->layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(2, 0, 2, 0));
    QCOMPARE(layout->spacing(), 1);
    auto* caption = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    QVERIFY(caption);
    QCOMPARE(caption->text(), QString("絞り込み"));
    QCOMPARE(caption->alignment(), Qt::AlignCenter);
    QCOMPARE(layout->itemAt(1)->widget(), filter);
    // No caption was made for the uncaptioned widget.
    QCOMPARE(group->content->findChildren<QLabel*>().size(), 1);
}

void TestRibbonUi::bar_keeps_height_and_takes_width()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new RibbonBar;
    bar->add_tab("ホーム")->add_group("ファイル")->add_action("開く", "open", bar, [] {});
    layout->addWidget(bar);
    layout->addWidget(new QWidget, 1);
    window.resize(900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int height = bar->height();
    QVERIFY(height >= 108);
    QCOMPARE(bar->width(), 900);

    window.resize(1200, 800);
    // The window system may apply the resize later, so the width is polled; the height is read
    // only once it has settled.
    QTRY_COMPARE(bar->width(), 1200);
    QCOMPARE(bar->height(), height);
    QCOMPARE(bar->objectName(), QString("RibbonBar"));
    QVERIFY(bar->tabs->documentMode());
    QCOMPARE(bar->tabs->tabPosition(), QTabWidget::North);
}

void TestRibbonUi::ribbon_with_every_icon_renders()
{
    // One button per icon, on three bars; QUILLFERN_SCREENSHOT_DIR keeps the picture for a look.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    RibbonTab* tab = nullptr;
    RibbonGroup* group = nullptr;
    for (std::size_t i = 0; i < ICON_GLYPHS.size(); ++i) {
        // Starts a bar at 0, 17, 34 and so on. Since the first pass takes both branches, tab and
        // group are set before they are used.
        if (i % 17 == 0) {
            auto* bar = new RibbonBar;
            tab = bar->add_tab(QStringLiteral("アイコン %1").arg(i / 17 + 1));
            bar->add_tab("表示");
            column->addWidget(bar);
        }
        // Groups of six within a bar, so 17 icons split into 6, 6 and 5. For i = 23 the remainder
        // is 6: bar 2 gets its group 2.
        if (i % 17 % 6 == 0) {
            group = tab->add_group(QStringLiteral("グループ %1").arg(i % 17 / 6 + 1));
        }
        group->add_action(QString::fromUtf8(ICON_GLYPHS[i].name), QString::fromUtf8(ICON_GLYPHS[i].name), &window,
                          [] {});
    }
    window.resize(1400, 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage picture = window.grab().toImage();
    QVERIFY(!picture.isNull());
    const QString folder = qEnvironmentVariable("QUILLFERN_SCREENSHOT_DIR");
    // Without the variable no file is written. A folder that does not exist makes save fail, and
    // with it the test.
    if (!folder.isEmpty()) {
        QVERIFY(picture.save(QDir(folder).filePath("ribbon_icons.png")));
    }
}

QTEST_MAIN(TestRibbonUi)
#include "test_ribbon_ui.moc"
