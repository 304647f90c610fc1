/*
 * Runs the real main window under Qt Test and checks its frame, its pane layout, what it stores
 * between sessions and what its menu actions do. The small helpers find docks and actions by
 * object name, show a window and wait until its geometry has settled, and compare a window with
 * the default pane layout. Tests about stored layouts open one window, change it, then open a
 * second one and look at what came back. What links the two windows is the settings store, which
 * is emptied before and after every test so that no layout leaks from one test into the next.
 */
#include "core/config.h"
#include "gui/mainwindow/main_window.h"
#include "gui/mainwindow/v08_window.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/widgets/ribbon_ui.h"
#include "support/named_child.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDockWidget>
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h" // desk_view.h holds a QPointer<DeskItem>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The tests use this status bar text as evidence of the path taken at start-up: it is expected
// when the default layout was built and must be absent when a stored layout was restored.
const QString RESET_MESSAGE = QStringLiteral("ペインを初期配置へ戻しました");

// Receives the URLs the window hands to the desktop shell.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot through the string "open" given to setUrlHandler, so the
    // name and the single QUrl argument must stay as they are. A rename would still compile.
    void open(const QUrl& url) { urls << url; }
};

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // A null value means "unset the variable", while a pointer to an empty array still means "set
    // it". The old state is read in the initialiser list, before the body changes the variable.
    ScopedEnv(const char* name, const QByteArray* value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    // Also runs when a failing QCOMPARE or QVERIFY returns early from the test, so a changed
    // variable does not reach the next test or data row.
    ~ScopedEnv()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    // Borrowed, not copied: the string must outlive this object, as a literal or a static constant
    // does.
    const char* m_name;
    // qgetenv returns an empty array both for an unset and for an empty variable, so this flag
    // decides whether the destructor writes the old value back or removes the variable.
    bool m_had;
    QByteArray m_old;
};

// Opens the store under the same organisation and application names that frame_structure expects
// of the window's own settings. QSettings objects on one store in one process see each other's
// changes at once, so a test can read what a window has just written.
QSettings window_settings()
{
    return QSettings(QStringLiteral("QuillFern"), QStringLiteral("QuillFernCore"));
}

// Callers use the result straight away without a null test, so the name must be the exact object
// name the window gives the dock.
QDockWidget* dock(const MainWindow& window, const char* name)
{
    return named_child<QDockWidget>(window, name);
}

QAction* action(const MainWindow& window, const char* name)
{
    return named_child<QAction>(window, name);
}

// Returns null if the window does not appear in time, so callers check the pointer with QVERIFY
// first. The macro cannot be used in here, because it returns without a value.
std::unique_ptr<MainWindow> shown_window()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return nullptr;
    }
    // Delivers the events still queued after the window appears, so that dock geometry is settled
    // before a test measures it.
    QCoreApplication::processEvents();
    return window;
}

// Navigation, tags and background stacked in the left column, document information on the right.
void verify_default_layout(MainWindow& window)
{
    // A failing check returns from this helper only: the test is marked as failed, but the caller
    // continues with its next line.
    for (const char* name : {"DeskNavigationDock", "TagsDock", "BackgroundDock", "DocumentInfoDock"}) {
        // isVisible() is true only while the parent window is shown as well, so this helper needs
        // a window from shown_window(). The name as second argument tells which dock failed.
        QVERIFY2(dock(window, name)->isVisible(), name);
        QVERIFY2(!dock(window, name)->isFloating(), name);
    }
    QCOMPARE(window.dockWidgetArea(dock(window, "DeskNavigationDock")), Qt::LeftDockWidgetArea);
    QCOMPARE(window.dockWidgetArea(dock(window, "TagsDock")), Qt::LeftDockWidgetArea);
    QCOMPARE(window.dockWidgetArea(dock(window, "BackgroundDock")), Qt::LeftDockWidgetArea);
    QCOMPARE(window.dockWidgetArea(dock(window, "DocumentInfoDock")), Qt::RightDockWidgetArea);
    // Docked panes and the central widget are children of the main window, so their geometries
    // share one coordinate system and can be compared directly. The floating check above is what
    // makes this hold.
    const QRect navigation = dock(window, "DeskNavigationDock")->geometry();
    const QRect tags = dock(window, "TagsDock")->geometry();
    const QRect background = dock(window, "BackgroundDock")->geometry();
    QCOMPARE(tags.x(), navigation.x());
    QCOMPARE(background.x(), navigation.x());
    // QRect::bottom() is top + height - 1, so the strict comparison accepts panes that touch but
    // not ones that overlap: a pane at y 0 with height 100 has bottom 99, and the next may start
    // at 100.
    QVERIFY(navigation.bottom() < tags.top());
    QVERIFY(tags.bottom() < background.top());
    QVERIFY(dock(window, "DocumentInfoDock")->geometry().left() > window.centralWidget()->geometry().right());
    QVERIFY(navigation.right() < window.centralWidget()->geometry().left());
}

} // namespace

// Qt Test runs the private slots in the order they are declared. initTestCase runs once, init and
// cleanup surround every test and every data row, and a slot ending in _data fills the table for
// the slot of the same name.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void safe_mode_variable_data();
    void safe_mode_variable();

    void frame_structure();
    void first_start_builds_default_layout();
    void layout_is_stored_on_close_and_restored();
    void hidden_ribbon_stays_hidden();
    void dock_state_of_another_version_falls_back();
    void safe_mode_ignores_but_keeps_saved_layout();
    void window_comes_back_on_screen_data();
    void window_comes_back_on_screen();
    void reset_brings_every_dock_back();
    void dock_actions_on_ribbon_and_menu();
    void open_data_folder_creates_and_opens_it();
    void about_box();
    void close_closes_the_catalogue();
    void v08_adds_pdf_tab_and_tools();

private:
    // A member, so the temporary home exists before initTestCase asks it for a path and lasts
    // until the last test is over.
    TempHome m_home;
};

void TestMainWindow::initTestCase()
{
    // QSettings keeps the first user path it computes: pin it to the temporary home.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.file(".config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.file(".config"));
}

void TestMainWindow::init()
{
    // With an empty store the next window behaves as on a first start.
    window_settings().clear();
    // A value inherited from the calling shell would make windows ignore their stored layout and
    // break the restore tests.
    qunsetenv(MainWindow::SAFE_MODE_VARIABLE);
}

void TestMainWindow::cleanup()
{
    window_settings().clear();
}

void TestMainWindow::safe_mode_variable_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("safe");
    // The empty value here is only a filler: with set false the test passes a null pointer and the
    // variable is removed.
    QTest::newRow("unset") << false << QByteArray() << false;
    QTest::newRow("one") << true << QByteArray("1") << true;
    // The rows pin down the rule: white space around the value is ignored, and what remains must
    // be exactly 1. So "  1 " and "\t1\n" switch safe mode on, while "11" and "true" do not.
    QTest::newRow("one with spaces") << true << QByteArray("  1 ") << true;
    QTest::newRow("one with tab and newline") << true << QByteArray("\t1\n") << true;
    QTest::newRow("true") << true << QByteArray("true") << false;
    QTest::newRow("zero") << true << QByteArray("0") << false;
    QTest::newRow("eleven") << true << QByteArray("11") << false;
    QTest::newRow("empty") << true << QByteArray("") << false;
}

void TestMainWindow::safe_mode_variable()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(bool, safe);
    ScopedEnv env(MainWindow::SAFE_MODE_VARIABLE, set ? &value : nullptr);
    QCOMPARE(MainWindow::safe_mode_requested(), safe);
}

void TestMainWindow::frame_structure()
{
    // The window is never shown in this test, so the checks below see the state left by the
    // constructor.
    MainWindow window;
    QCOMPARE(window.windowTitle(), QString("QuillFern Core 0.10.1"));
    QCOMPARE(window.size(), QSize(1500, 900));
    const MainWindow::Concerns concerns = window.concerns();
    // Both sides are made absolute, so a relative and an absolute spelling of the same path
    // compare equal.
    QCOMPARE(QFileInfo(concerns.db.path()).absoluteFilePath(), QFileInfo(config::DB_PATH()).absoluteFilePath());
    QVERIFY(concerns.db.is_open());
    // The first desk is shown, at its top level, with nothing on it.
    QCOMPARE(concerns.level.current_desk_id(), std::optional<qint64>(1));
    QVERIFY(!concerns.level.current_folder_id());
    QVERIFY(concerns.level.active_tag().isEmpty());
    QVERIFY(concerns.level.items().isEmpty());
    QCOMPARE(concerns.settings.organizationName(), QString("QuillFern"));
    QCOMPARE(concerns.settings.applicationName(), QString("QuillFernCore"));
    auto* view = named_child<DeskView>(window, "desk_view");
    // As a child of the window, the scene is destroyed with the window, not with the view that
    // displays it.
    QCOMPARE(view->scene()->parent(), &window);
    QCOMPARE(window.centralWidget(), view);

    // One row of the dock table. The texts are plain char pointers to keep the table short, and
    // are converted with fromUtf8 when compared.
    struct Expected {
        QDockWidget* dock;
        const char* title;
        const char* object_name;
        int minimum_width;
    };
    const Expected docks[] = {
        {dock(window, "DeskNavigationDock"), "デスク・ナビゲーション", "DeskNavigationDock", 180},
        {dock(window, "TagsDock"), "タグ", "TagsDock", 180},
        {dock(window, "BackgroundDock"), "デスク背景", "BackgroundDock", 180},
        {dock(window, "DocumentInfoDock"), "文書情報", "DocumentInfoDock", 190},
    };
    for (const Expected& expected : docks) {
        QCOMPARE(expected.dock->windowTitle(), QString::fromUtf8(expected.title));
        // QMainWindow::saveState identifies docks by object name. Renaming one means that layouts
        // already stored no longer apply to it.
        QCOMPARE(expected.dock->objectName(), QString::fromUtf8(expected.object_name));
        QCOMPARE(expected.dock->minimumWidth(), expected.minimum_width);
        QCOMPARE(expected.dock->allowedAreas(), Qt::AllDockWidgetAreas);
        QCOMPARE(expected.dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                                                | QDockWidget::DockWidgetFloatable);
    }

    auto* ribbon_toolbar = named_child<QToolBar>(window, "MainRibbonToolbar");
    auto* ribbon = named_child<RibbonBar>(window, "RibbonBar");
    QCOMPARE(ribbon_toolbar->windowTitle(), QString("リボンUI"));
    QVERIFY(!ribbon_toolbar->isMovable());
    QVERIFY(!ribbon_toolbar->isFloatable());
    QCOMPARE(ribbon_toolbar->allowedAreas(), Qt::TopToolBarArea);
    QCOMPARE(window.toolBarArea(ribbon_toolbar), Qt::TopToolBarArea);
    QCOMPARE(ribbon->minimumWidth(), 800);
    QCOMPARE(ribbon->tabs->currentIndex(), 0);
    QCOMPARE(ribbon->tabs->tabText(0), QString("ホーム"));
    QVERIFY(!window.menuBar()->isNativeMenuBar());
    // The left and right areas own the corners, so the side columns run the full height and a dock
    // at the top or bottom stays between them.
    QCOMPARE(window.corner(Qt::TopLeftCorner), Qt::LeftDockWidgetArea);
    QCOMPARE(window.corner(Qt::BottomLeftCorner), Qt::LeftDockWidgetArea);
    QCOMPARE(window.corner(Qt::TopRightCorner), Qt::RightDockWidgetArea);
    QCOMPARE(window.corner(Qt::BottomRightCorner), Qt::RightDockWidgetArea);
    QCOMPARE(action(window, "save_action")->shortcut(), QKeySequence(QKeySequence::Save));
    // A shortcut works through a widget the action belongs to. Adding it to the window itself
    // keeps it independent of whether a menu or toolbar is visible.
    QVERIFY(window.actions().contains(action(window, "save_action")));

    auto* background_combo = named_child<QComboBox>(window, "background_combo");
    QCOMPARE(background_combo->count(), int(config::BACKGROUND_PRESETS.size()));
    const QStringList values = {"beige", "white", "gray", "dark", "grid", "cork"};
    for (int i = 0; i < values.size(); ++i) {
        // The item data carries the preset's key and the item text its label, so the combo box
        // must follow the order of BACKGROUND_PRESETS.
        QCOMPARE(background_combo->itemData(i).toString(), values[i]);
        QCOMPARE(background_combo->itemText(i), QString::fromUtf8(config::BACKGROUND_PRESETS[i].label));
    }
}

void TestMainWindow::first_start_builds_default_layout()
{
    auto window = shown_window();
    QVERIFY(window);
    verify_default_layout(*window);
    QCOMPARE(window->statusBar()->currentMessage(), RESET_MESSAGE);
    QVERIFY(window->statusBar()->isVisible());
    QVERIFY(!window->isMaximized());

    // QUILLFERN_SCREENSHOT_DIR keeps a picture of the frame, pane buttons showing, for a look.
    const QString folder = qEnvironmentVariable("QUILLFERN_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // The picture should show the pane buttons, which are not on the tab selected at start.
        named_child<RibbonBar>(*window, "RibbonBar")->set_current_tab(1);
        QCoreApplication::processEvents();
        // save() does not create folders; it returns false, and the test fails, if the given
        // folder does not exist.
        QVERIFY(window->grab().save(QDir(folder).filePath("main_window.png")));
    }
}

void TestMainWindow::layout_is_stored_on_close_and_restored()
{
    // Declared outside the block so that the expected bytes outlive the first window.
    QByteArray geometry;
    QByteArray state;
    {
        auto window = shown_window();
        QVERIFY(window);
        dock(*window, "TagsDock")->close();
        dock(*window, "DocumentInfoDock")->setFloating(true);
        window->resize(1000, 700);
        // The resize and the floating dock must have taken effect before the expected bytes are
        // taken.
        QCoreApplication::processEvents();
        geometry = window->saveGeometry();
        // The version number is part of the saved bytes, so 5 must match the number the window
        // uses when it stores its own state, or the comparison below fails.
        state = window->saveState(5);
        window->close();
    }
    QSettings stored = window_settings();
    QCOMPARE(stored.value(MainWindow::GEOMETRY_KEY).toByteArray(), geometry);
    QCOMPARE(stored.value(MainWindow::DOCK_STATE_KEY).toByteArray(), state);

    auto window = shown_window();
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(1000, 700));
    QVERIFY(!dock(*window, "TagsDock")->isVisible());
    QVERIFY(dock(*window, "DocumentInfoDock")->isFloating());
    QVERIFY(dock(*window, "DeskNavigationDock")->isVisible());
    // Shows that the layout was restored rather than rebuilt from the defaults.
    QVERIFY(window->statusBar()->currentMessage() != RESET_MESSAGE);
}

void TestMainWindow::hidden_ribbon_stays_hidden()
{
    {
        auto window = shown_window();
        QVERIFY(window);
        action(*window, "ribbon_visible_action")->trigger();
        QVERIFY(!named_child<QToolBar>(*window, "MainRibbonToolbar")->isVisible());
        action(*window, "status_bar_action")->trigger();
        QVERIFY(!window->statusBar()->isVisible());
        window->close();
    }
    auto window = shown_window();
    QVERIFY(window);
    QVERIFY(!named_child<QToolBar>(*window, "MainRibbonToolbar")->isVisible());
    // The ribbon's toolbar is covered by QMainWindow::saveState, but the status bar is not. Hiding
    // it therefore lasts for one session only, and the next window shows it again.
    QVERIFY(window->statusBar()->isVisible());
}

void TestMainWindow::dock_state_of_another_version_falls_back()
{
    {
        auto window = shown_window();
        QVERIFY(window);
        // Makes the stored state differ from the default: if it were applied in spite of its
        // version, the tags dock would stay hidden and verify_default_layout would fail.
        dock(*window, "TagsDock")->close();
        QSettings stored = window_settings();
        // restoreState rejects a state whose version differs from the one asked for, here 4
        // instead of 5. The window is then destroyed without close(), so no close event gets the
        // chance to store a state over this one.
        stored.setValue(MainWindow::DOCK_STATE_KEY, window->saveState(4));
    }
    auto window = shown_window();
    QVERIFY(window);
    verify_default_layout(*window);
    QCOMPARE(window->statusBar()->currentMessage(), RESET_MESSAGE);
}

void TestMainWindow::safe_mode_ignores_but_keeps_saved_layout()
{
    {
        auto window = shown_window();
        QVERIFY(window);
        dock(*window, "TagsDock")->close();
        window->resize(1000, 700);
        window->close();
    }
    const QByteArray saved_state = window_settings().value(MainWindow::DOCK_STATE_KEY).toByteArray();
    const QByteArray saved_geometry = window_settings().value(MainWindow::GEOMETRY_KEY).toByteArray();
    // Guards the later comparisons: two empty arrays would also be equal, and the test would then
    // prove nothing.
    QVERIFY(!saved_state.isEmpty());

    const QByteArray one(" 1 ");
    // Set only after the first window has stored its layout normally. It is declared before the
    // second window, so the variable stays in place for that window's whole life.
    ScopedEnv env(MainWindow::SAFE_MODE_VARIABLE, &one);
    auto window = shown_window();
    QVERIFY(window);
    verify_default_layout(*window);
    QCOMPARE(window->statusBar()->currentMessage(), RESET_MESSAGE);
    // Safe mode has a size of its own, 1400 by 850, which differs from the stored 1000 by 700 and
    // from the 1500 by 900 of a newly constructed window.
    QCOMPARE(window->width(), 1400);
    QCOMPARE(window->height(), 850);
    // Opening a window in safe mode must not write to the store; both entries are still those of
    // the first window.
    QCOMPARE(window_settings().value(MainWindow::DOCK_STATE_KEY).toByteArray(), saved_state);
    QCOMPARE(window_settings().value(MainWindow::GEOMETRY_KEY).toByteArray(), saved_geometry);

    // Closing does store the layout, even in safe mode. The new state differs from the old one
    // because the tags dock is visible again.
    window->close();
    QCOMPARE(window_settings().value(MainWindow::DOCK_STATE_KEY).toByteArray(), window->saveState(5));
    QVERIFY(window_settings().value(MainWindow::DOCK_STATE_KEY).toByteArray() != saved_state);
}

void TestMainWindow::window_comes_back_on_screen_data()
{
    QTest::addColumn<QRect>("frame"); // relative to the primary screen's available area
    QTest::addColumn<bool>("moved");
    QTest::newRow("far left and above") << QRect(-5000, -5000, 600, 400) << true;
    QTest::newRow("far right") << QRect(20000, 100, 1500, 900) << true;
    // The requested frame reaches 50 pixels into the area each way (-550 + 600 and -350 + 400).
    // That visible corner is enough for the window to be left alone.
    QTest::newRow("corner overlaps") << QRect(-550, -350, 600, 400) << false;
    QTest::newRow("fully inside") << QRect(10, 10, 300, 200) << false;
}

void TestMainWindow::window_comes_back_on_screen()
{
    QFETCH(QRect, frame);
    QFETCH(bool, moved);
    auto window = shown_window();
    QVERIFY(window);
    // Drops any explicit minimum size, so that small rows such as 300 by 200 are limited only by
    // what the layout needs.
    window->setMinimumSize(0, 0);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window->resize(frame.size());
    window->move(area.topLeft() + frame.topLeft());
    QCoreApplication::processEvents();
    // Taken after the events are processed, so it holds the frame the platform really granted,
    // which may differ from the one requested.
    const QRect before = window->frameGeometry();

    window->_ensure_window_on_screen();
    QCoreApplication::processEvents();
    if (!moved) {
        QCOMPARE(window->frameGeometry(), before);
        return;
    }
    // The size is raised to at least 1100 by 720, then cut to the available area. A 600 by 400
    // frame on a 1920 by 1080 area becomes 1100 by 720, and 1500 by 900 stays as it is; on an 800
    // by 600 area both would become 800 by 600.
    const int width = std::min(std::max(frame.width(), 1100), area.width());
    const int height = std::min(std::max(frame.height(), 720), area.height());
    // The window cannot shrink below its layout's minimum, even to fit the screen.
    QCOMPARE(window->size(), QSize(width, height).expandedTo(window->minimumSizeHint()));
    // Centred on the primary screen (the offscreen platform may nudge a window by a pixel or two).
    const QPoint expected(area.center().x() - width / 2, area.center().y() - height / 2);
    // On a 1920 by 1080 area at the origin the centre is 959,539, so a 1100 by 720 window is
    // expected at 409,179. The tolerance is the sum of both offsets, for example two pixels each
    // way.
    QVERIFY2((window->pos() - expected).manhattanLength() <= 4,
             qPrintable(QStringLiteral("at %1,%2").arg(window->pos().x()).arg(window->pos().y())));
    QVERIFY(area.intersects(window->frameGeometry()));
}

void TestMainWindow::reset_brings_every_dock_back()
{
    auto window = shown_window();
    QVERIFY(window);
    // Removes the message left from start-up, so that the one checked at the end can only come
    // from the reset action.
    window->statusBar()->clearMessage();
    // The four docks are disturbed in four different ways: floated, closed, moved to the other
    // side, and taken out of the layout. removeDockWidget hides a dock without deleting it, so a
    // reset has to add it again and also show it.
    dock(*window, "DeskNavigationDock")->setFloating(true);
    dock(*window, "TagsDock")->close();
    window->addDockWidget(Qt::RightDockWidgetArea, dock(*window, "BackgroundDock"));
    window->removeDockWidget(dock(*window, "DocumentInfoDock"));
    QCoreApplication::processEvents();

    action(*window, "reset_layout_action")->trigger();
    QCoreApplication::processEvents();
    verify_default_layout(*window);
    QCOMPARE(window->statusBar()->currentMessage(), RESET_MESSAGE);
}

void TestMainWindow::dock_actions_on_ribbon_and_menu()
{
    auto window = shown_window();
    QVERIFY(window);
    QStringList texts;
    RibbonGroup* panes = nullptr;
    for (RibbonGroup* group : window->findChildren<RibbonGroup*>()) {
        if (group->findChild<QLabel*>("RibbonGroupTitle")->text() == "ペイン") {
            panes = group;
        }
    }
    QVERIFY(panes);
    QList<QToolButton*> buttons = panes->content->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        texts << button->text();
    }
    // Fixes the order of the buttons before the lines below address them by index: 1 is
    // navigation, 2 tags and 4 document information.
    QCOMPARE(texts, QStringList({"初期配置", "ナビ", "タグ", "背景", "文書情報"}));
    QCOMPARE(buttons[0]->toolTip(), QString("ペインを初期配置へ戻す"));
    // The button uses the dock's own toggle action, which Qt keeps in step with the dock's
    // visibility, so closing the dock by other means also updates the button.
    QCOMPARE(buttons[1]->defaultAction(), dock(*window, "DeskNavigationDock")->toggleViewAction());
    QCOMPARE(buttons[1]->toolTip(), QString("「デスク・ナビゲーション」ペインの表示・非表示"));
    QCOMPARE(buttons[4]->toolTip(), QString("「文書情報」ペインの表示・非表示"));

    // The view menu shows the same actions, in the order navigation, information, tags, background.
    QStringList menu_texts;
    // Inside this loop, action is the loop variable and hides the helper function of the same
    // name.
    for (QAction* action : named_child<QMenu>(*window, "view_menu")->actions()) {
        // The ribbon and status bar entries are checkable too, so they are left out by their text
        // to keep only the docks.
        if (action->isCheckable() && action->text() != "リボンUI" && action->text() != "ステータスバー") {
            menu_texts << action->text();
        }
    }
    QCOMPARE(menu_texts, QStringList({"ナビ", "文書情報", "タグ", "背景"}));

    // Closing a dock from its title bar unticks its button; the button shows it again.
    QVERIFY(buttons[2]->isChecked());
    dock(*window, "TagsDock")->close();
    QVERIFY(!buttons[2]->isChecked());
    // Clicks the button itself instead of triggering the action, so the link between the two is
    // tested as well.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    QVERIFY(dock(*window, "TagsDock")->isVisible());
    QVERIFY(buttons[2]->isChecked());
}

void TestMainWindow::open_data_folder_creates_and_opens_it()
{
    MainWindow window;
    UrlCatcher catcher;
    // Registered before the action is triggered, so the URL goes to the catcher and no file
    // manager is opened on the test machine.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // The folder is removed after the window has been built, so only the action can be what brings
    // it back.
    QVERIFY(QDir(config::DATA_DIR()).removeRecursively());
    action(window, "data_folder_action")->trigger();
    // Handed back before the remaining checks, because a failing one returns at once and would
    // skip this line.
    QDesktopServices::unsetUrlHandler("file");
    QVERIFY(QFileInfo(config::DATA_DIR()).isDir());
    // Comparing the whole list also proves that the folder was opened exactly once.
    QCOMPARE(catcher.urls, QList<QUrl>({QUrl::fromLocalFile(config::DATA_DIR())}));
}

void TestMainWindow::about_box()
{
    MainWindow window;
    RecordingMessageBoxes boxes;
    action(window, "about_action")->trigger();
    const QList<RecordingMessageBoxes::Shown>& shown = boxes.shown;
    // A failing comparison leaves the test here, so shown[0] is read only when there is an entry.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::NoIcon);
    QCOMPARE(shown[0].parent, &window);
    QCOMPARE(shown[0].title, QString("QuillFernについて"));
    QCOMPARE(shown[0].text,
             QString("QuillFern Core 0.10.1\n\nPDFや画像を仮想デスク上で整理・閲覧・編集する文書ワークスペースです。\n\n"
                     "このバージョンでは、デスクビューへクラシックなメニューバーを追加しています。"));
}

void TestMainWindow::close_closes_the_catalogue()
{
    auto window = shown_window();
    QVERIFY(window);
    QVERIFY(window->concerns().db.is_open());
    // close() returns true only if the window accepted the close event. It must not delete the
    // window, which the unique_ptr still owns and the next lines still use.
    QVERIFY(window->close());
    QVERIFY(!window->concerns().db.is_open());
    QVERIFY(!window->isVisible());
}

void TestMainWindow::v08_adds_pdf_tab_and_tools()
{
    MainWindowV08 window;
    auto* ribbon = named_child<RibbonBar>(window, "RibbonBar");
    QAction* merge = action(window, "merge_pdf_action");
    QAction* split = action(window, "split_pdf_action");
    const int last = ribbon->tabs->count() - 1;
    // The PDF tab is added behind the other three, so their indexes stay valid, including the 0
    // that is expected to be current at start.
    QCOMPARE(last, 3);
    QCOMPARE(ribbon->tabs->tabText(last), QString("PDF処理"));
    auto* group = ribbon->tabs->widget(last)->findChild<RibbonGroup*>();
    QVERIFY(group);
    QCOMPARE(group->findChild<QLabel*>("RibbonGroupTitle")->text(), QString("複数PDF"));
    QCOMPARE(merge->text(), QString("PDF結合"));
    QCOMPARE(split->text(), QString("PDF分割"));
    QVERIFY(merge->shortcut().isEmpty());
    const QList<QAction*> tools = named_child<QMenu>(window, "tools_menu")->actions();
    const qsizetype at = tools.indexOf(merge);
    // Must come before the indexing below. indexOf gives -1 for a missing action, which at >= 1
    // rejects along with a first place that leaves no room for the separator. The second half
    // makes at + 5 a valid index.
    QVERIFY(at >= 1 && at + 5 < tools.size());
    QVERIFY(tools[at - 1]->isSeparator());
    QCOMPARE(tools[at + 1], split);
    // Then the text recognition's commands, which the tab has as well.
    QVERIFY(tools[at + 2]->isSeparator());
    // mid() without a length runs to the end of the list, so this also proves that nothing follows
    // the three commands. With merge at index 4, split is 5, the separator 6 and the commands 7 to
    // 9, in a menu of ten entries.
    QCOMPARE(tools.mid(at + 3), (QList<QAction*>{action(window, "recognise_action"),
                                                 action(window, "searchable_pdf_action"),
                                                 action(window, "auto_recognise_action")}));
    // By the comparison above, the last entry is auto_recognise_action; it is a switch that stays
    // on or off, so it has to be checkable.
    QVERIFY(tools.last()->isCheckable());
    QCOMPARE(ribbon->tabs->currentIndex(), 0);
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because this source file itself declares classes with Q_OBJECT.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
