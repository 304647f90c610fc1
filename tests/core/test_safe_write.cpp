#include "core/annotation_pdf.h"
#include "core/date_stamp_templates.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "core/pdf_tools.h"
#include "core/safe_write.h"
#include "support/pdf_fixtures.h"
#include "support/read_only_folder.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace pdf_fixtures;

Q_DECLARE_METATYPE(FileProblem)

namespace {

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every writer that replaces a user's file, run on `path`.
const QStringList WRITERS = {"annotations", "headings", "reorder", "date stamps", "merge output"};

void prepare(const QString& writer, const QString& path)
{
    if (writer == "date stamps") {
        DateStampTemplateStore store(path);
        return;
    }
    DocSpec fixture;
    fixture.pages = {{A4, 0, "Keep page 1"}, {A4, 0, "Keep page 2"}};
    fixture.raw_annotations = {{0, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /C [0 0 1] >>"}};
    write_pdf(path, fixture);
    if (writer == "merge output") {
        write_labelled_pdf(path + ".source.pdf", "Merged", 3);
    }
}

void run(const QString& writer, const QString& path)
{
    if (writer == "annotations") {
        AnnotationModel model;
        model.id = annotation_model::new_model_id();
        model.kind = "rect";
        model.rect = QRectF(40, 40, 100, 60);
        annotation_model::save_models_in_place(path, {model});
    } else if (writer == "headings") {
        auto settings = heading_page_number_pdf::default_settings(2);
        settings["page"]["enabled"] = true;
        heading_page_number_pdf::overwrite_settings(path, settings);
    } else if (writer == "reorder") {
        pdf_tools::save_reordered_in_place(path, {1, 0}, {{0, 90}});
    } else if (writer == "date stamps") {
        DateStampTemplateStore store(path);
        store.add(DateStampTemplateStore::defaults().front());
    } else {
        const QString source = path + ".source.pdf";
        if (!QFileInfo::exists(source)) {
            write_labelled_pdf(source, "Merged", 3);
        }
        pdf_tools::merge_pdfs({source}, path);
    }
}

// The facts of the failure that `writer` reports, whatever type carries them.
std::optional<FileFailure> failure_of(const QString& writer, const QString& path, QString* message = nullptr)
{
    try {
        run(writer, path);
    } catch (const FileError& e) {
        if (message) {
            *message = e.message();
        }
        return e.failure();
    } catch (const PdfToolError& e) {
        if (message) {
            *message = e.message();
        }
        return e.file_failure() ? e.file_failure() : std::optional<FileFailure>(FileFailure{});
    } catch (const DateStampStoreError& e) {
        if (message) {
            *message = e.message();
        }
        return e.file_failure() ? e.file_failure() : std::optional<FileFailure>(FileFailure{});
    } catch (const PdfEngineError& e) {
        // Writers that read the PDF first may fail on opening it.
        if (message) {
            *message = e.message();
        }
        return e.file_failure() ? e.file_failure() : std::optional<FileFailure>(FileFailure{});
    }
    return std::nullopt;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestSafeWrite : public QObject {
    Q_OBJECT
private slots:
    void init();

    void injected_failures_keep_the_original_data();
    void injected_failures_keep_the_original();
    void read_only_file_is_refused_data();
    void read_only_file_is_refused();
    void writes_through_a_link_data();
    void writes_through_a_link();
    void temporary_name_taken_data();
    void temporary_name_taken();
    void folder_not_writable();
    void permissions_kept_and_new_files_usual();
    void helper_passes_writer_failures_through();
    void path_with_nul_is_refused_data();
    void path_with_nul_is_refused();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSafeWrite::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSafeWrite::injected_failures_keep_the_original_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<FileProblem>("problem");
    for (const QString& writer : WRITERS) {
        const QByteArray w = writer.toUtf8();
        QTest::newRow(w + ": device fails after 100 bytes") << writer << "write" << FileProblem::DiskFull;
        QTest::newRow(w + ": flush fails") << writer << "flush" << FileProblem::WriteFailed;
        QTest::newRow(w + ": rename fails") << writer << "rename" << FileProblem::WriteFailed;
        QTest::newRow(w + ": bytes silently lost") << writer << "lost" << FileProblem::NotVerified;
    }
}

// Whatever fails on the way, the original is byte-identical, no temporary
// file is left and the failure names the user's file with its facts.
void TestSafeWrite::injected_failures_keep_the_original()
{
    QFETCH(QString, writer);
    QFETCH(QString, fault);
    QFETCH(FileProblem, problem);
    const QString file = path(writer == "date stamps" ? "date_stamp_templates.json" : "report.pdf");
    prepare(writer, file);
    const QByteArray before = bytes_of(file);
    const QStringList files_before = entries(m_dir->path());

    safe_write::Faults faults;
    if (fault == "write") {
        faults.fail_write_after = 100;
    } else if (fault == "flush") {
        faults.flush_error = EIO;
    } else if (fault == "rename") {
        faults.rename_error = EIO;
    } else {
        faults.drop_after = 100;
    }
    QString message;
    std::optional<FileFailure> failure;
    {
        safe_write::ScopedFaults scoped(faults);
        failure = failure_of(writer, file, &message);
    }
    QVERIFY2(failure, "the save reported success");
    QCOMPARE(int(failure->problem), int(problem));
    QCOMPARE(failure->path, file);
    QVERIFY2(message.contains(QDir::toNativeSeparators(file)), qPrintable(message));
    QVERIFY2(!message.contains("quillfern_") && !message.contains(".tmp"), qPrintable(message));
    QCOMPARE(bytes_of(file), before);
    QCOMPARE(entries(m_dir->path()), files_before);
}

void TestSafeWrite::read_only_file_is_refused_data()
{
    QTest::addColumn<QString>("writer");
    for (const QString& writer : WRITERS) {
        QTest::newRow(writer.toUtf8()) << writer;
    }
}

// A file made read-only (mode 444) in a writable folder is not rewritten,
// also when running as root.
void TestSafeWrite::read_only_file_is_refused()
{
    QFETCH(QString, writer);
    const QString file = path(writer == "date stamps" ? "date_stamp_templates.json" : "report.pdf");
    prepare(writer, file);
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = bytes_of(file);
    const QStringList files_before = entries(m_dir->path());
    QString message;
    const std::optional<FileFailure> failure = failure_of(writer, file, &message);
    QVERIFY2(failure, "a read-only file was rewritten");
    QCOMPARE(int(failure->problem), int(FileProblem::ReadOnlyFile));
    QVERIFY2(message.contains("読み取り専用"), qPrintable(message));
    QCOMPARE(bytes_of(file), before);
    QCOMPARE(QFileInfo(file).permissions() & QFileDevice::WriteOwner, QFileDevice::Permissions());
    QCOMPARE(entries(m_dir->path()), files_before);
}

void TestSafeWrite::writes_through_a_link_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("relative");
    for (const QString& writer : WRITERS) {
        QTest::newRow((writer + ", absolute link").toUtf8()) << writer << false;
        QTest::newRow((writer + ", relative link").toUtf8()) << writer << true;
    }
}

// Saving through a symbolic link edits the file it names; the link stays a
// link, and the temporary file lies beside the real file.
void TestSafeWrite::writes_through_a_link()
{
    QFETCH(QString, writer);
    QFETCH(bool, relative);
    QVERIFY(QDir().mkpath(path("real")));
    QVERIFY(QDir().mkpath(path("links")));
    const QString name = writer == "date stamps" ? "date_stamp_templates.json" : "report.pdf";
    const QString real = path("real/" + name);
    const QString link = path("links/" + name);
    prepare(writer, real);
    const QByteArray before = bytes_of(real);
    QCOMPARE(::symlink(qPrintable(relative ? "../real/" + name : real), qPrintable(link)), 0);

    run(writer, link);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(bytes_of(real) != before);
    QVERIFY(!entries(path("links")).join(" ").contains("tmp"));
    QVERIFY(!entries(path("real")).join(" ").contains("tmp"));
    if (writer != "date stamps") {
        QVERIFY(PdfDocument::open(real).page_count() > 0);
    }
}

void TestSafeWrite::temporary_name_taken_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("saves");
    const QStringList fixed = {"annotations", "headings", "date stamps"};
    for (const QString& writer : fixed) {
        const QByteArray w = writer.toUtf8();
        QTest::newRow(w + ": link planted at the name") << writer << "link" << false;
        QTest::newRow(w + ": stale file of an earlier crash") << writer << "stale" << true;
        QTest::newRow(w + ": another instance saving") << writer << "locked" << false;
    }
}

// The fixed temporary names are created exclusively: a link planted there is
// never followed, a stale file of ours is replaced, and the file of another
// instance still saving is left alone.
void TestSafeWrite::temporary_name_taken()
{
    QFETCH(QString, writer);
    QFETCH(QString, holder);
    QFETCH(bool, saves);
    const bool store = writer == "date stamps";
    const QString file = path(store ? "date_stamp_templates.json" : "report.pdf");
    const QString temp = path(store ? "date_stamp_templates.tmp"
                                    : writer == "annotations" ? ".report.quillfern_tmp.pdf"
                                                              : ".report.quillfern_hpn_tmp.pdf");
    prepare(writer, file);
    const QByteArray before = bytes_of(file);
    const QString victim = path("victim.txt");
    put_bytes(victim, "not to be touched");
    int lock_fd = -1;
    if (holder == "link") {
        QCOMPARE(::symlink(qPrintable(victim), qPrintable(temp)), 0);
    } else {
        put_bytes(temp, "half a save");
        if (holder == "locked") {
            lock_fd = ::open(qPrintable(temp), O_RDONLY);
            QVERIFY(lock_fd >= 0);
            QCOMPARE(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
        }
    }
    const auto unlock = qScopeGuard([&] {
        if (lock_fd >= 0) {
            ::close(lock_fd);
        }
    });

    const std::optional<FileFailure> failure = failure_of(writer, file);
    QCOMPARE(bytes_of(victim), QByteArray("not to be touched"));
    if (saves) {
        QVERIFY2(!failure, "a stale temporary file stopped the save");
        QVERIFY(bytes_of(file) != before);
        QVERIFY(!QFileInfo::exists(temp));
        return;
    }
    QVERIFY(failure);
    QCOMPARE(int(failure->problem), int(holder == "link" ? FileProblem::UnsafeTemporary : FileProblem::InUse));
    QCOMPARE(bytes_of(file), before);
    if (holder == "link") {
        QVERIFY(QFileInfo(temp).isSymLink());
    } else {
        QCOMPARE(bytes_of(temp), QByteArray("half a save"));
    }
}

// A folder the program may not write: the failure names the file, nothing
// changes. Root is not stopped by permissions, so the folder is made
// immutable then, or (where that is not allowed) the check runs again as
// the user nobody.
void TestSafeWrite::folder_not_writable()
{
    const QString folder = path("locked");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/report.pdf";
    prepare("annotations", file);
    const QByteArray before = bytes_of(file);
    ReadOnlyFolder read_only(folder);
    if (!read_only.lock()) {
        QString output;
        const int code = rerun_as_nobody("folder_not_writable", &output);
        if (code < 0) {
            QSKIP("running as root where neither chattr nor setpriv works: the folder stays writable");
        }
        QVERIFY2(code == 0, qPrintable(output));
        return;
    }
    for (const QString& writer : {QString("annotations"), QString("headings"), QString("reorder")}) {
        QString message;
        const std::optional<FileFailure> failure = failure_of(writer, file, &message);
        QVERIFY2(failure, qPrintable(writer));
        QCOMPARE(int(failure->problem), int(FileProblem::FolderNotWritable));
        QCOMPARE(failure->path, file);
        QVERIFY2(message.contains(QDir::toNativeSeparators(folder)) && !message.contains("quillfern_"),
                 qPrintable(message));
        QCOMPARE(bytes_of(file), before);
    }
    QCOMPARE(entries(folder), QStringList{"report.pdf"});
}

void TestSafeWrite::permissions_kept_and_new_files_usual()
{
    const QString file = path("private.pdf");
    prepare("annotations", file);
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    run("annotations", file);
    struct stat st {};
    QCOMPARE(::stat(qPrintable(file), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);

    // A new file gets what the umask allows, not the temporary file's 0600.
    const mode_t old_mask = ::umask(022);
    const auto restore = qScopeGuard([&] { ::umask(old_mask); });
    const QString made = path("new.pdf");
    run("merge output", made);
    QCOMPARE(::stat(qPrintable(made), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0644);
}

// A failure of the writer itself passes through unchanged, after the
// temporary file is gone; the helper's own checks run first.
void TestSafeWrite::helper_passes_writer_failures_through()
{
    const QString file = path("notes.txt");
    put_bytes(file, "old");
    safe_write::Options options;
    options.temp_name = [](const QString&) { return QStringLiteral(".notes.tmp"); };
    QVERIFY_THROWS_EXCEPTION(std::logic_error, safe_write::write_file(file, options, [](QIODevice& device) {
                                 device.write("partial");
                                 throw std::logic_error("writer failed");
                             }));
    QCOMPARE(bytes_of(file), QByteArray("old"));
    options.verify = [](const QString& temp) {
        QCOMPARE(bytes_of(temp), QByteArray("new"));
        throw std::domain_error("verifier refused");
    };
    QVERIFY_THROWS_EXCEPTION(std::domain_error, safe_write::write_file(file, options, [](QIODevice& device) {
                                 device.write("new");
                             }));
    QCOMPARE(bytes_of(file), QByteArray("old"));
    QCOMPARE(entries(m_dir->path()), QStringList{"notes.txt"});

    options.verify = {};
    options.in_place = true;
    try {
        safe_write::write_file(path("missing.txt"), options, [](QIODevice&) {});
        QFAIL("a missing file was written in place");
    } catch (const FileError& e) {
        QCOMPARE(int(e.failure().problem), int(FileProblem::NotFound));
        QCOMPARE(e.failure().os_error, ENOENT);
    }
    QVERIFY(!QFileInfo::exists(path("missing.txt")));
}

void TestSafeWrite::path_with_nul_is_refused_data()
{
    QTest::addColumn<QString>("writer");
    for (const QString& writer : WRITERS) {
        QTest::newRow(qPrintable(writer)) << writer;
    }
}

// A path cut at a NUL names another file: "report.pdf\0.backup" must not
// replace report.pdf. Refused before anything is opened for writing.
void TestSafeWrite::path_with_nul_is_refused()
{
    QFETCH(QString, writer);
    const QString file = path("report.pdf");
    prepare(writer, file);
    const QStringList before_entries = entries(m_dir->path());
    const QByteArray before = bytes_of(file);
    const QString odd = file + QChar(u'\0') + ".backup";
    QString message;
    const std::optional<FileFailure> failure = failure_of(writer, odd, &message);
    QVERIFY(failure);
    QCOMPARE(int(failure->problem), int(FileProblem::InvalidName));
    QVERIFY2(message.contains(QChar(0x2400)) && !message.contains(QChar(u'\0')), qPrintable(message));
    QCOMPARE(bytes_of(file), before);
    QCOMPARE(entries(m_dir->path()), before_entries);
}

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "test_safe_write.moc"
