// A user's whole journey through the real program: its start-up code on an X
// server, driven by mouse and key events sent to the widgets a person would
// use, every modal dialog answered where it appears; then a second start on
// the same home. Every PDF the journey writes is judged by qpdf, pdftotext
// and poppler's rendering.
//
// The test runs itself twice as a child under xvfb-run ("--session first",
// "--session second"), each child running the program's start-up (app::run)
// with a driver that begins once the event loop turns. The driver is a list of
// steps, each waiting for its moment (a window or dialog shown, a card on the
// desk) and then acting. An act that opens a modal dialog posts its event and
// returns, so the next step runs inside that dialog's event loop.
// Screenshots of every step go to build/journey/ (QUILLFERN_BUILD_DIR).
#include "app/app.cpp" // the start-up unit is part of the program, not of a library

#include "core/annotation_pdf.h"
#include "core/version_store.h"
#include "gui/annotation/annotation_editor.h"
#include "gui/annotation/annotation_view.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/main_window.h"
#include "gui/mainwindow/versions_dialog.h"
#include "gui/stamps/date_stamp_dialogs.h"
#include "gui/viewer/heading_page_number_dialog.h"
#include "gui/viewer/page_organizer.h"
#include "gui/viewer/pdf_viewer.h"
#include "gui/widgets/ribbon_ui.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// ---- what both sides agree on -------------------------------------------------

const QString FORM_PDF = QStringLiteral("form.pdf");         // three pages, a form and bookmarks
const QString JAPANESE_PDF = QStringLiteral("japanese.pdf"); // one page of Japanese text
const QString PLAIN_PDF = QStringLiteral("plain.pdf");       // two labelled pages
const QString PHOTO_PNG = QStringLiteral("photo.png");
const QString FOLDER_NAME = QStringLiteral("資料");
const QString STACK_NAME = QStringLiteral("会議の束");
// The journey types the stem alone into the merge's name dialog; the card on the desk and the file
// in the inbox are then looked for with ".pdf" added.
const QString MERGED_STEM = QStringLiteral("journey_merged");
const QString MERGED_PDF = MERGED_STEM + QStringLiteral(".pdf");
const QString SECOND_DESK = QStringLiteral("別室");
const QString JAPANESE_TEXT = QStringLiteral("会議資料の予算案です");
const QString HEADING_TEXT = QStringLiteral("社外秘 議事録");
const QString TEXT_BOX_TEXT = QStringLiteral("確認済み");

// Snapshots of the merged PDF after each writing step, judged by the parent.
const QString SNAP_MERGED = QStringLiteral("pdf_1_merged.pdf");
const QString SNAP_ORGANIZED = QStringLiteral("pdf_2_organized.pdf");
const QString SNAP_HEADINGS = QStringLiteral("pdf_3_headings.pdf");
const QString SNAP_ANNOTATED = QStringLiteral("pdf_4_annotated.pdf");
const QString SNAP_RESTORED = QStringLiteral("pdf_5_restored.pdf");

// initTestCase() sets this variable in the parent, and run_session_process() hands it on to the
// child, so both sides name the same folder.
QString artefacts_dir()
{
    return qEnvironmentVariable("JOURNEY_ARTEFACTS");
}
QString artefact(const QString& name)
{
    return QDir(artefacts_dir()).filePath(name);
}
// Both processes must see the same home for this to name one folder: the parent writes the
// fixtures here, and the child adds them to the desk. An empty name gives the folder itself, as in
// inbox(QString()).
QString inbox(const QString& name)
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("inbox/") + name);
}

// A missing, unreadable or malformed file gives an empty object, so callers test isEmpty() before
// they use a value from the record.
QJsonObject read_json(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}
// An unreadable file gives an empty digest. Two such files would compare as equal, so callers
// first check that one of the digests is not empty, as the versions step does with kept_digest.
QByteArray digest_of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}
// Whatever the file held before is replaced. A file that cannot be opened is passed over without a
// word, and the reader then meets the empty object of read_json().
void write_json(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QJsonDocument(object).toJson());
    }
}

// ---- the driver inside the program ----------------------------------------------

struct Failure {
    QString message;
};

// The steps run inside the program's event loop, where QtTest's macros have no test function to
// return from, so a failed condition is thrown. Driver::_poll() and Driver::later() catch it; code
// that calls check() has to run under one of the two, because exceptions must not travel through
// Qt's event loop.
void check(bool ok, const QString& what)
{
    if (!ok) {
        throw Failure{what};
    }
}

// The steps of one session, run from chained single-shot timers so that a
// step can run inside a modal dialog's event loop opened by an earlier one.
class Driver : public QObject {
public:
    using Ready = std::function<bool()>;
    using Act = std::function<void()>;

    explicit Driver(QString session) : m_session(std::move(session)) {}

    // Steps run in the order of adding. Add them all before start(): while an act runs, _poll()
    // holds a reference into the list, which a growing list would leave dangling. The timeout
    // counts from the moment the previous step began to act, not from when this one was added.
    void step(const QString& name, Ready ready, Act act, int timeout_ms = 30000)
    {
        m_steps.push_back({name, std::move(ready), std::move(act), timeout_ms});
    }

    void start()
    {
        m_waiting.start();
        QTimer::singleShot(0, this, [this] { _poll(); });
        // Nothing of the journey takes long: a hang (a dialog nobody expected
        // blocking an act) ends the session with what was on the screen.
        QTimer::singleShot(240000, this, [this] { fail(QStringLiteral("watchdog: the session took too long")); });
    }

    // m_next moves on before a step acts, so this turns true when the last act begins, not when it
    // ends.
    bool completed() const { return m_next >= m_steps.size(); }
    qint64 waited_ms() const { return m_waiting.elapsed(); }
    // The step acting now, or else the one waiting for its moment.
    QString current_step() const
    {
        // m_next already points at the following step while an act runs; without the stored name,
        // a failing act would be reported under its successor.
        return !m_acting_name.isEmpty() ? m_acting_name : m_next < m_steps.size() ? m_steps[m_next].name : QString();
    }

    void screenshot(const QString& name)
    {
        // grabWindow(0) takes the whole screen, dialogs and menus included. The file name carries
        // the session and a running number padded to two digits: the third picture of the first
        // session is first_03_four_cards_arranged.png, so a listing shows the journey in order.
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) {
            return;
        }
        const QPixmap shot = screen->grabWindow(0);
        shot.save(artefact(QStringLiteral("%1_%2_%3.png")
                               .arg(m_session)
                               .arg(++m_shots, 2, 10, QLatin1Char('0'))
                               .arg(name)));
    }

    // Prints what failed and which dialog was open, then keeps a picture. The process is ended by
    // _Exit() because dialogs' event loops may be nested here, and returning through them would
    // let the program act further. That call runs no destructors and no exit handlers, hence the
    // explicit flush. Code 3 tells this end from the 4 of a program that quit too early.
    [[noreturn]] void fail(const QString& message)
    {
        QString details = QStringLiteral("JOURNEY FAILED (session %1) at step \"%2\": %3")
                              .arg(m_session, current_step(), message);
        if (QWidget* modal = QApplication::activeModalWidget()) {
            details += QStringLiteral("\n  active modal widget: %1 \"%2\"")
                           .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle());
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                details += QStringLiteral("\n  message: ") + box->text();
            }
        }
        std::fprintf(stderr, "%s\n", details.toUtf8().constData());
        screenshot(QStringLiteral("FAILED"));
        std::fflush(nullptr);
        std::_Exit(3);
    }

    // Runs `work` from the event loop: an act's last event, when that event
    // opens a modal dialog.
    void later(std::function<void()> work)
    {
        // A zero timer fires after the current act has returned to the event loop, so the call may
        // block in a dialog while the polling goes on. Once the act is over its name is cleared: a
        // failure in here is then reported under the step that waits next.
        QTimer::singleShot(0, this, [this, work = std::move(work)] {
            try {
                work();
            } catch (const Failure& failure) {
                fail(failure.message);
            }
        });
    }

private:
    // `ready` is called about every 40 ms until it holds, so it should look and change nothing;
    // `act` is called once.
    struct Step {
        QString name;
        Ready ready;
        Act act;
        int timeout_ms;
    };

    void _poll()
    {
        if (completed()) {
            return;
        }
        // Scheduled first: if the act blocks in a dialog, the journey goes on inside it.
        QTimer::singleShot(40, this, [this] { _poll(); });
        // An act that waits with QTest::qWait() spins the event loop and lets this timer fire; the
        // flag keeps a second step from starting in the middle of it. It also means that an act
        // blocked in a dialog would hold back the steps behind it, which is why dialogs are opened
        // through later().
        if (m_acting) {
            return;
        }
        const Step& current = m_steps[m_next];
        m_acting = true;
        // A Failure thrown by ready() ends the session at once instead of counting as "not yet".
        // Helpers such as desk_item() throw while the main window is not shown, so a condition
        // that could meet that state has to test no_modal() or window_shown() first.
        try {
            if (!current.ready()) {
                m_ready_polls = 0;
                m_acting = false;
                if (m_waiting.elapsed() > current.timeout_ms) {
                    fail(QStringLiteral("timed out waiting for its moment"));
                }
                return;
            }
            // Ready on two polls in a row: a dialog closed by the previous
            // act is hidden before its event loop has returned to its caller.
            if (++m_ready_polls < 2) {
                m_acting = false;
                return;
            }
            m_ready_polls = 0;
            // The index, the clock and the name are set before the act, since the act may throw,
            // wait, or post work that looks at them. The next step's timeout and settled()
            // therefore include the time this act takes.
            ++m_next;
            m_waiting.restart();
            m_acting_name = current.name;
            current.act();
        } catch (const Failure& failure) {
            fail(failure.message);
        }
        m_acting_name.clear();
        m_acting = false;
    }

    QString m_session;
    QString m_acting_name;
    QList<Step> m_steps;
    // Index of the step to begin next; equal to the size of the list once the last one has begun.
    qsizetype m_next = 0;
    bool m_acting = false;
    int m_ready_polls = 0;
    QElapsedTimer m_waiting;
    int m_shots = 0;
};

// Set by begin_session() before the first step runs; the free helpers below post their clicks and
// read the waiting time through it.
Driver* g_driver = nullptr;

// ---- finding widgets ----------------------------------------------------------

MainWindow* main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget); window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

MainWindow& window()
{
    MainWindow* found = main_window();
    check(found != nullptr, QStringLiteral("the main window is not shown"));
    return *found;
}

QWidget* modal()
{
    return QApplication::activeModalWidget();
}

// qobject_cast on null gives null, so "no dialog open" and "a dialog of another class on top" look
// the same to the caller.
template <typename T>
T* modal_as()
{
    return qobject_cast<T*>(modal());
}

// The widget of type T called `name` inside the window `root` (not inside a
// window of its own, such as a dialog parented to `root`).
template <typename T>
T* named(QWidget* root, const QString& name)
{
    check(root != nullptr, QStringLiteral("no window to look for \"%1\" in").arg(name));
    // The result is never null: the function throws when nothing fits, so callers use it without a
    // test. Starting from a section instead of the whole window narrows the search, which tells
    // apart children that share a name, such as the two "enabled_check" boxes of the headings
    // dialog.
    for (T* widget : root->findChildren<T*>(name)) {
        if (widget->window() == root->window()) {
            return widget;
        }
    }
    throw Failure{QStringLiteral("no widget \"%1\" in \"%2\"").arg(name, root->windowTitle())};
}

// Serves both as a step's condition and to fetch the box in its act. It is null while another
// dialog is on top, so a step waiting for one title sits still, until its timeout, when a
// different message appears.
QMessageBox* message_titled(const QString& title)
{
    auto* box = modal_as<QMessageBox>();
    return box && box->isVisible() && box->windowTitle() == title ? box : nullptr;
}

template <typename T>
bool shown_modal()
{
    auto* dialog = modal_as<T>();
    return dialog && dialog->isVisible();
}

QInputDialog* input_titled(const QString& title)
{
    auto* dialog = modal_as<QInputDialog>();
    return dialog && dialog->isVisible() && dialog->windowTitle() == title ? dialog : nullptr;
}

DeskView& desk_view()
{
    return *named<DeskView>(&window(), QStringLiteral("desk_view"));
}

// scene->items() would also return child items of a card; the cast by item type leaves them out.
// The list is built anew on each call, so no step keeps a card's pointer for a later one.
QList<DeskItem*> desk_items()
{
    QList<DeskItem*> found;
    QGraphicsScene* scene = desk_view().scene();
    for (QGraphicsItem* item : scene->items()) {
        if (auto* desk_item = qgraphicsitem_cast<DeskItem*>(item)) {
            found << desk_item;
        }
    }
    return found;
}

// Null when no card has the name, which the conditions use to wait for a card to appear or to go.
// Acts that need the card call existing_item() instead, which throws and names the missing card.
DeskItem* desk_item(const QString& name)
{
    for (DeskItem* item : desk_items()) {
        if (item->display_name == name) {
            return item;
        }
    }
    return nullptr;
}

DeskItem& existing_item(const QString& name)
{
    DeskItem* item = desk_item(name);
    check(item != nullptr, QStringLiteral("no card \"%1\" on the desk").arg(name));
    return *item;
}

// ---- acting as a person -------------------------------------------------------

void click(QWidget* widget, const QPoint& position = {})
{
    // A disabled widget ignores a mouse click, and the journey would then fail at some later step;
    // checking here names the widget concerned. A null position, the default, makes QTest aim at
    // the widget's centre.
    check(widget->isVisible(), QStringLiteral("\"%1\" is not visible").arg(widget->objectName()));
    check(widget->isEnabled(), QStringLiteral("\"%1\" is disabled").arg(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton, {}, position);
}

// Clicks a check box on its box, where a person aims.
void tick(QCheckBox* box)
{
    const bool was = box->isChecked();
    // The click lands 8 pixels from the left edge at half the height. A layout can stretch a check
    // box wider than its caption, and its centre may then lie on empty space that does not react;
    // a box 24 pixels high is clicked at (8, 12).
    click(box, QPoint(8, box->height() / 2));
    check(box->isChecked() != was, QStringLiteral("\"%1\" did not change").arg(box->text()));
}

// A ribbon or toolbar button by its object name, clicked from the event loop.
void click_later(QWidget* root, const QString& name)
{
    // The button is looked up and tested now, so a missing or disabled one fails under the present
    // step's name; the click itself is posted. The QPointer turns null if the button is deleted in
    // between.
    QPointer<QToolButton> button = named<QToolButton>(root, name);
    check(button->isVisible() && button->isEnabled(), QStringLiteral("button \"%1\" is not usable").arg(name));
    g_driver->later([button, name] {
        check(!button.isNull(), QStringLiteral("button \"%1\" went away").arg(name));
        click(button);
    });
}

// Null is accepted and reported, so callers may pass the result of a button lookup untested. The
// pointer is guarded as in click_later(), but a button that is gone by then is passed over here,
// where click_later() fails.
void click_button_later(QAbstractButton* button)
{
    check(button != nullptr, QStringLiteral("a dialog button is missing"));
    check(button->isVisible() && button->isEnabled(), QStringLiteral("\"%1\" is not usable").arg(button->text()));
    QPointer<QAbstractButton> guarded = button;
    g_driver->later([guarded] {
        if (guarded) {
            click(guarded);
        }
    });
}

// Clicks the tab titled `title` of a tab widget.
void choose_tab(QTabWidget* tabs, const QString& title)
{
    QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) == title) {
            // The centre of the tab's rectangle is clicked, and the page shown is compared
            // afterwards, because a click on a disabled tab changes nothing.
            click(bar, bar->tabRect(i).center());
            check(tabs->currentIndex() == i, QStringLiteral("the tab \"%1\" did not open").arg(title));
            return;
        }
    }
    throw Failure{QStringLiteral("no tab \"%1\"").arg(title)};
}

// Clicks the tab titled `title` on the window's ribbon.
void choose_ribbon_tab(QWidget* root, const QString& title)
{
    choose_tab(named<RibbonBar>(root, QStringLiteral("RibbonBar"))->tabs, title);
}

// Replaces a line's text as a person does: select all, then type. Japanese
// arrives committed from an input method, and so does a path `at_once` (a
// completer's pop-up would take the keys of a path typed key by key).
void type_into(QWidget* edit, const QString& text, bool at_once = false)
{
    edit->setFocus();
    // Selecting everything first makes the typing replace the old text. The same holds for a
    // commit from an input method, which replaces the selection.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    bool ascii = true;
    for (QChar c : text) {
        // One character of 128 or above switches the whole text to the input method:
        // "journey_merged" is typed key by key, while "会議の束" goes in with a single commit event.
        // QTest clicks keys for ASCII text only.
        ascii = ascii && c.unicode() < 128;
    }
    if (ascii && !at_once) {
        QTest::keyClicks(edit, text);
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
    }
}

QString text_of(QWidget* edit)
{
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        return line->text();
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
        return plain->toPlainText();
    }
    return {};
}

// Answers an input dialog: types `text` and presses its OK button.
void answer_input(QInputDialog* dialog, const QString& text)
{
    // A QInputDialog can show a one-line or a multi-line field. The one-line editor may be present
    // but hidden, so its visibility decides which of the two is typed into.
    QWidget* edit = dialog->findChild<QLineEdit*>();
    if (!edit || !edit->isVisible()) {
        edit = dialog->findChild<QPlainTextEdit*>();
    }
    check(edit != nullptr, QStringLiteral("the input dialog has no text field"));
    type_into(edit, text);
    check(text_of(edit) == text, QStringLiteral("typed \"%1\", the field shows \"%2\"").arg(text, text_of(edit)));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    check(buttons != nullptr, QStringLiteral("the input dialog has no buttons"));
    // The press is posted: what follows the accepted dialog may open the next one, as the merge
    // does with its report, and this act must have returned by then.
    click_button_later(buttons->button(QDialogButtonBox::Ok));
}

void answer_message(QMessageBox* box, QMessageBox::StandardButton button)
{
    click_button_later(box->button(button));
}

// Fails for a place outside the visible part of the desk, as a person could not point there.
// Callers therefore bring a card into view with scroll_into_view() before they ask for its point.
QPoint view_point(const QPointF& scene_point)
{
    DeskView& view = desk_view();
    const QPoint point = view.mapFromScene(scene_point);
    check(view.viewport()->rect().contains(point),
          QStringLiteral("scene point (%1, %2) is outside the visible desk").arg(scene_point.x()).arg(scene_point.y()));
    return point;
}

QPointF card_centre(const DeskItem& item)
{
    return item.sceneBoundingRect().center();
}

// Scrolls the desk with the mouse wheel until `scene_rect` is in view.
void scroll_into_view(const QRectF& scene_rect)
{
    // Each turn measures afresh, then sends one wheel notch along one axis, vertical before
    // horizontal, and stops when the rectangle lies inside the viewport with 8 pixels to spare.
    // The rectangle plus 16 pixels has to fit the viewport both ways; a taller one would be sent
    // up and down until the 300 turns run out and the function throws.
    DeskView& view = desk_view();
    QWidget* viewport = view.viewport();
    for (int turn = 0; turn < 300; ++turn) {
        const QRect shown = view.mapFromScene(scene_rect).boundingRect();
        const QRect room = viewport->rect().adjusted(8, 8, -8, -8);
        QPoint delta;
        if (shown.top() < room.top()) {
            delta = QPoint(0, 120);
        } else if (shown.bottom() > room.bottom()) {
            delta = QPoint(0, -120);
        } else if (shown.left() < room.left()) {
            delta = QPoint(120, 0);
        } else if (shown.right() > room.right()) {
            delta = QPoint(-120, 0);
        } else {
            return;
        }
        const QPointF at = room.center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    throw Failure{QStringLiteral("cannot scroll (%1, %2) into view").arg(scene_rect.x()).arg(scene_rect.y())};
}

// Presses on the desk at `from`, moves in small steps to `to` and releases
// there from the event loop (a drop may open a dialog).
void drag_on(QWidget* surface, const QPoint& from, const QPoint& to)
{
    // The moves divide the way into 12 equal parts: from x 100 to x 220 they go 110, 120 and so on
    // to 220, the last one landing exactly on the target. The short waits let the program handle
    // each move before the next. The function returns with the button still held; the release is
    // posted.
    QTest::mousePress(surface, Qt::LeftButton, {}, from);
    constexpr int STEPS = 12;
    for (int i = 1; i <= STEPS; ++i) {
        QTest::mouseMove(surface, from + (to - from) * i / STEPS);
        QTest::qWait(10);
    }
    QPointer<QWidget> guarded = surface;
    g_driver->later([guarded, to] {
        if (guarded) {
            QTest::mouseRelease(guarded, Qt::LeftButton, {}, to);
        }
    });
}

void double_click_later(QWidget* surface, const QPoint& at)
{
    // A double click on a PDF card opens a modal viewer, whose event loop would keep the act from
    // returning, so the clicks are sent from a posted call.
    QPointer<QWidget> guarded = surface;
    g_driver->later([guarded, at] {
        if (!guarded) {
            return;
        }
        QTest::mouseClick(guarded, Qt::LeftButton, {}, at);
        QTest::mouseDClick(guarded, Qt::LeftButton, {}, at);
        QTest::mouseRelease(guarded, Qt::LeftButton, {}, at);
    });
}

// Drops local files on the desk as a file manager does: enter, move, drop.
void drop_files_on_desk(const QStringList& paths, const QPoint& at)
{
    QWidget* viewport = desk_view().viewport();
    // The events hold only a pointer to the mime data, so it has to live until the drop has been
    // delivered.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    mime.setUrls(urls);
    // A drag that is refused on entering gets no drop, so the acceptance is tested here and not
    // only at the end.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    check(enter.isAccepted(), QStringLiteral("the desk refused the drag"));
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    check(drop.isAccepted(), QStringLiteral("the desk refused the drop"));
}

// Opens a menu of the menu bar and chooses an entry, as a person does.
void choose_menu_later(const QString& menu_title, const QString& entry)
{
    // Titles and entries are compared with their mnemonics, so they are given as "ファイル(&F)".
    // Opening a menu from the bar does not block, so that happens right here, and the entry's
    // place is read once the menu is laid out. The click on the entry is posted because it may end
    // the program or open a dialog.
    QMenuBar* bar = window().menuBar();
    QAction* menu_action = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->text() == menu_title) {
            menu_action = action;
        }
    }
    check(menu_action && menu_action->menu(), QStringLiteral("no menu \"%1\"").arg(menu_title));
    click(bar, bar->actionGeometry(menu_action).center());
    QMenu* menu = menu_action->menu();
    check(menu->isVisible(), QStringLiteral("the menu \"%1\" did not open").arg(menu_title));
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == entry) {
            chosen = action;
        }
    }
    check(chosen != nullptr, QStringLiteral("no entry \"%1\"").arg(entry));
    QPointer<QMenu> guarded = menu;
    const QPoint at = menu->actionGeometry(chosen).center();
    g_driver->later([guarded, at] {
        if (guarded) {
            QTest::mouseClick(guarded, Qt::LeftButton, {}, at);
        }
    });
}

// The main window's state that must survive a restart.
QJsonObject desk_state()
{
    // Cards are keyed by name, which works because the names used in the journey all differ; two
    // alike would fall into one entry.
    QJsonObject items;
    for (DeskItem* item : desk_items()) {
        items.insert(item->display_name, QJsonArray{item->pos().x(), item->pos().y()});
    }
    MainWindow& w = window();
    QJsonObject docks;
    for (QDockWidget* dock : w.findChildren<QDockWidget*>()) {
        QJsonObject facts{{"visible", dock->isVisible()}, {"area", int(w.dockWidgetArea(dock))}};
        if (dock->isVisible()) { // a hidden panel's size means nothing
            facts.insert("width", dock->width());
            facts.insert("height", dock->height());
        }
        docks.insert(dock->objectName(), facts);
    }
    // geometry() leaves out the window frame. The order x, y, width, height is what
    // second_session_steps() reads back by index.
    const QRect geometry = w.geometry();
    return QJsonObject{{"items", items},
                       {"docks", docks},
                       {"geometry", QJsonArray{geometry.x(), geometry.y(), geometry.width(), geometry.height()}}};
}

// Pixels of a widget's picture inside a rectangle, for before/after comparisons.
QImage grab_rect(QWidget* widget, const QRect& rect)
{
    return widget->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
}

int differing_pixels(const QImage& a, const QImage& b)
{
    // Pictures of different sizes count as different in every pixel of the first.
    if (a.size() != b.size()) {
        return a.width() * a.height();
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++count;
            }
        }
    }
    return count;
}

// The journey waited at least `ms` since the previous step acted.
bool settled(int ms)
{
    return g_driver->waited_ms() >= ms;
}

bool no_modal()
{
    // The test for a main window matters to the conditions built on this: they go on to call
    // desk_item() or desk_items(), which throw without one.
    return modal() == nullptr && main_window() != nullptr;
}

// The main window is on the screen.
bool window_shown()
{
    // isVisible() can turn true before the X server has mapped the window; isExposed() waits for
    // the windowing system to show it, so that screenshots and clicks meet a real surface. The
    // handle is null until the native window exists.
    MainWindow* w = main_window();
    return w && w->windowHandle() && w->windowHandle()->isExposed();
}

// ---- session one: from the first start to quitting ---------------------------------

struct FirstSession {
    // Values that one step finds and a later one, or the parent, needs. The steps hold this record
    // by reference, so it has to outlive them; g_first is a global for that.
    QImage merged_card_before; // the merged PDF's card before the editors ran
    QRect merged_card_rect;
    QJsonObject annotation_places; // in page points, for the judge
    QStringList organizer_labels;  // the entries before a page was deleted
    QByteArray kept_digest;        // the version chosen for restoring
};

void copy_snapshot(const QString& from, const QString& name)
{
    // QFile::copy() refuses to overwrite, so an older copy goes first.
    QFile::remove(artefact(name));
    check(QFile::copy(from, artefact(name)), QStringLiteral("cannot keep a copy of %1").arg(from));
}

// A merge by drop is written beside the PDF it was dropped on.
QString merged_path()
{
    return inbox(MERGED_PDF);
}

// An editor's save: the question answered Yes, the file kept as `snapshot`
// once the editor reports it saved, and the editor closed by `close`.
void confirm_save_steps(Driver& d, const QString& editor, const QString& question, const QString& snapshot,
                        std::function<void()> close)
{
    // Adds two steps that run long after this function has returned, so the title, the snapshot's
    // name and the closing call are captured by value.
    d.step(QStringLiteral("confirm the %1's save").arg(editor),
           [question] { return message_titled(question) != nullptr; },
           [question] { answer_message(message_titled(question), QMessageBox::Yes); });
    d.step(QStringLiteral("the %1 saved; close it").arg(editor),
           [] { return message_titled(QStringLiteral("保存完了")) != nullptr; }, [&d, snapshot, close] {
               // The copy is made while the message is still open, when the save is done and the
               // editor can change nothing yet. The two posted calls run in this order: OK hides
               // the message, and then `close` finds the editor as the active modal widget.
               copy_snapshot(merged_path(), snapshot);
               answer_message(message_titled(QStringLiteral("保存完了")), QMessageBox::Ok);
               d.later(close);
           });
}

// Nothing happens before start(); this fills the list. The steps build on each other: the merge
// needs the arranged cards, the three editors save the same merged file in turn, and the versions
// dialog counts what those saves left. Adding or dropping a step can change what later ones
// expect.
void first_session_steps(Driver& d, FirstSession& s)
{
    d.step("first start on an empty home", [] { return window_shown() && settled(300); },
           [&d] {
               MainWindow& w = window();
               check(desk_items().isEmpty(), QStringLiteral("a fresh home shows cards"));
               check(named<QTreeWidget>(&w, QStringLiteral("desk_list"))->topLevelItemCount() == 1,
                     QStringLiteral("a fresh home has not exactly one desk"));
               d.screenshot("first_start");
               click_later(&w, QStringLiteral("PDF・画像を追加"));
           });
    d.step("choose three PDFs in the file dialog", [] { return shown_modal<QFileDialog>(); }, [&d] {
        auto* dialog = modal_as<QFileDialog>();
        check(dialog->windowTitle() == QStringLiteral("PDFまたは画像を追加"), dialog->windowTitle());
        // These object names belong to Qt's own file dialog, which is shown because
        // begin_session() turns native dialogs off.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        check(name != nullptr, QStringLiteral("the file dialog has no name field"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        check(buttons != nullptr, QStringLiteral("the file dialog has no buttons"));
        // The dialog starts where the program was started: the folder of the files.
        check(QFileInfo(dialog->directory().absolutePath()) == QFileInfo(inbox(QString())),
              QStringLiteral("the file dialog shows ") + dialog->directory().absolutePath());
        // Qt's file dialog reads several files from one line when each name is in quotes:
        // "form.pdf" "japanese.pdf" "plain.pdf". The cards are later expected to be arranged in
        // the same order.
        QStringList quoted;
        for (const QString& file : {FORM_PDF, JAPANESE_PDF, PLAIN_PDF}) {
            quoted << QLatin1Char('"') + file + QLatin1Char('"');
        }
        type_into(name, quoted.join(QLatin1Char(' ')), true);
        check(name->text() == quoted.join(QLatin1Char(' ')), QStringLiteral("the name field shows ") + name->text());
        QTest::qWait(200);
        d.screenshot("file_dialog");
        click_button_later(buttons->button(QDialogButtonBox::Open));
    });
    d.step("three cards on the desk; drop the picture from outside",
           [] { return modal() == nullptr && desk_items().size() == 3; }, [] {
               for (const QString& name : {FORM_PDF, JAPANESE_PDF, PLAIN_PDF}) {
                   existing_item(name);
               }
               drop_files_on_desk({inbox(PHOTO_PNG)}, desk_view().viewport()->rect().center());
           });
    d.step("arrange the four cards", [] { return desk_item(PHOTO_PNG) != nullptr; }, [&d] {
        MainWindow& w = window();
        // A button on a ribbon page that is not in front is invisible, and click() would refuse
        // it, so the page is opened first. The home page is put back for the new-folder button
        // pressed at the end.
        choose_ribbon_tab(&w, QStringLiteral("表示"));
        click(named<QToolButton>(&w, QStringLiteral("等間隔に整列")));
        choose_ribbon_tab(&w, QStringLiteral("ホーム"));
        const QStringList order{FORM_PDF, JAPANESE_PDF, PLAIN_PDF, PHOTO_PNG};
        // The slots lie 230 apart from x 40 on: 40, 270, 500 and 730, at y 40. Later steps count
        // on them: the folder comes to 960, and the Japanese PDF must still be at 270 after the
        // merge.
        for (int i = 0; i < order.size(); ++i) {
            check(existing_item(order[i]).pos() == QPointF(40 + i * 230, 40),
                  QStringLiteral("%1 was not arranged").arg(order[i]));
        }
        QTest::qWait(200);
        d.screenshot("four_cards_arranged");
        click_later(&w, QStringLiteral("新規フォルダー"));
    });
    d.step("name the new folder", [] { return input_titled(QStringLiteral("新規フォルダー")) != nullptr; },
           [] { answer_input(input_titled(QStringLiteral("新規フォルダー")), FOLDER_NAME); });
    d.step("arrange again, move the plain PDF down, drag the picture into the folder",
           [] { return modal() == nullptr && desk_item(FOLDER_NAME) != nullptr; }, [] {
               MainWindow& w = window();
               choose_ribbon_tab(&w, QStringLiteral("表示"));
               click(named<QToolButton>(&w, QStringLiteral("等間隔に整列")));
               choose_ribbon_tab(&w, QStringLiteral("ホーム"));
               DeskItem& folder = existing_item(FOLDER_NAME);
               check(folder.pos() == QPointF(40 + 4 * 230, 40), QStringLiteral("the folder was not arranged"));
               QWidget* viewport = desk_view().viewport();

               DeskItem& plain = existing_item(PLAIN_PDF);
               // The plain PDF stands at (500, 40), so this is a move straight down by 160.
               const QPointF wanted(500, 200);
               // The present and the wanted place have to be visible together: both ends of the
               // drag are computed once, and scrolling in between would make them wrong.
               scroll_into_view(plain.sceneBoundingRect().united(plain.sceneBoundingRect().translated(wanted - plain.pos())));
               const QPoint grip = view_point(card_centre(plain));
               const QPoint drop = view_point(card_centre(plain) + wanted - plain.pos());
               // Done by hand and not with drag_on(), since the release must have happened before
               // the position is checked below, and this drop opens no dialog.
               QTest::mousePress(viewport, Qt::LeftButton, {}, grip);
               for (int i = 1; i <= 10; ++i) {
                   QTest::mouseMove(viewport, grip + (drop - grip) * i / 10);
                   QTest::qWait(10);
               }
               QTest::mouseRelease(viewport, Qt::LeftButton, {}, drop);
               QTest::qWait(50);
               // The mouse moves in whole pixels of the view while cards can lie at fractional
               // scene positions, so up to 2 units of difference pass.
               const QPointF moved = existing_item(PLAIN_PDF).pos() - wanted;
               check(qAbs(moved.x()) <= 2 && qAbs(moved.y()) <= 2, QStringLiteral("the plain PDF did not move"));

               DeskItem& photo = existing_item(PHOTO_PNG);
               // The drop zone is given in the folder's own coordinates and has to be mapped to
               // the scene before it can be turned into a viewport point.
               const QPointF target = folder.mapToScene(folder.drop_zone_rect().center());
               scroll_into_view(photo.sceneBoundingRect().united(folder.sceneBoundingRect()));
               drag_on(viewport, view_point(card_centre(photo)), view_point(target));
           });
    d.step("the picture is in the folder; drag the Japanese PDF onto the form PDF",
           [] { return modal() == nullptr && desk_item(PHOTO_PNG) == nullptr; }, [&d] {
               existing_item(FOLDER_NAME);
               d.screenshot("picture_in_folder");
               // The card dropped on comes first in the merged file: three pages of the form PDF,
               // then the one Japanese page, as the first row of written_pdfs_data() expects.
               DeskItem& target = existing_item(FORM_PDF);
               DeskItem& source = existing_item(JAPANESE_PDF);
               scroll_into_view(target.sceneBoundingRect().united(source.sceneBoundingRect()));
               drag_on(desk_view().viewport(), view_point(card_centre(source)),
                       view_point(target.mapToScene(target.drop_zone_rect().center())));
           });
    d.step("name the merged PDF", [] { return input_titled(QStringLiteral("PDFを結合")) != nullptr; },
           [&d] {
               d.screenshot("merge_name");
               answer_input(input_titled(QStringLiteral("PDFを結合")), MERGED_STEM);
           });
    d.step("the merge is reported", [] { return message_titled(QStringLiteral("PDF結合完了")) != nullptr; },
           [&d] {
               QMessageBox* box = message_titled(QStringLiteral("PDF結合完了"));
               check(box->text().contains(merged_path()), box->text());
               copy_snapshot(merged_path(), SNAP_MERGED);
               d.screenshot("merge_done");
               answer_message(box, QMessageBox::Ok);
           });
    d.step("open the merged PDF", [] { return no_modal() && desk_item(MERGED_PDF) != nullptr; }, [&d, &s] {
        DeskItem& merged = existing_item(MERGED_PDF);
        scroll_into_view(merged.sceneBoundingRect());
        // The sources stay where they were before the drag.
        check(existing_item(JAPANESE_PDF).pos() == QPointF(270, 40), QStringLiteral("the dragged PDF moved"));
        QTest::qWait(150);
        // Taken after scrolling, together with the card's place in the viewport. The step after
        // the restore grabs the card again, and the comparison means something only if it has not
        // moved on the screen.
        s.merged_card_rect = desk_view().mapFromScene(merged.sceneBoundingRect()).boundingRect();
        s.merged_card_before = grab_rect(desk_view().viewport(), s.merged_card_rect);
        d.screenshot("merged_on_desk");
        double_click_later(desk_view().viewport(), view_point(card_centre(merged)));
    });
    d.step("the viewer shows the merged PDF; open the page organizer", [] { return shown_modal<PdfViewer>(); },
           [&d] {
               auto* viewer = modal_as<PdfViewer>();
               check(viewer->windowTitle() == MERGED_PDF, viewer->windowTitle());
               QTest::qWait(200);
               d.screenshot("viewer");
               choose_ribbon_tab(viewer, QStringLiteral("編集"));
               click_later(viewer, QStringLiteral("ページ編集"));
           });
    d.step("reverse the pages, turn the last one, delete the first", [] { return shown_modal<PageOrganizerDialog>(); },
           [&d, &s] {
               auto* organizer = modal_as<PageOrganizerDialog>();
               auto* list = named<QListWidget>(organizer, QStringLiteral("page_list"));
               check(list->count() == 4, QStringLiteral("the organizer shows %1 pages").arg(list->count()));
               QToolButton* earlier = named<QToolButton>(organizer, QStringLiteral("前へ"));
               // Bring the last entry to the front, three times over.
               for (int moves = 3; moves >= 1; --moves) {
                   // Starting from 1 2 3 4, the last entry goes up three places to give 4 1 2 3,
                   // the new last one up two for 4 3 1 2, and the next up one for 4 3 2 1. The
                   // item is read anew each time because another one is last by then. The entry
                   // has to stay selected between presses, as the button acts on the selection.
                   QListWidgetItem* last = list->item(3);
                   click(list->viewport(), list->visualItemRect(last).center());
                   for (int i = 0; i < moves; ++i) {
                       click(earlier);
                   }
               }
               // The last entry is now the form's first page; its quarter turn shows up as the 90
               // at the end of the expected rotations.
               click(list->viewport(), list->visualItemRect(list->item(3)).center());
               click(named<QToolButton>(organizer, QStringLiteral("右90°")));
               QTest::qWait(300);
               d.screenshot("organizer");
               // Taken after the reordering and the turn, so that the list after Ctrl+Z can be
               // compared with exactly this state.
               s.organizer_labels.clear();
               for (int row = 0; row < list->count(); ++row) {
                   s.organizer_labels << list->item(row)->text();
               }
               // A slip: the first page deleted, then taken back.
               click(list->viewport(), list->visualItemRect(list->item(0)).center());
               click_later(organizer, QStringLiteral("ページ削除"));
           });
    d.step("confirm the page deletion", [] { return message_titled(QStringLiteral("ページ削除")) != nullptr; },
           [] { answer_message(message_titled(QStringLiteral("ページ削除")), QMessageBox::Yes); });
    d.step("the page is gone; Ctrl+Z brings it back; save", [] { return shown_modal<PageOrganizerDialog>(); },
           [&d, &s] {
               auto* organizer = modal_as<PageOrganizerDialog>();
               auto* list = named<QListWidget>(organizer, QStringLiteral("page_list"));
               check(list->count() == 3, QStringLiteral("after the deletion the organizer shows %1 pages").arg(list->count()));
               // The tip has the form that follow_undo_stack() builds: the label, a colon and the
               // step's name. It shows that the deletion is the next step to be undone.
               check(named<QToolButton>(organizer, QStringLiteral("元に戻す"))->toolTip()
                         == QStringLiteral("元に戻す: ページの削除"),
                     QStringLiteral("the undo button says ") + named<QToolButton>(organizer, QStringLiteral("元に戻す"))->toolTip());
               d.screenshot("organizer_page_deleted");
               // Keys reach a window's shortcuts once it is active (no window manager here).
               organizer->activateWindow();
               check(QTest::qWaitForWindowActive(organizer), QStringLiteral("the organizer is not the active window"));
               list->setFocus();
               QTest::keySequence(list, QKeySequence(Qt::CTRL | Qt::Key_Z));
               QStringList labels;
               for (int row = 0; row < list->count(); ++row) {
                   labels << list->item(row)->text();
               }
               check(labels == s.organizer_labels,
                     QStringLiteral("after Ctrl+Z the entries are %1, were %2")
                         .arg(labels.join(QLatin1Char(' ')), s.organizer_labels.join(QLatin1Char(' '))));
               // Undo took back the deletion alone; the reordering and the turn are still unsaved,
               // and the title must say so with its " *".
               check(organizer->windowTitle().endsWith(QStringLiteral(" *")),
                     QStringLiteral("the reordering is no longer marked unsaved"));
               QTest::qWait(200);
               d.screenshot("organizer_deletion_undone");
               choose_ribbon_tab(organizer, QStringLiteral("挿入・出力"));
               click_later(organizer, QStringLiteral("上書き保存"));
           });
    confirm_save_steps(d, QStringLiteral("page organizer"), QStringLiteral("元PDFへ上書き保存"), SNAP_ORGANIZED, [] {
        auto* organizer = modal_as<PageOrganizerDialog>();
        check(organizer != nullptr, QStringLiteral("the organizer closed by itself"));
        click(named<QToolButton>(organizer, QStringLiteral("閉じる")));
    });
    // The viewer lies under the organizer and becomes the active modal widget again when that
    // closes, so the same condition serves after each editor.
    d.step("open the headings dialog", [] { return shown_modal<PdfViewer>(); }, [&d] {
        QTest::qWait(150);
        d.screenshot("viewer_after_organizer");
        click_later(modal(), QStringLiteral("見出し・番号"));
    });
    d.step("a Japanese top heading and page numbers on all pages",
           [] { return shown_modal<HeadingPageNumberDialog>(); }, [&d] {
               QWidget* dialog = modal();
               // The heading and the page number sections hold boxes of the same name, so the
               // lookups start from the section. The page number tab is opened first because its
               // controls are invisible until then.
               QWidget* top = named<QWidget>(dialog, QStringLiteral("top_section"));
               tick(named<QCheckBox>(top, QStringLiteral("enabled_check")));
               type_into(named<QLineEdit>(top, QStringLiteral("heading_text")), HEADING_TEXT);
               choose_tab(named<QTabWidget>(dialog, QStringLiteral("section_tabs")), QStringLiteral("ページ番号"));
               QWidget* numbers = named<QWidget>(dialog, QStringLiteral("page_section"));
               QCheckBox* shown = named<QCheckBox>(numbers, QStringLiteral("enabled_check"));
               tick(shown);
               QTest::qWait(100);
               d.screenshot("headings_dialog");
               click_button_later(named<QPushButton>(dialog, QStringLiteral("save_button")));
           });
    confirm_save_steps(d, QStringLiteral("headings dialog"), QStringLiteral("元PDFへ保存・更新"), SNAP_HEADINGS, [] {
        auto* dialog = modal_as<HeadingPageNumberDialog>();
        check(dialog != nullptr, QStringLiteral("the headings dialog closed by itself"));
        click(named<QPushButton>(dialog, QStringLiteral("close_button")));
    });
    d.step("open the annotation editor", [] { return shown_modal<PdfViewer>(); }, [&d] {
        QTest::qWait(150);
        d.screenshot("viewer_with_headings");
        click_later(modal(), QStringLiteral("注釈編集"));
    });
    d.step("place a text box", [] { return shown_modal<AnnotationEditorDialog>(); }, [&s] {
        QWidget* editor = modal();
        QTest::qWait(200);
        click(named<QToolButton>(editor, QStringLiteral("文字")));
        auto* view = named<AnnotationView>(editor, QStringLiteral("annotation_view"));
        // Positions are chosen in page points and multiplied by SCALE for the editor's scene. The
        // points themselves are kept for the parent, whose renderings have one pixel per point.
        const QPoint at = view->mapFromScene(QPointF(120, 200) * AnnotationEditorDialog::SCALE);
        s.annotation_places.insert("text", QJsonArray{120, 200});
        QPointer<QWidget> viewport = view->viewport();
        g_driver->later([viewport, at] {
            if (viewport) {
                QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            }
        });
    });
    d.step("type the text box's Japanese text", [] { return input_titled(QStringLiteral("注釈")) != nullptr; },
           [] { answer_input(input_titled(QStringLiteral("注釈")), TEXT_BOX_TEXT); });
    d.step("draw a rectangle, then place a date stamp", [] { return shown_modal<AnnotationEditorDialog>(); },
           [&s] {
               QWidget* editor = modal();
               click(named<QToolButton>(editor, QStringLiteral("四角")));
               auto* view = named<AnnotationView>(editor, QStringLiteral("annotation_view"));
               const double scale = AnnotationEditorDialog::SCALE;
               const QPoint from = view->mapFromScene(QPointF(120, 330) * scale);
               const QPoint to = view->mapFromScene(QPointF(320, 430) * scale);
               s.annotation_places.insert("rect", QJsonArray{120, 330, 320, 430});
               // No dialog follows the rectangle, so the drag is done in place and the act can go
               // on with the stamp tool.
               QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
               for (int i = 1; i <= 8; ++i) {
                   QTest::mouseMove(view->viewport(), from + (to - from) * i / 8);
                   QTest::qWait(10);
               }
               QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
               click(named<QToolButton>(editor, QStringLiteral("日付印")));
               const QPoint at = view->mapFromScene(QPointF(400, 200) * scale);
               s.annotation_places.insert("date_stamp", QJsonArray{400, 200});
               QPointer<QWidget> viewport = view->viewport();
               g_driver->later([viewport, at] {
                   if (viewport) {
                       QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
                   }
               });
           });
    d.step("choose the date stamp", [] { return shown_modal<DateStampPickerDialog>(); }, [&d] {
        QWidget* picker = modal();
        QTest::qWait(100);
        d.screenshot("date_stamp_picker");
        auto* buttons = picker->findChild<QDialogButtonBox*>();
        check(buttons != nullptr, QStringLiteral("the picker has no buttons"));
        click_button_later(buttons->button(QDialogButtonBox::Ok));
    });
    d.step("move the rectangle, take the move back, save", [] { return shown_modal<AnnotationEditorDialog>(); },
           [&d, &s] {
               auto* editor = modal_as<AnnotationEditorDialog>();
               const double scale = AnnotationEditorDialog::SCALE;
               // The rectangle just drawn: the newest on the page shown.
               const auto rect_model = [editor]() -> const AnnotationModel& {
                   // The loop keeps overwriting `found`, so the last match in the editor's order
                   // is taken.
                   const AnnotationModel* found = nullptr;
                   for (const auto& model : editor->models()) {
                       if (model->kind == QStringLiteral("rect") && model->page == editor->page_index()) {
                           found = model.get();
                       }
                   }
                   check(found != nullptr, QStringLiteral("the page shows no rectangle"));
                   return *found;
               };
               // Returns a copy of the rectangle, so `placed` keeps its values when the model
               // changes during the move.
               const auto rect_now = [&rect_model] { return rect_model().rect; };
               const QRectF placed = rect_now();
               click(named<QToolButton>(editor, QStringLiteral("選択")));
               auto* view = named<AnnotationView>(editor, QStringLiteral("annotation_view"));
               EditableAnnotationItem* item = editor->item_for(rect_model().id);
               check(item != nullptr, QStringLiteral("the rectangle is not shown"));
               // The grip is given in the item's own coordinates and mapped to the scene, so it
               // follows the rectangle wherever it was drawn. The drag covers 60 by 40 page
               // points, far more than the tolerance of 1 with which the parent tells the two
               // places apart.
               const QPointF body = item->mapToScene(QPointF(30, 30));
               const QPoint from = view->mapFromScene(body);
               const QPoint to = view->mapFromScene(body + QPointF(60, 40) * scale);
               QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
               for (int i = 1; i <= 8; ++i) {
                   QTest::mouseMove(view->viewport(), from + (to - from) * i / 8);
                   QTest::qWait(10);
               }
               QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
               const QRectF moved = rect_now();
               check(moved.topLeft() != placed.topLeft(), QStringLiteral("the rectangle did not move"));
               QToolButton* undo = named<QToolButton>(editor, QStringLiteral("元に戻す"));
               check(undo->toolTip() == QStringLiteral("元に戻す: 四角の移動"),
                     QStringLiteral("the undo button says ") + undo->toolTip());
               QTest::qWait(100);
               d.screenshot("rectangle_moved");
               click(undo);
               // Exact equality is asked for: undo has to bring back the earlier values, not move
               // the rectangle back by roughly the same way.
               check(rect_now() == placed, QStringLiteral("undo left the rectangle elsewhere"));
               const auto points = [scale](const QRectF& r) {
                   return QJsonArray{r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale};
               };
               // Both places are recorded, so that the parent can show that the saved file has the
               // first and not the second.
               s.annotation_places.insert("rect_placed", points(placed));
               s.annotation_places.insert("rect_moved", points(moved));
               QTest::qWait(150);
               d.screenshot("annotations");
               click_later(editor, QStringLiteral("上書保存"));
           });
    confirm_save_steps(d, QStringLiteral("annotation editor"), QStringLiteral("元PDFへ上書き保存"), SNAP_ANNOTATED, [] {
        QWidget* editor = modal_as<AnnotationEditorDialog>();
        check(editor != nullptr, QStringLiteral("the editor closed by itself"));
        QTest::keyClick(editor, Qt::Key_Escape);
    });
    d.step("close the viewer", [] { return shown_modal<PdfViewer>(); }, [&d] {
        QTest::qWait(150);
        d.screenshot("viewer_with_annotations");
        QPointer<QWidget> viewer = modal();
        d.later([viewer] {
            if (viewer) {
                QTest::keyClick(viewer, Qt::Key_Escape);
            }
        });
    });
    d.step("select the merged PDF; 以前の版… in the panel",
           [] { return no_modal() && desk_item(MERGED_PDF) != nullptr && settled(300); }, [&d] {
               DeskItem& merged = existing_item(MERGED_PDF);
               scroll_into_view(merged.sceneBoundingRect());
               QTest::mouseClick(desk_view().viewport(), Qt::LeftButton, {}, view_point(card_centre(merged)));
               auto* versions = named<QPushButton>(&window(), QStringLiteral("versions_button"));
               QTest::qWait(100);
               d.screenshot("panel_versions_button");
               click_button_later(versions);
           });
    d.step("the versions of the merged PDF; この版に戻す on the newest",
           [] { return shown_modal<VersionsDialog>(); }, [&d, &s] {
               auto* dialog = modal_as<VersionsDialog>();
               // A save keeps the bytes it replaces, so three saves leave the merged, the
               // organized and the headed file. The newest comes first in both the store and the
               // dialog: it is the headed one, with 4 pages.
               const std::vector<version_store::Version> kept = version_store::versions_of(merged_path());
               // Kept before the organizer's, the headings' and the annotations' saves.
               check(kept.size() == 3, QStringLiteral("%1 versions kept").arg(kept.size()));
               check(dialog->list->topLevelItemCount() == 3,
                     QStringLiteral("the dialog lists %1 versions").arg(dialog->list->topLevelItemCount()));
               check(dialog->list->topLevelItem(0)->text(2) == QStringLiteral("4"),
                     QStringLiteral("the newest version has %1 pages").arg(dialog->list->topLevelItem(0)->text(2)));
               // Read before the restore, since a later condition waits until the merged file has
               // this digest.
               s.kept_digest = digest_of(kept.front().path);
               check(!s.kept_digest.isEmpty(), QStringLiteral("the newest version cannot be read"));
               check(dialog->list->currentIndex().row() == 0, QStringLiteral("the newest version is not chosen"));
               QTest::qWait(100);
               d.screenshot("versions_dialog");
               click_button_later(dialog->restore_button);
           });
    d.step("confirm the restore", [] { return message_titled(QStringLiteral("この版に戻す")) != nullptr; },
           [] { answer_message(message_titled(QStringLiteral("この版に戻す")), QMessageBox::Yes); });
    // The dialog is on top again as soon as the question closes, which says nothing about the
    // file, so the bytes are compared as well. An unreadable file has an empty digest and cannot
    // match, because kept_digest was checked.
    d.step("the file is the kept version again; close the versions dialog",
           [&s] { return shown_modal<VersionsDialog>() && digest_of(merged_path()) == s.kept_digest; }, [&d] {
               copy_snapshot(merged_path(), SNAP_RESTORED);
               auto* dialog = modal_as<VersionsDialog>();
               // The annotated bytes it replaced are kept in turn.
               check(dialog->list->topLevelItemCount() == 4,
                     QStringLiteral("after restoring the dialog lists %1 versions").arg(dialog->list->topLevelItemCount()));
               QTest::qWait(100);
               d.screenshot("version_restored");
               // The button is known by its caption alone; if none matches, the pointer stays null
               // and click_button_later() reports it.
               QPushButton* close = nullptr;
               for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                   close = button->text() == QStringLiteral("閉じる") ? button : close;
               }
               click_button_later(close);
           });
    d.step("back on the desk", [] { return no_modal() && settled(200); }, [] {
        // Without a window manager nothing gives the main window back its
        // activation (its Esc shortcut needs it).
        window().activateWindow();
        check(QTest::qWaitForWindowActive(&window()), QStringLiteral("the main window is not active again"));
    });
    d.step("the desk shows the new thumbnail; a menu opened and closed, two cards selected, 束ねる",
           [] { return no_modal() && desk_item(MERGED_PDF) != nullptr && settled(300); }, [&d, &s] {
               DeskItem& merged = existing_item(MERGED_PDF);
               const QRect rect = desk_view().mapFromScene(merged.sceneBoundingRect()).boundingRect();
               check(rect == s.merged_card_rect, QStringLiteral("the merged PDF's card moved"));
               const QImage now = grab_rect(desk_view().viewport(), rect);
               const int changed = differing_pixels(now, s.merged_card_before);
               check(changed > 200, QStringLiteral("the card's picture changed in only %1 pixels").arg(changed));
               d.screenshot("desk_after_editing");

               // Nothing selected while a menu opens, then two cards: the
               // ribbon's 束ねる follows the selection with no menu opened again.
               MainWindow& w = window();
               // The merged card can still be selected from the versions step, and 束ねる has to be
               // seen disabled before two cards are chosen.
               QTest::keyClick(desk_view().viewport(), Qt::Key_Escape);
               check(desk_view().scene()->selectedItems().isEmpty(), QStringLiteral("Esc kept the selection"));
               QMenuBar* bar = w.menuBar();
               for (QAction* action : bar->actions()) {
                   if (action->text() == QStringLiteral("編集(&E)")) {
                       click(bar, bar->actionGeometry(action).center());
                       check(action->menu()->isVisible(), QStringLiteral("the edit menu did not open"));
                       // An open popup menu would take the next click for itself, so it is closed
                       // before the ribbon is used.
                       QTest::keyClick(action->menu(), Qt::Key_Escape);
                   }
               }
               choose_ribbon_tab(&w, QStringLiteral("ホーム"));
               QToolButton* stack = named<QToolButton>(&w, QStringLiteral("束ねる"));
               check(!stack->isEnabled(), QStringLiteral("束ねる is enabled with nothing selected"));
               DeskItem& first = existing_item(JAPANESE_PDF);
               DeskItem& second = existing_item(PLAIN_PDF);
               scroll_into_view(first.sceneBoundingRect().united(second.sceneBoundingRect()));
               // A plain click replaces the selection and a click with Ctrl adds to it, which
               // makes two.
               QTest::mouseClick(desk_view().viewport(), Qt::LeftButton, {}, view_point(card_centre(first)));
               QTest::mouseClick(desk_view().viewport(), Qt::LeftButton, Qt::ControlModifier,
                                 view_point(card_centre(second)));
               const qsizetype selected = desk_view().scene()->selectedItems().size();
               check(selected == 2, QStringLiteral("%1 cards selected").arg(selected));
               QTest::qWait(100);
               d.screenshot("two_cards_selected");
               click_later(&w, QStringLiteral("束ねる"));
           });
    d.step("name the stack", [] { return input_titled(QStringLiteral("書類を束ねる")) != nullptr; },
           [] { answer_input(input_titled(QStringLiteral("書類を束ねる")), STACK_NAME); });
    d.step("the two PDFs lie in the new stack; add a second desk",
           [] { return no_modal() && desk_item(STACK_NAME) != nullptr && settled(300); }, [&d, &s] {
               check(desk_item(JAPANESE_PDF) == nullptr && desk_item(PLAIN_PDF) == nullptr,
                     QStringLiteral("the stacked PDFs are still on the desk"));
               scroll_into_view(existing_item(STACK_NAME).sceneBoundingRect());
               QTest::qWait(100);
               d.screenshot("stacked");
               QPushButton* add_desk = nullptr;
               for (QPushButton* button : window().findChildren<QPushButton*>()) {
                   add_desk = button->text() == QStringLiteral("追加") ? button : add_desk;
               }
               click_button_later(add_desk);
           });
    d.step("name the second desk", [] { return input_titled(QStringLiteral("新しいデスク")) != nullptr; },
           [] { answer_input(input_titled(QStringLiteral("新しいデスク")), SECOND_DESK); });
    // A new desk is empty, so an empty scene tells that it is the one shown. Going back makes the
    // merged PDF's card appear again, which the next step waits for.
    d.step("the second desk is shown; go back to the first",
           [] { return no_modal() && desk_items().isEmpty() && settled(200); }, [] {
               auto* tree = named<QTreeWidget>(&window(), QStringLiteral("desk_list"));
               check(tree->topLevelItemCount() == 2,
                     QStringLiteral("the tree holds %1 desks").arg(tree->topLevelItemCount()));
               click(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center());
           });
    d.step("drag the merged PDF onto the second desk in the tree",
           [] { return no_modal() && desk_item(MERGED_PDF) != nullptr && settled(200); }, [] {
               auto* tree = named<QTreeWidget>(&window(), QStringLiteral("desk_list"));
               QTreeWidgetItem* second = tree->topLevelItem(1);
               check(second->text(0).startsWith(SECOND_DESK), second->text(0));
               DeskItem& merged = existing_item(MERGED_PDF);
               scroll_into_view(merged.sceneBoundingRect());
               QWidget* viewport = desk_view().viewport();
               // The tree lies outside the desk's viewport, so the target is carried over through
               // global coordinates and may be negative. It goes straight to drag_on(), as
               // view_point() would refuse it. The viewport is sent the moves all the same, as it
               // would be while a person holds the button down.
               const QPoint onto = viewport->mapFromGlobal(
                   tree->viewport()->mapToGlobal(tree->visualItemRect(second).center()));
               drag_on(viewport, view_point(card_centre(merged)), onto);
           });
    d.step("confirm the move", [] { return message_titled(QStringLiteral("文書を移動")) != nullptr; }, [&d] {
        QMessageBox* box = message_titled(QStringLiteral("文書を移動"));
        check(box->text().startsWith(QStringLiteral("1件の文書を\n「%1 / デスク直下」へ移動しますか？").arg(SECOND_DESK)),
              box->text());
        d.screenshot("tree_drop_question");
        answer_message(box, QMessageBox::Yes);
    });
    d.step("the merged PDF left the desk; hide the tags panel and quit",
           [] { return no_modal() && desk_item(MERGED_PDF) == nullptr && settled(200); }, [&d, &s] {
               MainWindow& w = window();
               check(w.statusBar()->currentMessage() == QStringLiteral("1件を「%1 / デスク直下」へ移動しました").arg(SECOND_DESK),
                     w.statusBar()->currentMessage());
               auto* tags = named<QDockWidget>(&w, QStringLiteral("TagsDock"));
               click(named<QAbstractButton>(tags, QStringLiteral("qt_dockwidget_closebutton")));
               check(!tags->isVisible(), QStringLiteral("the tags panel is still shown"));
               QTest::qWait(100);
               // Written after the panel is hidden and before quitting, so that the record holds
               // the state the program has to save. The desk then shows the form PDF, the folder
               // and the stack; the other cards went into the folder, the stack or the second
               // desk.
               write_json(artefact(QStringLiteral("first_session.json")),
                          QJsonObject{{"desk", desk_state()}, {"annotations", s.annotation_places}});
               d.screenshot("before_quitting");
               choose_menu_later(QStringLiteral("ファイル(&F)"), QStringLiteral("QuillFernを終了(&X)"));
           });
}

// ---- session two: the same home started again -------------------------------------

void second_session_steps(Driver& d)
{
    d.step("the desk, the folder, the positions and the layout are back",
           [] { return window_shown() && settled(500); }, [&d] {
               const QJsonObject before = read_json(artefact(QStringLiteral("first_session.json"))).value("desk").toObject();
               check(!before.isEmpty(), QStringLiteral("the first session left no record"));
               const QJsonObject now = desk_state();
               // The comparison is exact: a card restored one unit away fails here, and so does
               // one too many or too few.
               check(now.value("items") == before.value("items"),
                     QStringLiteral("cards: %1\nwere: %2")
                         .arg(QString::fromUtf8(QJsonDocument(now.value("items").toObject()).toJson()),
                              QString::fromUtf8(QJsonDocument(before.value("items").toObject()).toJson())));
               check(now.value("docks") == before.value("docks"),
                     QStringLiteral("panels: %1\nwere: %2")
                         .arg(QString::fromUtf8(QJsonDocument(now.value("docks").toObject()).toJson()),
                              QString::fromUtf8(QJsonDocument(before.value("docks").toObject()).toJson())));
               // Qt keeps room for a title bar (20 pixels) above a restored
               // window; without a window manager there is none.
               const QJsonArray place = now.value("geometry").toArray();
               const QJsonArray was = before.value("geometry").toArray();
               const QString places = QStringLiteral("the window's place [%1, %2, %3, %4] was [%5, %6, %7, %8]")
                                          .arg(place[0].toInt()).arg(place[1].toInt()).arg(place[2].toInt())
                                          .arg(place[3].toInt()).arg(was[0].toInt()).arg(was[1].toInt())
                                          .arg(was[2].toInt()).arg(was[3].toInt());
               // x, width and height must match exactly; y may be off by up to 20 either way.
               check(place[0] == was[0] && place[2] == was[2] && place[3] == was[3]
                         && qAbs(place[1].toInt() - was[1].toInt()) <= 20,
                     places);
               d.screenshot("restarted");
               DeskItem& folder = existing_item(FOLDER_NAME);
               scroll_into_view(folder.sceneBoundingRect());
               double_click_later(desk_view().viewport(), view_point(card_centre(folder)));
           });
    // Opening a folder replaces the cards on the desk by those inside it, so the picture's card
    // shows that the double click worked.
    d.step("the picture is inside the folder; quit",
           [] { return modal() == nullptr && desk_item(PHOTO_PNG) != nullptr && settled(300); }, [&d] {
               check(desk_items().size() == 1, QStringLiteral("the folder holds %1 cards").arg(desk_items().size()));
               // The first slot of a folder.
               check(existing_item(PHOTO_PNG).pos() == QPointF(40, 40), QStringLiteral("the picture is not in the first slot"));
               scroll_into_view(existing_item(PHOTO_PNG).sceneBoundingRect());
               QTest::qWait(100);
               d.screenshot("inside_folder");
               choose_menu_later(QStringLiteral("ファイル(&F)"), QStringLiteral("QuillFernを終了(&X)"));
           });
}

// Started by QCoreApplication's construction inside app::run: the driver
// begins once the event loop turns.
QString g_session;
FirstSession g_first;

// Runs while the application object is being constructed, too early for windows, so the setup
// itself is queued and the driver is built inside the event loop. The attribute is set right here,
// ahead of the first file dialog.
void begin_session()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QMetaObject::invokeMethod(
        qApp,
        [] {
            g_driver = new Driver(g_session);
            g_driver->setParent(qApp);
            if (g_session == QLatin1String("first")) {
                first_session_steps(*g_driver, g_first);
            } else {
                second_session_steps(*g_driver);
            }
            g_driver->start();
        },
        Qt::QueuedConnection);
}

int run_session(char** argv)
{
    // Set before app::run(), whose application object triggers begin_session(); the code queued
    // there reads it to choose the list of steps.
    g_session = QString::fromLatin1(argv[2]);
    qAddPreRoutine(begin_session);
    // The program sees its own name and no more: "--session first" is meant for the test and would
    // otherwise reach the program's start-up. The array ends in null as argv must.
    char* program_argv[] = {argv[0], nullptr};
    int program_argc = 1;
    const int code = app::run(program_argc, program_argv);
    if (code != 0) {
        std::fprintf(stderr, "the program ended with %d\n", code);
        return code;
    }
    if (!g_driver || !g_driver->completed()) {
        std::fprintf(stderr, "JOURNEY FAILED (session %s): the program ended before step \"%s\"\n", argv[2],
                     g_driver ? g_driver->current_step().toUtf8().constData() : "(none)");
        return 4;
    }
    return 0;
}

// ---- the fixtures and the judge (parent process) ----------------------------------

// One page of Japanese text as another producer (Qt's PDF writer) makes it.
bool write_japanese_pdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch a painter unit is one point, so the text starts 60 points from the left
    // and 300 from the top, in letters of 28 points.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(QPointF(60, 300), JAPANESE_TEXT);
    return painter.end();
}

bool write_png(const QString& path)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#3a7bd5")));
    QPainter painter(&image);
    painter.fillRect(QRect(40, 40, 120, 90), QColor(QStringLiteral("#f2c14e")));
    painter.end();
    return image.save(path);
}

// The code stays -1 when the session did not start, ran out of time or crashed, so a test for 0
// covers these too.
struct Run {
    int code = -1;
    QString output;
};

// Runs this executable as one session of the program under a virtual display.
Run run_session_process(const QString& session)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The child inherits the parent's environment and with it JOURNEY_ARTEFACTS. The platform is
    // set explicitly because main() may have put "offscreen" there for the parent, and the journey
    // needs windows on an X server.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("QUILLFERN_SAFE_MODE");
    process.setProcessEnvironment(env);
    // Started from the folder of the files the journey adds, where the file
    // dialog opens.
    process.setWorkingDirectory(inbox(QString()));
    // -a picks a free display number, so that parallel runs do not collide. The screen's size
    // bounds how much of the desk is visible without scrolling.
    process.start(QStringLiteral("xvfb-run"),
                  {"-a", "-s", "-screen 0 1600x1000x24", QCoreApplication::applicationFilePath(), "--session", session});
    Run result;
    // 300 seconds are longer than the child's watchdog of 240, so a hanging session normally ends
    // itself first and leaves its message and picture; this limit is for a child that cannot do
    // even that.
    if (!process.waitForStarted() || !process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("did not finish: ") + process.errorString() + QString::fromUtf8(process.readAll());
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Pixels that differ between two renderings inside a rectangle (page points
// at 72 dpi, so points are pixels).
int changed_pixels(const QImage& a, const QImage& b, const QRect& rect)
{
    // The rectangle is cut to both pictures, so parts outside are not counted and a rectangle
    // wholly outside gives 0.
    const QRect inside = rect.intersected(a.rect()).intersected(b.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Grey values are compared: two colours of the same brightness count as unchanged.
            if (qGray(a.pixel(x, y)) != qGray(b.pixel(x, y))) {
                ++count;
            }
        }
    }
    return count;
}

// The form's fields with their values, as qpdf reads them.
QStringList form_fields(const QString& path)
{
    QStringList fields;
    const std::optional<QJsonObject> json = pdf_fixtures::qpdf_json(path, {QStringLiteral("acroform")});
    if (!json) {
        // A single marker entry stands for a failed reading. Two failures would compare as equal,
        // which written_pdfs() rules out by asking for at least three fields of the source file.
        return {QStringLiteral("<qpdf failed>")};
    }
    for (const QJsonValue& field : json->value("acroform").toObject().value("fields").toArray()) {
        const QJsonObject f = field.toObject();
        fields << f.value("fullname").toString() + QLatin1Char('=') + f.value("value").toVariant().toString();
    }
    fields.sort();
    return fields;
}

// The point is the upper left corner, not the middle: (120, 200) with 160 x 60 covers x 120 to 279
// and y 200 to 259.
QRect around(const QJsonArray& point, int width, int height)
{
    return QRect(point.at(0).toInt(), point.at(1).toInt(), width, height);
}

} // namespace

// QtTest runs these functions in the order declared. first_session() leaves the snapshots and the
// record in the artefacts folder; the three judging functions read them from there, not from
// members, and second_session() starts the program once more on the home the first left behind.
class TestJourney : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void first_session();
    void written_pdfs_data();
    void written_pdfs();
    void edits_visible_on_paper();
    void taken_back_edits_on_file();
    void second_session();

private:
    // Made in initTestCase() after the tools are found, and kept until the test object goes,
    // because both sessions and the fixtures in the inbox need the same home.
    std::unique_ptr<TempHome> m_home;
    bool m_first_done = false;
};

void TestJourney::initTestCase()
{
    for (const char* tool : {"xvfb-run", "qpdf", "pdftotext", "pdftoppm", "pdfinfo"}) {
        // A skip in initTestCase() skips the whole test, so a machine without one of these tools
        // reports no failure.
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("%1 is missing (scripts/install-deps.sh brings it)").arg(tool)));
        }
    }
    if (pdf_fixtures::foreign_python().isEmpty()) {
        QSKIP("pikepdf is missing (package python3-pikepdf)");
    }
    m_home = std::make_unique<TempHome>();
    const QString build = qEnvironmentVariable("QUILLFERN_BUILD_DIR", QDir::currentPath());
    const QString artefacts = QDir(build).filePath(QStringLiteral("journey"));
    // Old artefacts go first, or a snapshot of an earlier run could be judged in place of one this
    // run did not write.
    QDir(artefacts).removeRecursively();
    QVERIFY(QDir().mkpath(artefacts));
    qputenv("JOURNEY_ARTEFACTS", artefacts.toLocal8Bit());

    QVERIFY(QDir().mkpath(inbox(QString())));
    QVERIFY(pdf_fixtures::write_foreign(inbox(FORM_PDF), QStringLiteral("rich")));
    QVERIFY(write_japanese_pdf(inbox(JAPANESE_PDF)));
    // Tested before it is used: if the fixture's text could not be read back, the later checks on
    // the merged pages would blame the program.
    QCOMPARE(pdf_fixtures::page_texts(inbox(JAPANESE_PDF)).value_or(QStringList()), QStringList{JAPANESE_TEXT});
    pdf_fixtures::write_labelled_pdf(inbox(PLAIN_PDF), QStringLiteral("Plain"), 2);
    QVERIFY(write_png(inbox(PHOTO_PNG)));
}

void TestJourney::first_session()
{
    const Run run = run_session_process(QStringLiteral("first"));
    QVERIFY2(run.code == 0, qPrintable(run.output));
    // Reached only when the session ended with 0, since QVERIFY2 returns from the function on
    // failure.
    m_first_done = true;
}

void TestJourney::written_pdfs_data()
{
    // In a page's entry the parts are separated by "|", and the page must contain each of them in
    // any order: the first page of the headed file needs the Japanese text, the heading and "1".
    // The rotations have one number for each page.
    QTest::addColumn<QString>("snapshot");
    QTest::addColumn<QStringList>("texts");   // what each page's text must contain, page by page
    QTest::addColumn<QList<int>>("rotations");

    const QString jp = JAPANESE_TEXT;
    const QString heading = HEADING_TEXT;
    QTest::newRow("merged: the form PDF, then the dropped Japanese one")
        << SNAP_MERGED << QStringList{"Foreign page 1", "Foreign page 2", "Foreign page 3", jp}
        << QList<int>{0, 0, 0, 0};
    QTest::newRow("page organizer: reversed, the last page turned")
        << SNAP_ORGANIZED << QStringList{jp, "Foreign page 3", "Foreign page 2", "Foreign page 1"}
        << QList<int>{0, 0, 0, 90};
    // The page numbers follow the new order, so "Foreign page 3", now second, carries 2.
    QTest::newRow("headings: the Japanese heading and numbers on every page")
        << SNAP_HEADINGS
        << QStringList{jp + "|" + heading + "|1", "Foreign page 3|" + heading + "|2",
                       "Foreign page 2|" + heading + "|3", "Foreign page 1|" + heading + "|4"}
        << QList<int>{0, 0, 0, 90};
    QTest::newRow("annotations: the text box beside the heading")
        << SNAP_ANNOTATED
        << QStringList{jp + "|" + heading + "|1|" + TEXT_BOX_TEXT, "Foreign page 3|" + heading + "|2",
                       "Foreign page 2|" + heading + "|3", "Foreign page 1|" + heading + "|4"}
        << QList<int>{0, 0, 0, 90};
    // The same texts as in the headed file: restoring has to take the text box away and leave the
    // heading.
    QTest::newRow("restored: the version before the annotations")
        << SNAP_RESTORED
        << QStringList{jp + "|" + heading + "|1", "Foreign page 3|" + heading + "|2",
                       "Foreign page 2|" + heading + "|3", "Foreign page 1|" + heading + "|4"}
        << QList<int>{0, 0, 0, 90};
}

void TestJourney::written_pdfs()
{
    QFETCH(QString, snapshot);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, rotations);
    const QString path = artefact(snapshot);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path + " was not written (see first_session)"));
    QString report;
    QVERIFY2(pdf_fixtures::qpdf_check(path, &report), qPrintable(report));
    const QStringList pages = pdf_fixtures::page_texts(path).value_or(QStringList());
    QCOMPARE(pages.size(), texts.size());
    for (int i = 0; i < pages.size(); ++i) {
        for (const QString& part : texts[i].split('|')) {
            QVERIFY2(pages[i].contains(part),
                     qPrintable(QStringLiteral("page %1 lacks \"%2\": %3").arg(i + 1).arg(part, pages[i])));
        }
    }
    QCOMPARE(pdf_fixtures::page_rotations(path).value_or(QList<int>()), rotations);
    // The form of the first PDF lives on through every step.
    const QStringList fields = form_fields(inbox(FORM_PDF));
    QVERIFY(fields.size() >= 3);
    QCOMPARE(form_fields(path), fields);
    for (int i = 0; i < pages.size(); ++i) {
        // A page that poppler cannot draw gives a null picture, even where qpdf finds the file's
        // structure in order.
        QVERIFY2(!pdf_fixtures::poppler_render(path, i).isNull(), qPrintable(QStringLiteral("page %1").arg(i + 1)));
    }
}

// What a reader sees: the heading and page number appear on paper, and the
// text box, the rectangle and the date stamp where they were placed.
void TestJourney::edits_visible_on_paper()
{
    const QJsonObject places = read_json(artefact(QStringLiteral("first_session.json"))).value("annotations").toObject();
    QVERIFY2(!places.isEmpty(), "the first session left no record of its annotations");
    // Index 0 is the Japanese page, brought to the front by the organizer; heading, number and
    // annotations are judged on it by comparing one stage with the stage before.
    const QImage organized = pdf_fixtures::poppler_render(artefact(SNAP_ORGANIZED), 0);
    const QImage headed = pdf_fixtures::poppler_render(artefact(SNAP_HEADINGS), 0);
    const QImage annotated = pdf_fixtures::poppler_render(artefact(SNAP_ANNOTATED), 0);
    QVERIFY(!organized.isNull() && !headed.isNull() && !annotated.isNull());
    QCOMPARE(headed.size(), organized.size());
    QCOMPARE(annotated.size(), organized.size());
    headed.save(artefact(QStringLiteral("render_3_headings_page1.png")));
    annotated.save(artefact(QStringLiteral("render_4_annotated_page1.png")));

    const int width = organized.width();
    const int height = organized.height();
    QVERIFY2(changed_pixels(organized, headed, QRect(0, 0, width, 80)) > 50, "no heading at the top of the page");
    QVERIFY2(changed_pixels(organized, headed, QRect(0, height - 80, width, 80)) > 5,
             "no page number at the bottom of the page");
    // Between the two margins the page must be untouched. On a page 842 pixels high this covers
    // the rows from 120 to 721, which is 842 - 240 = 602 rows; the heading and the number are
    // looked for in the outer 80 rows.
    QCOMPARE(changed_pixels(organized, headed, QRect(0, 120, width, height - 240)), 0);

    const QJsonArray rect = places.value("rect").toArray();
    // The recorded numbers are two opposite corners, not a corner and a size: (120, 330) and (320,
    // 430).
    const QRect drawn = QRect(QPoint(rect.at(0).toInt(), rect.at(1).toInt()), QPoint(rect.at(2).toInt(), rect.at(3).toInt()));
    // The rectangle's area is widened by 4 on each side, so that its outline counts in full though
    // a line lies astride its edge. Each mark has its own least number of changed pixels.
    const struct {
        const char* what;
        QRect where;
        int at_least;
    } marks[] = {
        {"text box", around(places.value("text").toArray(), 160, 60), 50},
        {"rectangle", drawn.adjusted(-4, -4, 4, 4), 200},
        {"date stamp", around(places.value("date_stamp").toArray(), 60, 60), 150},
    };
    for (const auto& mark : marks) {
        const int changed = changed_pixels(headed, annotated, mark.where);
        QVERIFY2(changed >= mark.at_least, qPrintable(QStringLiteral("%1: %2 pixels changed").arg(mark.what).arg(changed)));
    }
    // The stamp's texts are real text: its top and bottom lines and today's date.
    const QString first_page = pdf_fixtures::page_texts(artefact(SNAP_ANNOTATED)).value_or(QStringList()).value(0);
    for (const QString& stamp_text : {QStringLiteral("承認"), QDate::currentDate().toString(QStringLiteral("yy.M.d")),
                                      QStringLiteral("担当者")}) {
        QVERIFY2(first_page.contains(stamp_text), qPrintable(stamp_text + QStringLiteral(" not in: ") + first_page));
    }
    // Nothing else on the page changed.
    QCOMPARE(changed_pixels(headed, annotated, QRect(0, 600, width, 150)), 0);
}

// The move undone in the annotation editor left the rectangle where it was
// drawn, and the restored file is the version kept before the annotations.
void TestJourney::taken_back_edits_on_file()
{
    const QJsonObject places = read_json(artefact(QStringLiteral("first_session.json"))).value("annotations").toObject();
    const QJsonArray placed = places.value("rect_placed").toArray();
    const QJsonArray moved = places.value("rect_moved").toArray();
    QVERIFY2(placed.size() == 4 && moved.size() == 4, "the first session left no record of the rectangle");
    // The rectangles on the first page, where the journey drew one.
    const auto rectangles_in = [](const QString& path) {
        // The loaded models are in the editor's scene units; the division by SCALE turns them into
        // the page points of the record.
        std::vector<QRectF> found;
        for (const AnnotationModel& record : annotation_model::load_models_from_pdf(PdfDocument::open(path))) {
            if (record.kind == QStringLiteral("rect") && record.page == 0) {
                const double scale = AnnotationEditorDialog::SCALE;
                found.emplace_back(record.rect.x() / scale, record.rect.y() / scale, record.rect.width() / scale,
                                   record.rect.height() / scale);
            }
        }
        return found;
    };
    const std::vector<QRectF> saved = rectangles_in(artefact(SNAP_ANNOTATED));
    // QCOMPARE leaves the function here when the count is wrong, so saved[0] below exists.
    QCOMPARE(saved.size(), size_t(1));
    // Position and size must each agree within 1 point. The move was about 60 by 40 points, so a
    // rectangle near the one place is not near the other.
    const auto near = [](const QRectF& rect, const QJsonArray& place) {
        return qAbs(rect.x() - place.at(0).toDouble()) < 1 && qAbs(rect.y() - place.at(1).toDouble()) < 1
            && qAbs(rect.width() - place.at(2).toDouble()) < 1 && qAbs(rect.height() - place.at(3).toDouble()) < 1;
    };
    const QString read = QStringLiteral("%1, %2, %3 x %4")
                             .arg(saved[0].x()).arg(saved[0].y()).arg(saved[0].width()).arg(saved[0].height());
    QVERIFY2(near(saved[0], placed), qPrintable(QStringLiteral("the rectangle reads back at ") + read));
    QVERIFY(!near(saved[0], moved));

    const QByteArray restored = digest_of(artefact(SNAP_RESTORED));
    QVERIFY2(!restored.isEmpty(), "the restored PDF was not kept (see first_session)");
    // The restored file must match the headed snapshot byte for byte, not just in looks. The
    // digest is known not to be empty, so two unreadable files cannot pass as equal.
    QCOMPARE(restored, digest_of(artefact(SNAP_HEADINGS)));
    QVERIFY(rectangles_in(artefact(SNAP_RESTORED)).empty());
}

void TestJourney::second_session()
{
    // Without a finished first session there may be no record to compare with, and a second
    // failure would add nothing.
    if (!m_first_done) {
        QSKIP("the first session did not finish");
    }
    const Run run = run_session_process(QStringLiteral("second"));
    QVERIFY2(run.code == 0, qPrintable(run.output));
}

int main(int argc, char** argv)
{
    // Decided before any application object exists, because app::run() makes its own in the child.
    if (argc >= 3 && qstrcmp(argv[1], "--session") == 0) {
        return run_session(argv);
    }
    // The parent shows no window, so it needs no display; a platform given by the caller is
    // respected.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Writing the Japanese fixture draws text with a font, which needs a QGuiApplication rather
    // than a QCoreApplication.
    QGuiApplication application(argc, argv);
    TestJourney test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_journey.moc"
