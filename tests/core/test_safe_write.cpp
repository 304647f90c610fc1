/*
 * Runs the program's file writers, chosen by name, against a temporary folder and checks what is
 * on disk afterwards: under injected faults, read-only files and folders, links, occupied
 * temporary names, competing processes and SIGKILL. A test calls prepare() to build the starting
 * file, takes a snapshot of its bytes and of the folder listing, then saves through run() or
 * failure_of() and compares. failure_of() reduces the several exception types to one optional
 * FileFailure, so the same assertions serve each writer. Faults act only while a ScopedFaults
 * object lives, and the snapshot must come after prepare(), which itself writes files.
 */
#include "core/annotation_pdf.h"
#include "core/database.h"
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
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>

#include <csignal>

#include <sqlite3.h>
#include <sys/wait.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace pdf_fixtures;

// QTest keeps the values of data rows in QVariant, so the enum must be a known metatype before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(FileProblem)

namespace {

// A missing or unreadable file gives the same empty array as an empty one. killed_at_every_step
// uses this: the output of a split does not exist beforehand, so "unchanged" there compares empty
// with empty.
QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates and rewrites the existing file instead of replacing it, so its inode stays the same;
// file_changed_meanwhile needs that for its "rewritten in place" rows. A failed QVERIFY here
// leaves only this helper, not the calling test.
void put_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every writer that replaces a user's file, run on `path`.
const QStringList WRITERS = {"annotations", "headings", "reorder", "date stamps", "merge output"};

// Declared ahead because prepare() and run() depend on each other: the starting state for
// "headings removed" is made by running "headings".
void run(const QString& writer, const QString& path);

// Builds the file that `writer` will later replace. Call it before taking any snapshot, since it
// may also put a second file beside `path`.
void prepare(const QString& writer, const QString& path)
{
    // Constructing the store is enough: the tests read the file and change its permissions
    // straight afterwards, so it has to exist by then.
    if (writer == "date stamps") {
        DateStampTemplateStore store(path);
        return;
    }
    DocSpec fixture;
    fixture.pages = {{A4, 0, "Keep page 1"}, {A4, 0, "Keep page 2"}};
    fixture.raw_annotations = {{0, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /C [0 0 1] >>"}};
    write_pdf(path, fixture);
    // The merge source lies beside the target and is made here so that the snapshot already
    // contains it. If run() had to create it later, the comparison of folder listings would see a
    // new file.
    if (writer == "merge output") {
        write_labelled_pdf(path + ".source.pdf", "Merged", 3);
    }
    // Without headings in the file the removal would have nothing to take out, and the tests that
    // expect changed bytes would prove nothing.
    if (writer == "headings removed") {
        run("headings", path);
    }
}

// Performs one save and lets its exception escape. A new writer needs its own branch, because any
// name not listed here ends in the merge at the bottom.
void run(const QString& writer, const QString& path)
{
    if (writer == "annotations") {
        AnnotationModel model;
        model.id = annotation_model::new_model_id();
        model.kind = "rect";
        // writers_of_one_file_take_turns finds this annotation again by its left edge, 40, and its
        // bottom, 40 + 60 = 100. Change both places together.
        model.rect = QRectF(40, 40, 100, 60);
        annotation_model::save_models_in_place(path, {model});
    } else if (writer == "headings") {
        auto settings = heading_page_number_pdf::default_settings(2);
        // The same flag is read back by writers_of_one_file_take_turns to prove that the headings
        // save was not lost.
        settings["page"]["enabled"] = true;
        heading_page_number_pdf::overwrite_settings(path, settings);
    } else if (writer == "headings removed") {
        heading_page_number_pdf::remove_all(path);
    } else if (writer == "reorder") {
        // The page order names both pages of the two-page fixture, swapped; it has to change if
        // prepare() gets more pages.
        pdf_tools::save_reordered_in_place(path, {1, 0}, {{0, 90}});
    } else if (writer == "split") {
        // Here `path` is only the input. The files written are new ones in its folder, so tests of
        // this writer watch report_001.pdf instead.
        pdf_tools::split_pdf(path, QFileInfo(path).absolutePath());
    } else if (writer == "date stamps") {
        DateStampTemplateStore store(path);
        store.add(DateStampTemplateStore::defaults().front());
    } else {
        const QString source = path + ".source.pdf";
        // The source is missing when the target was never prepared (new.pdf in the permissions
        // test) or when `path` is a link in a folder other than the prepared one.
        if (!QFileInfo::exists(source)) {
            write_labelled_pdf(source, "Merged", 3);
        }
        pdf_tools::merge_pdfs({source}, path);
    }
}

// The facts of the failure that `writer` reports, whatever type carries them.
std::optional<FileFailure> failure_of(const QString& writer, const QString& path, QString* message = nullptr)
{
    // An empty result means that the save returned normally. Exceptions of other types are not
    // caught and end the test, so an unexpected error cannot pass for a reported failure.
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
        // An error without file facts becomes a default FileFailure, not an empty optional;
        // otherwise the caller would take a failed save for a successful one.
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

// Hidden entries must be listed because most of the temporary names begin with a dot, and System
// brings in links whose target is gone. Sorting by name lets two listings be compared directly.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// A slot ending in _data supplies the rows for the slot without that ending. init() runs before
// each row, so rows share no files and may leave theirs behind.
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
    void batch_data();
    void batch();
    void path_with_nul_is_refused_data();
    void path_with_nul_is_refused();
    void earlier_temporary_files_data();
    void earlier_temporary_files();
    void file_changed_meanwhile_data();
    void file_changed_meanwhile();
    void folder_flush_failure_reported_data();
    void folder_flush_failure_reported();
    void writers_of_one_file_take_turns();
    void document_still_held_is_not_replaced();
    void killed_at_every_step_data();
    void killed_at_every_step();
    void catalogue_survives_kills();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Replaced for each row; destroying the previous object removes its folder with whatever the
    // row left there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSafeWrite::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Four faults for each of the five writers, 20 rows, each with the problem the user should be told
// about.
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
        // Here no call reports an error, so only checking the written temporary file can reveal
        // the loss; hence NotVerified and not WriteFailed.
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
    // Taken after prepare(), so the merge source counts as a file that belongs there and only
    // leftovers of the save make a difference.
    const QStringList files_before = entries(m_dir->path());

    safe_write::Faults faults;
    if (fault == "write") {
        faults.fail_write_after = 100;
    } else if (fault == "flush") {
        faults.flush_error = EIO;
    } else if (fault == "rename") {
        faults.rename_error = EIO;
    } else {
        // The remaining fault, "lost": bytes after the first 100 are dropped while the writer goes
        // on as if they had been stored.
        faults.drop_after = 100;
    }
    QString message;
    std::optional<FileFailure> failure;
    {
        // The inner block ends the faults before the checks, so they can affect nothing but the
        // save.
        safe_write::ScopedFaults scoped(faults);
        failure = failure_of(writer, file, &message);
    }
    QVERIFY2(failure, "the save reported success");
    // Compared as integers so that a mismatch prints both values.
    QCOMPARE(int(failure->problem), int(problem));
    QCOMPARE(failure->path, file);
    QVERIFY2(message.contains(QDir::toNativeSeparators(file)), qPrintable(message));
    // The temporary names contain "quillfern_" or end in ".tmp". They mean nothing to the user, so
    // a message must name the real file only.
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
    // Only the file loses its write bits. The folder stays writable, so a rename over the file
    // would succeed; the refusal has to come from a check of the file's own mode.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = bytes_of(file);
    const QStringList files_before = entries(m_dir->path());
    QString message;
    const std::optional<FileFailure> failure = failure_of(writer, file, &message);
    QVERIFY2(failure, "a read-only file was rewritten");
    QCOMPARE(int(failure->problem), int(FileProblem::ReadOnlyFile));
    // The text means "read-only". The messages are Japanese, and rewording this one requires
    // changing the test.
    QVERIFY2(message.contains("読み取り専用"), qPrintable(message));
    QCOMPARE(bytes_of(file), before);
    // The owner's write bit must still be off: a save that made the file writable and then gave up
    // would be caught here.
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
    // A relative link is resolved from the folder that holds it, so from links/ the text has to be
    // "../real/report.pdf", whatever the current directory is.
    QCOMPARE(::symlink(qPrintable(relative ? "../real/" + name : real), qPrintable(link)), 0);

    // Called without failure_of(), so any exception fails the row.
    run(writer, link);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(bytes_of(real) != before);
    // Only names containing "tmp" are looked for, not a changed listing: the merge creates its own
    // source file beside the link, which is expected.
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
    // Only writers whose temporary name can be known beforehand. The page organizer and the merge
    // put a 32-character part into theirs, which earlier_temporary_files covers.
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
    // These must match the names the writers use, for example .report.quillfern_hpn_tmp.pdf for
    // headings on report.pdf. If they drift apart, the planted entry is simply not met and the
    // rows fail.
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
            // flock belongs to the open file description, not to the process. The writer opens the
            // file again and gets a description of its own, so this lock blocks it just as one
            // held by another process would.
            lock_fd = ::open(qPrintable(temp), O_RDONLY);
            QVERIFY(lock_fd >= 0);
            QCOMPARE(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
        }
    }
    // A failed check returns from the test early; the guard closes the descriptor, and so drops
    // the lock, on that way out too.
    const auto unlock = qScopeGuard([&] {
        if (lock_fd >= 0) {
            ::close(lock_fd);
        }
    });

    const std::optional<FileFailure> failure = failure_of(writer, file);
    // Checked in every row, before the outcomes divide: writing through the planted link would
    // have changed this file.
    QCOMPARE(bytes_of(victim), QByteArray("not to be touched"));
    if (saves) {
        QVERIFY2(!failure, "a stale temporary file stopped the save");
        QVERIFY(bytes_of(file) != before);
        QVERIFY(!QFileInfo::exists(temp));
        return;
    }
    QVERIFY(failure);
    // A link at the name gives UnsafeTemporary; a regular file with a live lock gives InUse. An
    // unlocked regular file is the stale case handled above.
    QCOMPARE(int(failure->problem), int(holder == "link" ? FileProblem::UnsafeTemporary : FileProblem::InUse));
    QCOMPARE(bytes_of(file), before);
    // A refused save must not clear away what it found: the link is still a link, and the other
    // instance's half-written file keeps its bytes.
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
    // The file has to be made before the folder is locked, since creating it needs write access.
    prepare("annotations", file);
    const QByteArray before = bytes_of(file);
    ReadOnlyFolder read_only(folder);
    if (!read_only.lock()) {
        QString output;
        // Runs this same test again in a process without root's rights and takes over its verdict:
        // negative means it could not be started, zero that it passed there.
        const int code = rerun_as_nobody("folder_not_writable", &output);
        if (code < 0) {
            QSKIP("running as root where neither chattr nor setpriv works: the folder stays writable");
        }
        QVERIFY2(code == 0, qPrintable(output));
        return;
    }
    // These three can all work on the one PDF prepared above. The date stamp store needs a JSON
    // file, and the merge would have to create its source inside the locked folder.
    for (const QString& writer : {QString("annotations"), QString("headings"), QString("reorder")}) {
        QString message;
        const std::optional<FileFailure> failure = failure_of(writer, file, &message);
        QVERIFY2(failure, qPrintable(writer));
        QCOMPARE(int(failure->problem), int(FileProblem::FolderNotWritable));
        QCOMPARE(failure->path, file);
        // The folder is what the user has to change, so the message must name it, and the
        // temporary file that could not be created must not appear.
        QVERIFY2(message.contains(QDir::toNativeSeparators(folder)) && !message.contains("quillfern_"),
                 qPrintable(message));
        QCOMPARE(bytes_of(file), before);
    }
    QCOMPARE(entries(folder), QStringList{"report.pdf"});
}

// A save by rename puts a new inode in place of the old one, so the old mode survives only if it
// is carried over. The mask 07777 strips the file type from st_mode and leaves the permission bits
// to compare.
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
    // The umask belongs to the whole process; without the guard a failed check would leave 022 set
    // for the tests that follow.
    const auto restore = qScopeGuard([&] { ::umask(old_mask); });
    const QString made = path("new.pdf");
    // prepare() is not called, so new.pdf does not exist and there is no old mode to keep.
    run("merge output", made);
    QCOMPARE(::stat(qPrintable(made), &st), 0);
    // The usual 0666 for a new file with 022 masked out gives 0644.
    QCOMPARE(int(st.st_mode & 07777), 0644);
}

// A failure of the writer itself passes through unchanged, after the
// temporary file is gone; the helper's own checks run first.
// A batch of new files (one replacing an existing file): all in place after
// the commit, or, when something fails before it, none of the waiting ones
// and nothing of ours left; files of a group already committed stay.
void TestSafeWrite::batch_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("failing");      // the file whose writer throws, or -1
    QTest::addColumn<int>("flush_error");  // errno of the collective flush
    QTest::addColumn<int>("expected");     // files in place afterwards
    QTest::newRow("three files") << 3 << -1 << 0 << 3;
    // Forty files beyond the limit, so the batch has to put a first group in place before it can
    // take the rest.
    QTest::newRow("more files than may wait open")
        << int(safe_write::Batch::MOST_OPEN) + 40 << -1 << 0 << int(safe_write::Batch::MOST_OPEN) + 40;
    QTest::newRow("the third writer fails") << 5 << 2 << 0 << 0;
    // With the limit M, file M + 5 fails. Files 0 to M - 1 were already committed as a full group
    // and stay; those from M on were waiting and vanish, so M files are expected.
    QTest::newRow("a writer of the second group fails")
        << int(safe_write::Batch::MOST_OPEN) + 10 << int(safe_write::Batch::MOST_OPEN) + 5 << 0
        << int(safe_write::Batch::MOST_OPEN);
    QTest::newRow("the flush fails") << 4 << -1 << EIO << 0;
}

void TestSafeWrite::batch()
{
    QFETCH(int, files);
    QFETCH(int, failing);
    QFETCH(int, flush_error);
    QFETCH(int, expected);
    // The first file already exists, so the batch has one replacement among its new files, and its
    // old content shows whether a failure left it alone.
    put_bytes(path("part_0.txt"), "old");
    safe_write::Faults faults;
    faults.flush_error = flush_error;
    const safe_write::ScopedFaults scoped(faults);
    QStringList written;
    bool failed = false;
    try {
        // Declared inside the try block so that unwinding destroys it before the folder is
        // examined; the listing below then shows whether waiting temporary files were removed.
        safe_write::Batch batch;
        for (int i = 0; i < files; ++i) {
            safe_write::Options options;
            options.temp_name = [](const QString& target) { return "." + QFileInfo(target).fileName() + ".tmp"; };
            // The index is captured by value so that each file is checked against its own number
            // even if the check runs after the loop has moved on.
            options.verify = [i](const QString& temp) { QCOMPARE(bytes_of(temp), QByteArray::number(i)); };
            batch.add(path(QStringLiteral("part_%1.txt").arg(i)), options, [i, failing](QIODevice& device) {
                // Bytes are written before the throw, so the failure leaves a temporary file with
                // content that has to be removed.
                device.write(QByteArray::number(i));
                if (i == failing) {
                    throw std::logic_error("writer failed");
                }
            });
        }
        written = batch.commit();
    } catch (const std::logic_error&) {
        // The exception is acceptable only in rows that asked for a failing writer.
        QVERIFY(failing >= 0);
        failed = true;
    } catch (const FileError& e) {
        QCOMPARE(e.failure().os_error, flush_error);
        failed = true;
    }
    QCOMPARE(failed, failing >= 0 || flush_error != 0);
    // When add() or commit() throws, the assignment never happens and the list stays empty, even
    // if an earlier group is already in place.
    QCOMPARE(written.size(), failed ? 0 : files);
    QStringList expected_entries;
    // part_0.txt existed before the batch, so at least one entry is expected even when nothing was
    // committed.
    for (int i = 0; i < std::max(expected, 1); ++i) {
        expected_entries << QStringLiteral("part_%1.txt").arg(i);
    }
    QStringList found = entries(m_dir->path());
    // Both lists are sorted by the same rule because the numbers have no leading zeros: as text,
    // part_10.txt comes before part_2.txt.
    found.sort();
    expected_entries.sort();
    QCOMPARE(found, expected_entries);
    QCOMPARE(bytes_of(path("part_0.txt")), expected > 0 ? QByteArray("0") : QByteArray("old"));
    // The last file in place must hold its own number: with three expected, part_2.txt contains
    // "2".
    if (expected > 0) {
        QCOMPARE(bytes_of(path(QStringLiteral("part_%1.txt").arg(expected - 1))), QByteArray::number(expected - 1));
    }
}

void TestSafeWrite::helper_passes_writer_failures_through()
{
    const QString file = path("notes.txt");
    put_bytes(file, "old");
    safe_write::Options options;
    options.temp_name = [](const QString&) { return QStringLiteral(".notes.tmp"); };
    // The exact type is demanded, so a helper that wrapped the writer's exception in a FileError
    // would fail here.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, safe_write::write_file(file, options, [](QIODevice& device) {
                                 device.write("partial");
                                 throw std::logic_error("writer failed");
                             }));
    QCOMPARE(bytes_of(file), QByteArray("old"));
    options.verify = [](const QString& temp) {
        // The verifier already sees the complete content in the temporary file, while the target
        // still holds "old".
        QCOMPARE(bytes_of(temp), QByteArray("new"));
        throw std::domain_error("verifier refused");
    };
    QVERIFY_THROWS_EXCEPTION(std::domain_error, safe_write::write_file(file, options, [](QIODevice& device) {
                                 device.write("new");
                             }));
    QCOMPARE(bytes_of(file), QByteArray("old"));
    QCOMPARE(entries(m_dir->path()), QStringList{"notes.txt"});

    // The verifier from above would throw again and hide the refusal tested next.
    options.verify = {};
    // Writing in place requires an existing file: a missing target has to give NotFound with
    // ENOENT and must not be created.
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
    // Every writer uses report.pdf here, the date stamp store too, because the file name plays no
    // part in this check.
    const QString file = path("report.pdf");
    prepare(writer, file);
    const QStringList before_entries = entries(m_dir->path());
    const QByteArray before = bytes_of(file);
    // QString keeps the NUL as an ordinary character, whereas a C function would stop at it and
    // see just report.pdf.
    const QString odd = file + QChar(u'\0') + ".backup";
    QString message;
    const std::optional<FileFailure> failure = failure_of(writer, odd, &message);
    QVERIFY(failure);
    QCOMPARE(int(failure->problem), int(FileProblem::InvalidName));
    // U+2400 is the visible symbol for NUL. The message shows it in place of the real character,
    // which could cut the text short where it is displayed.
    QVERIFY2(message.contains(QChar(0x2400)) && !message.contains(QChar(u'\0')), qPrintable(message));
    QCOMPARE(bytes_of(file), before);
    QCOMPARE(entries(m_dir->path()), before_entries);
}

// Builds a main function with a QCoreApplication, so no display is needed. The tests defined below
// still run, since QTest finds slots through the meta-object and not by their place in the file.
QTEST_GUILESS_MAIN(TestSafeWrite)

void TestSafeWrite::earlier_temporary_files_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("target");
    QTest::newRow("page organizer save") << "reorder" << "report.pdf";
    QTest::newRow("merge") << "merge output" << "report.pdf";
    // The stem of the temporary name comes from the file being written, not from the input, so for
    // a split it is report_001.
    QTest::newRow("split") << "split" << "report_001.pdf";
}

// Temporary files under names of their own that crashed saves left beside a
// file go with the next save of that file; one that a running save holds,
// one of another file and anything not ours stay.
void TestSafeWrite::earlier_temporary_files()
{
    QFETCH(QString, writer);
    QFETCH(QString, target);
    const QString file = path("report.pdf");
    prepare(writer, file);
    const QString stem = QFileInfo(target).completeBaseName();
    // Builds a name such as .report.1111….quillfern_tmp.pdf, with the digit repeated 32 times.
    // Different digits give different leftovers of the same target.
    const auto temp = [this](const QString& of_stem, char digit) {
        return path("." + of_stem + "." + QString(32, QLatin1Char(digit)) + ".quillfern_tmp.pdf");
    };
    const QStringList crashed = {temp(stem, '1'), temp(stem, 'a')};
    const QString held = temp(stem, '2');
    const QString of_other_file = temp("other", '3');
    // The link fits the pattern of our names but is not a regular file, so the clean-up must
    // neither remove nor follow it.
    const QString link = temp(stem, '4');
    const QString victim = path("victim.txt");
    put_bytes(victim, "not to be touched");
    for (const QString& name : crashed + QStringList{held, of_other_file}) {
        put_bytes(name, "half a save");
    }
    QCOMPARE(::symlink(qPrintable(victim), qPrintable(link)), 0);
    const int lock_fd = ::open(qPrintable(held), O_RDONLY);
    QVERIFY(lock_fd >= 0);
    const auto unlock = qScopeGuard([&] { ::close(lock_fd); });
    // Taken on a separate descriptor, this lock makes the file look like the work of a save in
    // progress, although the save tested runs in the same process.
    QCOMPARE(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);

    const std::optional<FileFailure> failure = failure_of(writer, file);
    QVERIFY2(!failure, "an earlier temporary file stopped the save");
    for (const QString& name : crashed) {
        QVERIFY2(!QFileInfo::exists(name), qPrintable(name));
    }
    QCOMPARE(bytes_of(held), QByteArray("half a save"));
    QCOMPARE(bytes_of(of_other_file), QByteArray("half a save"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(bytes_of(victim), QByteArray("not to be touched"));
}

void TestSafeWrite::file_changed_meanwhile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("replaced");
    // Each of these reads the file and then replaces it, so a change in between would be lost. The
    // merge is left out because it builds its output from other files.
    for (const char* name : {"annotations", "headings", "headings removed", "reorder"}) {
        const QString writer = QString::fromLatin1(name);
        QTest::newRow(qPrintable(writer + ": rewritten in place")) << writer << false;
        QTest::newRow(qPrintable(writer + ": replaced by another file")) << writer << true;
    }
}

// Another program changes the file between the writer's reading it and its
// rename: the save is refused, the other program's file stays as it wrote it.
void TestSafeWrite::file_changed_meanwhile()
{
    QFETCH(QString, writer);
    QFETCH(bool, replaced);
    const QString file = path("report.pdf");
    prepare(writer, file);
    // theirs.pdf is written before the listing is taken, so it counts as a file that was there
    // from the start.
    const QByteArray theirs = bytes_of(write_labelled_pdf(path("theirs.pdf"), "Theirs", 1));
    const QStringList files_before = entries(m_dir->path());

    safe_write::Faults faults;
    // Runs inside the save, just before its rename. One case brings in a new inode, the other
    // keeps the inode and changes only the content, so the save must notice both.
    faults.before_rename = [&] {
        if (replaced) {
            // Prepared under a second name and renamed over the target, so the extra name is gone
            // again and the final listing is unaffected.
            put_bytes(path("their_copy.pdf"), theirs);
            QVERIFY(::rename(qPrintable(path("their_copy.pdf")), qPrintable(file)) == 0);
        } else {
            put_bytes(file, theirs);
        }
    };
    QString message;
    std::optional<FileFailure> failure;
    {
        safe_write::ScopedFaults scoped(faults);
        failure = failure_of(writer, file, &message);
    }
    QVERIFY2(failure, "the save reported success");
    QCOMPARE(int(failure->problem), int(FileProblem::ChangedMeanwhile));
    QVERIFY2(message.contains(QDir::toNativeSeparators(file)), qPrintable(message));
    QCOMPARE(bytes_of(file), theirs);
    QCOMPARE(entries(m_dir->path()), files_before);
}

void TestSafeWrite::folder_flush_failure_reported_data()
{
    QTest::addColumn<QString>("writer");
    for (const QString& writer : WRITERS) {
        QTest::newRow(qPrintable(writer)) << writer;
    }
}

// The folder cannot be flushed after the rename: the file is the new one,
// and the user is told that its durability is not known.
void TestSafeWrite::folder_flush_failure_reported()
{
    QFETCH(QString, writer);
    const QString file = path(writer == "date stamps" ? "date_stamp_templates.json" : "report.pdf");
    prepare(writer, file);
    const QByteArray before = bytes_of(file);
    safe_write::Faults faults;
    faults.folder_flush_error = EIO;
    QString message;
    std::optional<FileFailure> failure;
    {
        safe_write::ScopedFaults scoped(faults);
        failure = failure_of(writer, file, &message);
    }
    QVERIFY2(failure, "the save reported success");
    // Unlike the other injected failures, this one comes after the new file is in place, so the
    // caller must not conclude that the old content is still there.
    QCOMPARE(int(failure->problem), int(FileProblem::NotDurable));
    // The phrase means "saved, but": the message has to say that the save took place before it
    // warns.
    QVERIFY2(message.contains(QStringLiteral("保存しましたが")), qPrintable(message));
    QVERIFY(bytes_of(file) != before);
}

// An annotation save and a headings save of one file at the same moment, in
// two processes: both succeed and both edits are in the file.
void TestSafeWrite::writers_of_one_file_take_turns()
{
    const QString file = path("report.pdf");
    // Whether the two saves overlap depends on timing, so one round could pass by luck. The file
    // is prepared anew each time so that edits of an earlier round cannot satisfy the checks.
    for (int round = 0; round < 20; ++round) {
        prepare("annotations", file);
        std::vector<pid_t> children;
        for (const char* writer : {"annotations", "headings"}) {
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            // The child leaves through _exit, which skips destructors and exit handlers; a normal
            // exit could remove the temporary folder that the parent still uses. Exceptions become
            // exit code 1 for the parent to see.
            if (pid == 0) {
                int code = 0;
                try {
                    run(QString::fromLatin1(writer), file);
                } catch (...) {
                    code = 1;
                }
                ::_exit(code);
            }
            children.push_back(pid);
        }
        for (const pid_t pid : children) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        const std::vector<AnnotationModel> models = annotation_model::load_models_from_pdf(PdfDocument::open(file));
        QVERIFY2(std::any_of(models.begin(), models.end(),
                             [](const AnnotationModel& m) {
                                 // The rectangle comes back out of the PDF as floating-point
                                 // numbers, so half a unit of difference is allowed at each edge
                                 // compared.
                                 const QRectF wanted(40, 40, 100, 60);
                                 return std::abs(m.rect.left() - wanted.left()) < 0.5
                                     && std::abs(m.rect.bottom() - wanted.bottom()) < 0.5;
                             }),
                 qPrintable(QStringLiteral("round %1: the annotation is lost").arg(round)));
        QVERIFY2(heading_page_number_pdf::load_settings(file)["page"]["enabled"].get<bool>(),
                 qPrintable(QStringLiteral("round %1: the page numbers are lost").arg(round)));
    }
}

// A page of the document still held would keep the file open across the
// rename: the save is refused and the file stays.
void TestSafeWrite::document_still_held_is_not_replaced()
{
    const QString file = path("report.pdf");
    prepare("annotations", file);
    const QByteArray before = bytes_of(file);
    const QStringList files_before = entries(m_dir->path());
    PdfDocument document = PdfDocument::open(file);
    // Never used again, but it must stay alive across the save: it is the handle that causes the
    // refusal.
    const PdfPage page = document.page(0);
    bool refused = false;
    try {
        document.save_in_place(file, ".held.pdf");
    } catch (const PdfEngineError&) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(bytes_of(file), before);
    // The name given for the temporary file, .held.pdf, must not be left in the folder either.
    QCOMPARE(entries(m_dir->path()), files_before);
}

void TestSafeWrite::killed_at_every_step_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("step");
    // The index into this table is cast to safe_write::Step, so the texts must follow the order of
    // that enum. The assertion below checks only their number.
    const char* const steps[] = {"temporary file created", "content written", "temporary file flushed",
                                 "verified", "renamed", "folder flushed"};
    static_assert(std::size(steps) == safe_write::STEP_COUNT);
    // Seven writers at six steps each make 42 rows.
    for (const QString& writer : WRITERS + QStringList{"headings removed", "split"}) {
        for (int step = 0; step < safe_write::STEP_COUNT; ++step) {
            QTest::newRow(qPrintable(writer + ", killed when " + steps[step])) << writer << step;
        }
    }
}

// A writer killed at any step of its write: the file is byte-identical or the
// complete new version, and the next run leaves nothing of ours beside it.
void TestSafeWrite::killed_at_every_step()
{
    QFETCH(QString, writer);
    QFETCH(int, step);
    const bool store = writer == "date stamps";
    const QString file = path(store ? "date_stamp_templates.json" : "report.pdf");
    // A split leaves its input alone, so the file to watch is its first output, which does not
    // exist yet.
    const QString target = writer == "split" ? path("report_001.pdf") : file;
    prepare(writer, file);
    const QStringList files_before = entries(m_dir->path());
    const QByteArray before = bytes_of(target);

    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    // Only the child gets the fault. The exit codes 2 and 0 both mean that it was not killed,
    // which the parent rejects.
    if (pid == 0) {
        safe_write::Faults faults;
        faults.crash_at = safe_write::Step(step);
        const safe_write::ScopedFaults scoped(faults);
        try {
            run(writer, file);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // Insisting on SIGKILL proves that the step was reached; without it a row whose writer skips
    // the step would pass untested.
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the writer did not reach the step");

    const QByteArray after = bytes_of(target);
    // The rename is the dividing line: a kill at one of the four earlier steps leaves the old
    // bytes, and from the rename on the new version must be complete.
    if (step < int(safe_write::Step::Renamed)) {
        QCOMPARE(after, before);
    } else {
        QVERIFY(after != before);
        if (store) {
            QVERIFY(!QJsonDocument::fromJson(after).isNull());
        } else {
            QVERIFY(PdfDocument::open(target).page_count() > 0);
            QString report;
            // The stricter check is made only where qpdf is installed; elsewhere, opening the file
            // has to do.
            QVERIFY2(!have_tool("qpdf") || qpdf_check(target, &report), qPrintable(report));
        }
    }

    // The same writer runs again without faults. The kernel dropped the dead child's locks, so its
    // temporary file now counts as stale and must not stop this save.
    const std::optional<FileFailure> failure = failure_of(writer, file);
    QVERIFY2(!failure, "the next run failed");
    const auto ours = [](const QString& name) {
        return name.contains("quillfern_tmp") || name.contains("quillfern_hpn_tmp") || name.endsWith(".tmp");
    };
    for (const QString& name : entries(m_dir->path())) {
        QVERIFY2(!ours(name), qPrintable(name + " is left beside the file"));
    }
    // Cleaning up must not go too far: everything that was there before the kill, such as the
    // merge source, still exists.
    for (const QString& name : files_before) {
        QVERIFY2(QFileInfo::exists(path(name)), qPrintable(name));
    }
}

// A process changing the catalogue, killed at random moments: the catalogue
// opens afterwards and passes SQLite's integrity check.
void TestSafeWrite::catalogue_survives_kills()
{
    const QString catalogue = path("catalogue.db");
    { Database create(catalogue); }
    // All rounds use the same database, so damage from one kill would still be found in a later
    // round.
    for (int round = 0; round < 30; ++round) {
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            try {
                Database db(catalogue);
                // The loop has no end of its own; the child stops only by the kill or by an
                // exception, which gives exit code 2.
                for (int n = 0;; ++n) {
                    const QString name = QStringLiteral("desk %1 %2").arg(round).arg(n);
                    const qint64 desk = db.add_desk(name);
                    const qint64 folder = db.add_folder(desk, std::nullopt, "folder", "", 10, 10);
                    db.add_document(desk, folder, path("report.pdf"), "report", 20, 20);
                    // Deletes the desks for n = 0, 3, 6 and so on, so a kill may also land in a
                    // deletion, while the other desks stay and the database grows.
                    if (n % 3 == 0) {
                        db.delete_desk(desk);
                    }
                }
            } catch (...) {
                ::_exit(2);
            }
        }
        // Waits from 2 to just under 42 milliseconds, so the kill falls at a different point of
        // the child's work each time.
        QThread::usleep(2000 + QRandomGenerator::global()->bounded(40000));
        QCOMPARE(::kill(pid, SIGKILL), 0);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // A child that had already exited after an exception would still accept the signal as a
        // zombie; its status shows the difference.
        QVERIFY2(WIFSIGNALED(status), "the writer stopped by itself");

        sqlite3* db = nullptr;
        // Opened through SQLite directly, so the check does not depend on the Database class.
        // Write access lets SQLite roll back a transaction that the kill cut off.
        QCOMPARE(sqlite3_open_v2(qPrintable(catalogue), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(check), SQLITE_ROW);
        // Copied into a QString before the statement is finalized, because the text returned by
        // SQLite is gone after that.
        const QString verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        sqlite3_finalize(check);
        sqlite3_close_v2(db);
        QCOMPARE(verdict, QStringLiteral("ok"));
        Database reopened(catalogue);
        QVERIFY(!reopened.list_desks().isEmpty());
    }
}
#include "test_safe_write.moc"
