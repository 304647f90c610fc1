// Start-up: the report of a failed start, the window run, and the program
// itself started as a process.
#include "app/app.cpp" // the start-up unit is part of the program, not of a library

#include "core/database.h"
#include "core/single_instance.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <ctime>

namespace {

const QString LOG_NAME = QStringLiteral("startup_error.log");

// Sets TZ for the lifetime of the object.
class ScopedTimeZone {
public:
    // Remembers whether TZ was set as well as its value, because an unset variable and an empty
    // one both read as an empty array.
    explicit ScopedTimeZone(const QByteArray& zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library takes up a changed TZ for certain only after this call; the destructor
        // needs it for the same reason.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had) {
            qputenv("TZ", m_old);
        } else {
            // A variable that was not there before is removed again, since an empty TZ is not the
            // same as none.
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

QByteArray read_file(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing log fails the line count in
    // verify_log_layout.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The log's three parts: time stamp line, empty line, details.
void verify_log_layout(const QString& path, const QString& details)
{
    // A failed check returns from this helper only: the running test is marked as failed, but its
    // caller goes on with the next line.
    const QString text = QString::fromUtf8(read_file(path));
    const QStringList lines = text.split('\n');
    // Guards the access to the first two lines below.
    QVERIFY2(lines.size() >= 3, qPrintable(text));
    // The fraction is either missing or exactly six digits long.
    static const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?$)");
    QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY(!lines[0].endsWith(".000000"));
    QCOMPARE(lines[1], QString());
    // Everything from the third line on is taken as one piece, so details of several lines are
    // compared whole. The log ends with one line feed more than the details.
    QCOMPARE(text.section('\n', 2), details + '\n');
}


QString expected_box_text(const QString& log_path)
{
    // The path appears in the box with the separators of the platform.
    return QStringLiteral("起動中にエラーが発生しました。\n\n詳細は次のファイルに保存しました。\n%1\n\nrun_safe.batも試してください。")
        .arg(QDir::toNativeSeparators(log_path));
}

// A type from an unnamed namespace, to show how the report writes the name of a class that is not
// a standard one.
class CustomFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString program_path()
{
    // The program is expected in the same folder as this test's executable.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillfern"));
}

} // namespace

class TestApp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void timestamp_data();
    void timestamp();
    void log_replaces_the_previous_report();
    void diagnostic_text_data();
    void diagnostic_text();

    void failed_window_is_reported_data();
    void failed_window_is_reported();
    void failure_in_event_loop_is_reported();
    void window_shown_normal_raised_and_active();
    void toolkit_texts_are_japanese();
    void corrupt_catalogue_is_reported_and_left_alone();

    void program_first_start();
    void program_failing_before_the_window();

    void start_files_data();
    void start_files();
    void first_that_does_not_answer_is_reported();
    void handed_files_bring_the_window_back_data();
    void handed_files_bring_the_window_back();
    void later_start_hands_its_files_to_the_running_program();

private:
    // Shared by the tests that do not make a TempHome of their own. They find what earlier ones
    // left in the data folder, so a test that depends on a clean state must clear it first.
    TempHome m_home;
};

void TestApp::initTestCase()
{
    // Sends the user's settings into the temporary home. It has to happen before the first
    // QSettings object is made, as objects that already exist keep their path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.file(".config"));
}

void TestApp::timestamp_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("microseconds");
    QTest::addColumn<QString>("text");
    // 1,700,000,000 seconds after the start of 1970, counted in microseconds: 22:13:20 UTC on 14
    // November 2023.
    const qint64 second = 1'700'000'000LL * 1'000'000;
    QTest::newRow("whole second: no fraction") << QByteArray("UTC0") << second << "2023-11-14T22:13:20";
    QTest::newRow("one microsecond") << QByteArray("UTC0") << second + 1 << "2023-11-14T22:13:20.000001";
    QTest::newRow("half second") << QByteArray("UTC0") << second + 500'000 << "2023-11-14T22:13:20.500000";
    QTest::newRow("last microsecond") << QByteArray("UTC0") << second + 999'999 << "2023-11-14T22:13:20.999999";
    // In a TZ value the sign is what must be added to local time to get UTC, so JST-9 is nine
    // hours ahead: 22:13:20 becomes 07:13:20 on the next day. EST5 below is five hours behind.
    QTest::newRow("local time east of UTC") << QByteArray("JST-9") << second + 42 << "2023-11-15T07:13:20.000042";
    QTest::newRow("local time west of UTC") << QByteArray("EST5") << second << "2023-11-14T17:13:20";
    // One microsecond before 1970 must round down to second -1 with the fraction 999999; division
    // that cuts towards zero would give second 0.
    QTest::newRow("before 1970") << QByteArray("UTC0") << qint64(-1) << "1969-12-31T23:59:59.999999";
}

void TestApp::timestamp()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, microseconds);
    QFETCH(QString, text);
    // Restored when the function returns, also after a failed comparison, so the next row starts
    // from the old zone.
    ScopedTimeZone time_zone(zone);
    QCOMPARE(app::_log_timestamp(microseconds), text);
}

void TestApp::log_replaces_the_previous_report()
{
    // Without the folder, the first write has to create it as well as the file.
    QDir(config::DATA_DIR()).removeRecursively();
    const QString first = app::_write_startup_log("first failure\nwith two lines");
    QCOMPARE(first, QDir(config::DATA_DIR()).filePath(LOG_NAME));
    QVERIFY(QFileInfo(first).isFile());
    verify_log_layout(first, "first failure\nwith two lines");

    const QString second = app::_write_startup_log("second");
    QCOMPARE(second, first);
    verify_log_layout(second, "second");
    // The second report takes the place of the first and is not appended to it.
    QVERIFY(!read_file(second).contains("first"));
    // Nothing else is left beside it (no temporary file).
    QCOMPARE(QDir(config::DATA_DIR()).entryList(QDir::Files | QDir::Hidden), QStringList({LOG_NAME}));
}

void TestApp::diagnostic_text_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::newRow("standard exception") << 0 << "Failure while creating the main window\nstd::runtime_error: broken";
    // The class name is expected in readable form with its namespace, not as the compiler's
    // mangled name.
    QTest::newRow("own exception type")
        << 1 << "Failure while creating the main window\n(anonymous namespace)::CustomFailure: custom";
    // The outer exception comes first, then the one nested in it on a line of its own.
    QTest::newRow("nested causes")
        << 2
        << "Failure while creating the main window\nstd::runtime_error: outer\ncaused by std::logic_error: inner";
    // A thrown int carries no message, so only its type can be named.
    QTest::newRow("not an exception class") << 3 << "Failure while creating the main window\nexception of type int";
}

void TestApp::diagnostic_text()
{
    QFETCH(int, which);
    QFETCH(QString, text);
    std::exception_ptr failure;
    // The failures are really thrown and caught, because an exception_ptr with its nested cause is
    // taken from the exception being handled.
    try {
        switch (which) {
        case 0:
            throw std::runtime_error("broken");
        case 1:
            throw CustomFailure("custom");
        case 2:
            try {
                throw std::logic_error("inner");
            } catch (...) {
                // Has to run inside the handler: throw_with_nested attaches the exception that is
                // being handled at that moment, here the logic_error.
                std::throw_with_nested(std::runtime_error("outer"));
            }
        default:
            throw 42;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    QCOMPARE(app::_diagnostic_text(failure, "creating the main window"), text);
}

void TestApp::failed_window_is_reported_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("details");
    QTest::newRow("catalogue error") << 0 << "Failure while creating the main window\nDatabaseError: not a catalogue";
    // Only the type of a thrown string literal is reported; its text "raw" does not appear.
    QTest::newRow("unknown exception") << 1 << "Failure while creating the main window\nexception of type char const*";
}

void TestApp::failed_window_is_reported()
{
    QFETCH(int, which);
    QFETCH(QString, details);
    // Removes the log of an earlier test or row, so the one checked below must come from this run.
    QFile::remove(QDir(config::DATA_DIR()).filePath(LOG_NAME));
    RecordingMessageBoxes boxes;
    // The return type is written out because the function only throws and nothing could be deduced
    // from it.
    const int status = app::_run_main_window([which]() -> std::unique_ptr<QWidget> {
        if (which == 0) {
            throw DatabaseError("not a catalogue");
        }
        throw "raw";
    });
    QCOMPARE(status, 1);
    const QString log_path = QDir(config::DATA_DIR()).filePath(LOG_NAME);
    verify_log_layout(log_path, details);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    // The window was never made, so the box has no parent.
    QCOMPARE(boxes.shown[0].parent, nullptr);
    QCOMPARE(boxes.shown[0].title, QString("QuillFern 起動エラー"));
    QCOMPARE(boxes.shown[0].text, expected_box_text(log_path));
}

void TestApp::failure_in_event_loop_is_reported()
{
    RecordingMessageBoxes boxes;
    // Becomes null by itself when the window is destroyed, which makes the check after the run
    // possible.
    QPointer<QWidget> made;
    const int status = app::_run_main_window([&made] {
        auto window = std::make_unique<QWidget>();
        made = window.get();
        // Fires only once the event loop runs, so the exception leaves the loop and not the
        // function that makes the window. The window is the timer's context: if it were destroyed
        // first, the timer would not fire.
        QTimer::singleShot(20, window.get(), [] { throw std::runtime_error("lost in the loop"); });
        return window;
    });
    QCOMPARE(status, 1);
    QVERIFY(!made); // the window is gone before the report is shown
    verify_log_layout(QDir(config::DATA_DIR()).filePath(LOG_NAME),
                      "Failure while running the event loop\nstd::runtime_error: lost in the loop");
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].title, QString("QuillFern 起動エラー"));
}

void TestApp::toolkit_texts_are_japanese()
{
    // The standard buttons of questions and input dialogs speak the program's language.
    QTranslator* translator = app::_install_toolkit_translation();
    QVERIFY2(translator, "qtbase_ja.qm not found (package qt6-translations-l10n)");
    QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString("キャンセル"));
    // Only the beginning is compared, leaving room for a shortcut letter after the word.
    QVERIFY(buttons.button(QDialogButtonBox::Yes)->text().startsWith("はい"));
    QVERIFY(buttons.button(QDialogButtonBox::No)->text().startsWith("いいえ"));
    // Taken out again so the other tests run without the translation; the translator belongs to
    // the caller, who deletes it.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

void TestApp::window_shown_normal_raised_and_active()
{
    // Another window holds the focus when the main window comes up.
    QWidget other;
    other.show();
    other.activateWindow();
    // The other window must really be active first, or the check for the active window at the end
    // would prove little.
    QVERIFY(QTest::qWaitForWindowActive(&other));

    RecordingMessageBoxes boxes;
    QString title;
    bool visible = false;
    // The starting values of all four variables are ones the checks below reject, so the test also
    // fails if the timer never runs.
    Qt::WindowStates state = Qt::WindowMaximized;
    bool active = false;
    const int status = app::_run_main_window([&] {
        auto window = std::make_unique<MainWindowV08>();
        window->setWindowState(Qt::WindowMaximized); // showNormal must undo this
        QWidget* shown = window.get();
        // Read from inside the event loop, 200 ms after the window is made, because
        // _run_main_window owns the window and it cannot be asked afterwards.
        QTimer::singleShot(200, shown, [&, shown] {
            title = shown->windowTitle();
            visible = shown->isVisible();
            state = shown->windowState();
            active = QApplication::activeWindow() == shown;
            // An exit code that is neither success nor the 1 of a failed start, to show that the
            // loop's own result is passed on.
            QCoreApplication::exit(7);
        });
        return window;
    });
    QCOMPARE(status, 7);
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(title, QString("QuillFern Core 0.10.1"));
    QVERIFY(visible);
    // Only these three flags are looked at, as an active window may also carry Qt::WindowActive.
    QCOMPARE(state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen), Qt::WindowStates());
    QVERIFY(active);

    // Making the main window also made the catalogue with its one desk.
    Database db(config::DB_PATH());
    const QList<DeskRow> desks = db.list_desks();
    QCOMPARE(desks.size(), 1);
    QCOMPARE(desks[0].name, QString("メインデスク"));
}

void TestApp::corrupt_catalogue_is_reported_and_left_alone()
{
    // A home of its own keeps the ruined catalogue away from the tests that share m_home.
    TempHome home;
    QVERIFY(QDir().mkpath(config::DATA_DIR()));
    QByteArray garbage(8192, '\0');
    // The fixed seed gives the same 8192 bytes in every run, so a failure can be repeated.
    QRandomGenerator generator(20240501);
    for (char& byte : garbage) {
        byte = char(generator.bounded(256));
    }
    {
        // The block closes the file, so all bytes are written before the window opens the
        // catalogue.
        QFile file(config::DB_PATH());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }

    RecordingMessageBoxes boxes;
    const int status = app::_run_main_window([] { return std::make_unique<MainWindowV08>(); });
    QCOMPARE(status, 1);
    // The file must stay as it was, byte for byte: a start that cannot read the catalogue may not
    // replace it with a new one.
    QCOMPARE(read_file(config::DB_PATH()), garbage);
    const QString log_path = QDir(config::DATA_DIR()).filePath(LOG_NAME);
    const QString log = QString::fromUtf8(read_file(log_path));
    // The wording after "DatabaseError: " is left open; only the stage and the type are fixed.
    QVERIFY2(log.contains("Failure while creating the main window\nDatabaseError: "), qPrintable(log));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, expected_box_text(log_path));
    // Nothing but the catalogue and the log in the data folder (no journal left behind).
    QCOMPARE(QDir(config::DATA_DIR()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"quillfern.db", LOG_NAME}));
}

void TestApp::program_first_start()
{
    TempHome home;
    QProcess program;
    // Copied after the TempHome is made, so whatever it has set in the environment reaches the
    // program too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A value set in the shell that runs the tests must not change how the program starts.
    env.remove("QUILLFERN_SAFE_MODE");
    program.setProcessEnvironment(env);
    program.start(program_path(), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    // Running, with the catalogue made, a few seconds after the start.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(config::DB_PATH()), 15000);
    // The catalogue appears while the start is still going on. The wait leaves time for a later
    // failure, which would show as a process that has ended.
    QTest::qWait(2000);
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    QVERIFY(program.waitForFinished());

    QVERIFY(QFileInfo(config::THUMBNAIL_DIR()).isDir());
    // No log means that no failure was reported on the way.
    QVERIFY(!QFileInfo::exists(QDir(config::DATA_DIR()).filePath(LOG_NAME)));
    Database db(config::DB_PATH());
    const QList<DeskRow> desks = db.list_desks();
    QCOMPARE(desks.size(), 1);
    QCOMPARE(desks[0].id, 1);
    QCOMPARE(desks[0].name, QString("メインデスク"));
    QCOMPARE(desks[0].background, QString("beige"));
}

void TestApp::program_failing_before_the_window()
{
    // A file where the thumbnail folder belongs: the folders cannot be made, no window can show.
    TempHome home;
    QVERIFY(QDir().mkpath(config::DATA_DIR()));
    {
        // An empty file is enough, since a folder cannot be made where a file of that name exists.
        // The block closes it before the program starts.
        QFile blocker(config::THUMBNAIL_DIR());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(program_path(), {});
    // The program has to end by itself here, whereas a successful start keeps running.
    QVERIFY(program.waitForFinished(15000));
    // Tells an orderly end with status 1 from a crash, for which the exit code means nothing.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);

    const QString log_path = QDir(config::DATA_DIR()).filePath(LOG_NAME);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    // Without a window the failure is also told on standard output: a heading, the path of the
    // log, then the details.
    QVERIFY2(out.startsWith("QuillFern could not start.\nError log: " + log_path + "\n"), qPrintable(out));
    QVERIFY2(out.contains("cannot create the folder " + config::THUMBNAIL_DIR()), qPrintable(out));
    const QString log = QString::fromUtf8(read_file(log_path));
    // The details printed are the same as in the log, where they begin after the time stamp and
    // the empty line.
    QVERIFY(out.endsWith(log.section('\n', 2)));
    // The folders come first, so the start stopped before any catalogue was made.
    QVERIFY(!QFileInfo::exists(config::DB_PATH()));
}

void TestApp::start_files_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    const QString here = QDir::currentPath();
    // The first argument is the program's own name and is left out of the result.
    QTest::newRow("none") << QStringList{"quillfern"} << QStringList();
    // Relative names are resolved against the current folder and "sub/.." is dropped. None of
    // these files has to exist, so the paths are worked out from the text alone.
    QTest::newRow("absolute and relative")
        << QStringList{"quillfern", "/data/a.pdf", "b.png", "sub/../c.pdf"}
        << QStringList{"/data/a.pdf", here + "/b.png", here + "/c.pdf"};
    QTest::newRow("names with spaces and Japanese")
        << QStringList{"quillfern", "請求書 2024.pdf"} << QStringList{here + "/請求書 2024.pdf"};
}

void TestApp::start_files()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QCOMPARE(app::_start_files(arguments), expected);
}

void TestApp::first_that_does_not_answer_is_reported()
{
    // The first holds the lock and listens, but its thread is busy here.
    TempHome home;
    // The key is made from the user and the catalogue's path, so the temporary home gives this
    // test a key of its own. Both instances must use the same one to meet.
    const QString key = SingleInstance::key_for(SingleInstance::current_user(), config::DB_PATH());
    SingleInstance first(key);
    QVERIFY(first.claim());
    SingleInstance later(key);
    // The lock is held already, even though the holder is in the same process.
    QVERIFY(!later.claim());

    RecordingMessageBoxes boxes;
    // The call waits in the thread that the first instance would need to answer, so no answer can
    // come. The value returned is the exit status for the later start.
    QCOMPARE(app::_hand_over_to_first(later, {QStringLiteral("/a.pdf")}), std::optional<int>(1));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].title, QStringLiteral("QuillFern 起動エラー"));
    QVERIFY2(boxes.shown[0].text.startsWith(QStringLiteral("QuillFernはすでに起動していますが、応答がありません。")),
             qPrintable(boxes.shown[0].text));
    // The catalogue was never opened.
    QVERIFY(!QFileInfo::exists(config::DB_PATH()));
}

void TestApp::handed_files_bring_the_window_back_data()
{
    QTest::addColumn<Qt::WindowStates>("before");
    QTest::addColumn<Qt::WindowStates>("after");
    QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized) << Qt::WindowStates(Qt::WindowNoState);
    // Being maximised must outlast being minimised: only the minimised flag may be removed.
    QTest::newRow("maximised, then minimised") << (Qt::WindowMaximized | Qt::WindowMinimized)
                                               << Qt::WindowStates(Qt::WindowMaximized);
    // A window that is not minimised must keep its state; simply showing it as normal would undo
    // the maximising.
    QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized) << Qt::WindowStates(Qt::WindowMaximized);
    QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState) << Qt::WindowStates(Qt::WindowNoState);
}

void TestApp::handed_files_bring_the_window_back()
{
    QFETCH(Qt::WindowStates, before);
    QFETCH(Qt::WindowStates, after);
    TempHome home;
    RecordingMessageBoxes boxes;
    MainWindowV08 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setWindowState(before);
    // Lets the change of state take effect before the window is brought back.
    QCoreApplication::processEvents();

    window.bring_to_front();
    QCoreApplication::processEvents();
    QVERIFY(window.isVisible());
    // Whether the window is active depends on the focus, so that flag is masked out before
    // comparing.
    QCOMPARE(window.windowState() & ~Qt::WindowActive, after);
    QCOMPARE(boxes.shown.size(), 0);
}

void TestApp::later_start_hands_its_files_to_the_running_program()
{
    TempHome home;
    const QString docs = home.file(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(docs));
    // Both files get the same PDF contents, so only the name can decide which one is taken.
    for (const char* name : {"given.pdf", "notes.txt"}) {
        QFile file(QDir(docs).filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n%%EOF\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QUILLFERN_SAFE_MODE");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program_path(), {});
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(config::DB_PATH()), 15000);
    // The catalogue file exists before the start is over; the extra second lets the program get
    // ready to receive files.
    QTest::qWait(1000);

    // A later start, from the documents folder, with a relative path and a
    // file of a type that is not taken.
    QProcess later;
    later.setProcessEnvironment(env);
    // The running program has another working folder, so "given.pdf" is found only if the later
    // start makes the path absolute before handing it over.
    later.setWorkingDirectory(docs);
    later.start(program_path(), {QStringLiteral("given.pdf"), QStringLiteral("notes.txt")});
    QVERIFY(later.waitForFinished(15000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    // Handing the files over counts as success, and the second process ends without staying open.
    QCOMPARE(later.exitCode(), 0);

    // The running program took the file onto its desk, and runs on.
    const QString given = QDir(docs).filePath(QStringLiteral("given.pdf"));
    QStringList paths;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The condition is evaluated again and again until it holds or 15 seconds have passed,
            // so the list is emptied and the catalogue opened anew each time.
            paths.clear();
            for (const ItemRow& row : Database(config::DB_PATH()).list_items(1, std::nullopt))
                paths << row.file_path;
            // Desk 1 is the one made at the first start. Exactly one path must be there: the PDF
            // under its absolute name, without notes.txt.
            return paths == QStringList{given};
        }(),
        15000);
    QCOMPARE(first.state(), QProcess::Running);
    // The program would run on until its window is closed, so it is ended here before the
    // temporary home goes away.
    first.kill();
    QVERIFY(first.waitForFinished());
}

QTEST_MAIN(TestApp)
#include "test_app.moc"
