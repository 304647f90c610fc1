// The installed program: `cmake --install` into a folder, the desktop entry and
// icons it brings, the installed program starting, and the Debian package.
#include "core/config.h"
#include "core/database.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString build_dir() { return qEnvironmentVariable("QUILLFERN_BUILD_DIR"); }
QString cmake_program() { return qEnvironmentVariable("QUILLFERN_CMAKE", QStringLiteral("cmake")); }

// The code stays -1 when a program cannot be started, runs out of time or crashes, so a test for 0
// covers these cases too.
struct Run {
    int code = -1;
    QString output;
};

// Runs a program to its end and waits for it. Both output channels land in one text, so a failing
// tool's error messages appear in the test's report.
Run run(const QString& program, const QStringList& arguments, int timeout_ms = 300000,
        const QString& working_dir = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!working_dir.isEmpty()) {
        process.setWorkingDirectory(working_dir);
    }
    process.start(program, arguments);
    Run result;
    // After a failed start or a time-out the process is killed and waited for before its object
    // goes; the output is then Qt's error text, not the program's own.
    if (!process.waitForStarted() || !process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        result.output = process.errorString();
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Starts `program` with a fresh home on the offscreen platform and checks that
// it is still running with its catalogue made a few seconds later.
void check_starts(const QString& program)
{
    TempHome home;
    QProcess process;
    // The environment is copied after the home is made, so that whatever TempHome puts into it
    // reaches the program; config::DB_PATH() is then asked in this process for the same home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A value set in the caller's shell would otherwise reach the started program.
    env.remove("QUILLFERN_SAFE_MODE");
    process.setProcessEnvironment(env);
    process.start(program, {});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(config::DB_PATH()), 15000);
    // The catalogue may appear shortly before a start-up failure ends the program, so its state is
    // read only after another 1.5 seconds.
    QTest::qWait(1500);
    QCOMPARE(process.state(), QProcess::Running);
    // The program is stopped before its database is opened here, so that the two do not use the
    // file at the same time.
    process.kill();
    process.waitForFinished();
    QVERIFY(!QFileInfo::exists(QDir(config::DATA_DIR()).filePath("startup_error.log")));
    Database db(config::DB_PATH());
    QCOMPARE(db.list_desks().size(), 1);
}

} // namespace

// initTestCase() installs once into m_prefix, and the functions on the installed files read that
// tree. When it fails, QtTest runs none of the others. debian_package() works from the build
// folder instead.
class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installed_files_data();
    void installed_files();
    void desktop_entry_is_valid();
    void installed_program_starts_data();
    void installed_program_starts();
    void debian_package();

private:
    QString installed(const QString& relative) const { return m_prefix.filePath(QStringLiteral("usr/") + relative); }
    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QVERIFY2(!build_dir().isEmpty(), "QUILLFERN_BUILD_DIR is not set");
    const Run install =
        run(cmake_program(), {"--install", build_dir(), "--prefix", m_prefix.filePath("usr")});
    QVERIFY2(install.code == 0, qPrintable(install.output));
}

void TestInstall::installed_files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("icon_size"); // 0: not a PNG icon

    QTest::newRow("program") << "lib/quillfern/quillfern" << true << 0;
    QTest::newRow("safe mode starter") << "lib/quillfern/run_safe.sh" << true << 0;
    QTest::newRow("multi-page mark") << "lib/quillfern/assets/multipage_clip.png" << false << 0;
    QTest::newRow("window icon") << "lib/quillfern/assets/quillfern.png" << false << 256;
    QTest::newRow("desktop entry") << "share/applications/quillfern.desktop" << false << 0;
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/quillfern.svg" << false << 0;
    QTest::newRow("icon 48") << "share/icons/hicolor/48x48/apps/quillfern.png" << false << 48;
    QTest::newRow("icon 128") << "share/icons/hicolor/128x128/apps/quillfern.png" << false << 128;
    QTest::newRow("icon 256") << "share/icons/hicolor/256x256/apps/quillfern.png" << false << 256;
}

void TestInstall::installed_files()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    QFETCH(int, icon_size);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    // Compared both ways: a data file with the executable bit set fails as well as a program
    // without it.
    QCOMPARE(info.isExecutable(), executable);
    if (icon_size > 0) {
        // An unreadable picture has the size 0 x 0 and fails the comparison; the row "icon 48"
        // asks for 48 x 48.
        const QImage icon(info.filePath());
        QCOMPARE(icon.size(), QSize(icon_size, icon_size));
        QVERIFY(icon.hasAlphaChannel());
    }
}

void TestInstall::desktop_entry_is_valid()
{
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        QSKIP("desktop-file-validate is missing (package desktop-file-utils)");
    }
    const QString entry = installed("share/applications/quillfern.desktop");
    const Run check = run("desktop-file-validate", {entry});
    // The validator can print warnings and still end with 0, so its output must be empty as well.
    QCOMPARE(check.code, 0);
    QVERIFY2(check.output.trimmed().isEmpty(), qPrintable(check.output));

    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Entries that end in a newline pin the whole value; the ones that end in "=" ask only for the
    // key.
    for (const char* line : {"Exec=quillfern\n", "Icon=quillfern\n", "Name=QuillFern Core\n", "Name[ja]=",
                             "Comment=", "Comment[ja]="}) {
        QVERIFY2(text.contains(QString::fromUtf8(line)), line);
    }
}

void TestInstall::installed_program_starts_data()
{
    QTest::addColumn<QString>("program");
    // The link on PATH: the program still finds its assets beside its real file.
    QTest::newRow("link in bin") << "bin/quillfern";
    QTest::newRow("safe mode starter") << "lib/quillfern/run_safe.sh";
}

void TestInstall::installed_program_starts()
{
    QFETCH(QString, program);
    const QFileInfo link(installed("bin/quillfern"));
    QVERIFY(link.isSymLink());
    // Both paths are resolved fully before they are compared, because the temporary folder may
    // itself be reached through a link.
    QCOMPARE(link.canonicalFilePath(), QFileInfo(installed("lib/quillfern/quillfern")).canonicalFilePath());
    check_starts(installed(program));
}

void TestInstall::debian_package()
{
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("%1 is missing").arg(QString::fromLatin1(tool))));
        }
    }
    QTemporaryDir out;
    QVERIFY(out.isValid());
    // The cpack beside the cmake in use is preferred, so that both come from one installation. A
    // bare "cmake" names no folder of its own, so the search then usually ends at the cpack on
    // PATH.
    const QString cpack = QFileInfo(cmake_program()).dir().filePath("cpack");
    const Run pack = run(QFileInfo::exists(cpack) ? cpack : QStringLiteral("cpack"),
                         {"-G", "DEB", "-B", out.path()}, 600000, build_dir());
    QVERIFY2(pack.code == 0, qPrintable(pack.output));
    const QStringList debs = QDir(out.path()).entryList({"quillfern_*.deb"}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = QDir(out.path()).filePath(debs[0]);

    const Run depends = run("dpkg-deb", {"-f", deb, "Depends"});
    QCOMPARE(depends.code, 0);
    // Every library the program links comes from a package the package
    // depends on; so do the platform plugin, the toolkit's Japanese texts and
    // the fonts loaded at run time.
    QStringList expected{"qt6-qpa-plugins", "qt6-translations-l10n", "fonts-noto-cjk", "fonts-symbola"};
    // The program's own NEEDED entries (not their dependencies), found where
    // the loader finds them.
    const QString program = QDir(build_dir()).filePath("bin/quillfern");
    const Run dynamic = run("readelf", {"-d", program});
    const Run loader = run("ldd", {program});
    QCOMPARE(dynamic.code, 0);
    QCOMPARE(loader.code, 0);
    // Captures the name in brackets: "(NEEDED) Shared library: [libsqlite3.so.0]" gives
    // libsqlite3.so.0.
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    QMap<QString, QString> found;
    for (const QString& line : loader.output.split('\n')) {
        // A line "libsqlite3.so.0 => /lib/libsqlite3.so.0 (0x...)" splits into the name, the arrow
        // and the path.
        const QStringList parts = line.trimmed().split(' ');
        if (parts.size() >= 3 && parts[1] == "=>") {
            found.insert(parts[0], parts[2]);
        } else if (!parts.isEmpty() && parts[0].startsWith(QLatin1Char('/'))) {
            // The loader itself, named by its path (a NEEDED entry of code
            // that uses thread-local storage).
            found.insert(QFileInfo(parts[0]).fileName(), parts[0]);
        }
    }
    for (const QString& line : dynamic.output.split('\n')) {
        const QRegularExpressionMatch match = needed.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        const QString path = found.value(match.captured(1));
        QVERIFY2(!path.isEmpty(), qPrintable("not found: " + match.captured(1)));
        // With merged /usr, dpkg knows a library by one of its two paths.
        QString package;
        for (const QString& candidate : {path, "/usr" + path, QFileInfo(path).canonicalFilePath()}) {
            const Run owner = run("dpkg", {"-S", candidate});
            // dpkg answers in the form "libsqlite3-0:amd64: /path"; the part before the first
            // colon is the package.
            if (owner.code == 0) {
                package = owner.output.section(QLatin1Char(':'), 0, 0).trimmed();
                break;
            }
        }
        QVERIFY2(!package.isEmpty(), qPrintable("no package owns " + path));
        expected << package;
    }
    // Without this, output of readelf in which nothing matches would leave the loop above idle,
    // and the test would pass without having looked at a single library.
    QVERIFY(expected.contains("libqt6widgets6") && expected.contains("libsqlite3-0"));
    const QStringList listed = [&] {
        QStringList names;
        for (const QString& entry : depends.output.split(',')) {
            // An entry with a version condition, such as "libc6 (>= x)", is cut at its first space
            // to libc6.
            names << entry.trimmed().section(' ', 0, 0);
        }
        return names;
    }();
    for (const QString& package : expected) {
        QVERIFY2(listed.contains(package), qPrintable(package + " missing from: " + depends.output));
    }
    const Run contents = run("dpkg-deb", {"-c", deb});
    QCOMPARE(contents.code, 0);
    // dpkg-deb lists a link as "path -> target", so the first entry also checks that the link's
    // target is relative.
    for (const char* file : {"./usr/bin/quillfern -> ../lib/quillfern/quillfern", "./usr/lib/quillfern/quillfern",
                             "./usr/lib/quillfern/assets/multipage_clip.png", "./usr/lib/quillfern/run_safe.sh",
                             "./usr/share/applications/quillfern.desktop",
                             "./usr/share/icons/hicolor/scalable/apps/quillfern.svg"}) {
        QVERIFY2(contents.output.contains(QString::fromLatin1(file)), file);
    }
}

// QImage works without a GUI application, and the program under test runs in processes of its own.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
