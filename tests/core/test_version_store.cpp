/*
 * Drives the in-place PDF writers against real documents in a temporary folder and checks what the
 * version store holds afterwards. The store's folder and limits are settings shared by the whole
 * process, so init sets them before a test row and cleanup turns keeping off after it. A typical
 * test writes a fixture, takes its digest, saves through run, then compares the digests with what
 * versions_of lists, newest first. The other cases cover trimming, a store that cannot be written,
 * a renamed file and no folder at all.
 */
#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_tools.h"
#include "core/safe_write.h"
#include "core/version_store.h"
#include "support/pdf_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// An unreadable file gives an empty array, which no real digest equals, as a SHA-256 result has 32
// bytes.
QByteArray digest_of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// One in-place write of `path` by `writer`, changing it each time (`round`).
void run(const QString& writer, const QString& path, int round = 0)
{
    if (writer == "annotations") {
        AnnotationModel model;
        model.id = annotation_model::new_model_id();
        model.kind = "rect";
        // The round shifts the rectangle sideways without resizing it: round 0 starts at x = 40,
        // round 5 at x = 45.
        model.rect = QRectF(40 + round, 40, 100, 60);
        annotation_model::save_models_in_place(path, {model});
    } else if (writer == "headings") {
        auto settings = heading_page_number_pdf::default_settings(2);
        settings["page"]["enabled"] = true;
        // Consecutive rounds must number the pages differently to change the file: round 0 starts
        // at 1, round 99 at 100.
        settings["page"]["start_number"] = round + 1;
        heading_page_number_pdf::overwrite_settings(path, settings);
    } else if (writer == "headings removed") {
        heading_page_number_pdf::remove_all(path);
    } else {
        // Any other name ends up here, "reorder" included. The order {1, 0} swaps two pages, so
        // the fixture has to have both; the round is not used.
        pdf_tools::save_reordered_in_place(path, {1, 0}, {{0, 90}});
    }
}

// Two paths on one file system with the same inode number are the same file, which tells a hard
// link from a copy with equal bytes. 0 means that stat failed.
qulonglong inode_of(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qulonglong(st.st_ino) : 0;
}

} // namespace

// Qt Test runs the private slots as tests, apart from init and cleanup, which surround each data
// row, and the slots ending in _data, which supply the rows of the test they are named after.
class TestVersionStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void every_in_place_writer_keeps_a_version_data();
    void every_in_place_writer_keeps_a_version();
    void restore_gives_back_the_exact_bytes();
    void limits_data();
    void limits();
    void version_not_kept_cancels_the_save_data();
    void version_not_kept_cancels_the_save();
    void versions_follow_a_move();
    void nothing_kept_without_a_folder();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Only builds the name. init does not create the folder, so a test can take its absence as
    // proof that nothing was stored.
    QString versions() const { return path("data/versions"); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVersionStore::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes its files, so each
    // row starts with an empty folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    version_store::set_folder(versions());
    // limits() lowers the total to a single byte; without this reset the tests after it would
    // inherit that.
    version_store::set_limits(version_store::MAX_PER_FILE, version_store::MAX_TOTAL_BYTES);
}

void TestVersionStore::cleanup() { version_store::set_folder(QString()); }

void TestVersionStore::every_in_place_writer_keeps_a_version_data()
{
    QTest::addColumn<QString>("writer");
    for (const char* writer : {"annotations", "headings", "headings removed", "reorder"}) {
        QTest::newRow(writer) << QString::fromLatin1(writer);
    }
}

// The bytes before the write are the version's, kept by a hard link to the
// replaced file (the same file system here); the file is the new one.
void TestVersionStore::every_in_place_writer_keeps_a_version()
{
    QFETCH(QString, writer);
    const QString file = path("報告書.pdf");
    pdf_fixtures::write_labelled_pdf(file, "Report", 2);
    // Removal needs headings to be there first. That extra save keeps a version too, so in this
    // row the list grows from one to two, which is why the count below is relative to `earlier`.
    if (writer == "headings removed") {
        run("headings", file);
    }
    const std::vector<version_store::Version> earlier = version_store::versions_of(file);
    const QByteArray before = digest_of(file);
    // Taken before the write, because afterwards the path leads to the new file with an inode of
    // its own.
    const qulonglong replaced = inode_of(file);
    run(writer, file);
    QVERIFY(digest_of(file) != before);
    const std::vector<version_store::Version> kept = version_store::versions_of(file);
    QCOMPARE(kept.size(), earlier.size() + 1);
    QCOMPARE(digest_of(kept.front().path), before);
    // A copy would pass the digest check above but fail here.
    QCOMPARE(inode_of(kept.front().path), replaced);
    QVERIFY(kept.front().path.endsWith(QStringLiteral("_報告書.pdf")));
    // The absolute value accepts a small difference in either direction.
    QVERIFY(qAbs(kept.front().kept_at.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QCOMPARE(kept.front().size, QFileInfo(kept.front().path).size());
    // A failed check counts only where qpdf is installed; without the tool the line passes.
    QVERIFY(pdf_fixtures::qpdf_check(kept.front().path) || !pdf_fixtures::have_tool("qpdf"));
}

// Restoring is itself a write that keeps what it replaces. The two saves leave [second, first];
// restoring the oldest makes that [third, second, first].
void TestVersionStore::restore_gives_back_the_exact_bytes()
{
    const QString file = path("plan.pdf");
    pdf_fixtures::write_labelled_pdf(file, "Plan", 2);
    const QByteArray first = digest_of(file);
    run("annotations", file, 0);
    const QByteArray second = digest_of(file);
    run("reorder", file);
    const QByteArray third = digest_of(file);
    std::vector<version_store::Version> kept = version_store::versions_of(file);
    QCOMPARE(kept.size(), size_t(2));
    version_store::restore(file, kept.back()); // the oldest: the file as it first was
    QCOMPARE(digest_of(file), first);
    // The list has to be read again, since the restore added an entry at the front and moved the
    // second state from index 0 to index 1.
    kept = version_store::versions_of(file);
    QCOMPARE(kept.size(), size_t(3));
    QCOMPARE(digest_of(kept.front().path), third); // the replaced bytes are a version
    version_store::restore(file, kept.at(1)); // the version after the first save
    QCOMPARE(digest_of(file), second);
}

void TestVersionStore::limits_data()
{
    QTest::addColumn<int>("per_file");
    QTest::addColumn<int>("total_in_files"); // the total limit, in sizes of the fixture
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("expected");
    // The first save and the five rounds would leave six versions. In each row one limit is tight
    // and the other too wide to matter: three per file here, room for two in all in the next.
    QTest::newRow("per file") << 3 << 100 << 5 << 3;
    QTest::newRow("in all") << 10 << 2 << 5 << 2;
}

void TestVersionStore::limits()
{
    QFETCH(int, per_file);
    QFETCH(int, total_in_files);
    QFETCH(int, saves);
    QFETCH(int, expected);
    const QString file = path("limits.pdf");
    pdf_fixtures::write_labelled_pdf(file, "Limits", 2);
    // Saved once before measuring, so that the size used for the total already includes headings.
    run("headings", file, 0);
    // The total counts in sizes a little above the file's.
    version_store::set_limits(per_file, qint64(total_in_files) * (QFileInfo(file).size() + 64));
    // Starts at 1 because round 0 is already in the file.
    for (int round = 1; round <= saves; ++round) {
        run("headings", file, round);
    }
    std::vector<version_store::Version> kept = version_store::versions_of(file);
    QCOMPARE(int(kept.size()), expected);
    // The newest are kept.
    for (size_t i = 1; i < kept.size(); ++i) {
        // Equal times are allowed, as quick saves may share a timestamp.
        QVERIFY(kept[i - 1].kept_at >= kept[i].kept_at);
    }

    // A file that is gone keeps its newest version, its only copy, whatever
    // the limit.
    const QString gone = path("gone.pdf");
    pdf_fixtures::write_labelled_pdf(gone, "Gone", 2);
    run("headings", gone, 0);
    QCOMPARE(version_store::versions_of(gone).size(), size_t(1));
    QVERIFY(QFile::remove(gone));
    // One byte is less than any version needs, so only the exceptions to the total can survive the
    // next save: the sole copy of the missing file and the version that save has just kept.
    version_store::set_limits(per_file, 1);
    run("headings", file, 99);
    QCOMPARE(version_store::versions_of(gone).size(), size_t(1));
    QCOMPARE(version_store::versions_of(file).size(), size_t(1)); // the one just kept
}

void TestVersionStore::version_not_kept_cancels_the_save_data()
{
    QTest::addColumn<QString>("writer");
    // "headings removed" has no row: it would need a headings save first, and the blocked folder
    // refuses that as well.
    for (const char* writer : {"annotations", "headings", "reorder"}) {
        QTest::newRow(writer) << QString::fromLatin1(writer);
    }
}

// A versions folder that cannot be made (a file holds its name): the save is
// refused with the reason, and the file is byte-identical.
void TestVersionStore::version_not_kept_cancels_the_save()
{
    QFETCH(QString, writer);
    // The parent folder must exist, or the blocking file could not be created.
    QVERIFY(QDir().mkpath(path("data")));
    QFile blocker(versions());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString file = path("kept.pdf");
    pdf_fixtures::write_labelled_pdf(file, "Kept", 2);
    const QByteArray before = digest_of(file);
    try {
        run(writer, file);
        QFAIL("saved without a version");
    } catch (const std::exception& e) {
        // The pointer form of the cast gives null for another exception type, so the test fails
        // with a normal message instead of throwing again.
        const auto* user_facing = dynamic_cast<const UserFacingError*>(&e);
        QVERIFY(user_facing);
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("以前の版")), e.what());
    }
    QCOMPARE(digest_of(file), before);
    // Hidden files are listed too, so a temporary file left by the refused save would show up. The
    // data folder is a directory and is filtered out.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
}

void TestVersionStore::versions_follow_a_move()
{
    const QString file = path("before.pdf");
    pdf_fixtures::write_labelled_pdf(file, "Move", 2);
    const QByteArray first = digest_of(file);
    run("annotations", file);
    const QString moved = path("after.pdf");
    // The file is renamed on disk first and the store told afterwards. The versions must then be
    // found under the new path alone.
    QVERIFY(QFile::rename(file, moved));
    version_store::follow_move(file, moved);
    QVERIFY(version_store::versions_of(file).empty());
    const std::vector<version_store::Version> kept = version_store::versions_of(moved);
    QCOMPARE(kept.size(), size_t(1));
    QCOMPARE(digest_of(kept.front().path), first);
}

void TestVersionStore::nothing_kept_without_a_folder()
{
    // Undoes the folder set by init. The save must still go through, and the usual folder must not
    // appear.
    version_store::set_folder(QString());
    const QString file = path("plain.pdf");
    pdf_fixtures::write_labelled_pdf(file, "Plain", 2);
    run("annotations", file);
    QVERIFY(version_store::versions_of(file).empty());
    QVERIFY(!QFileInfo::exists(versions()));
}

// Runs with a core application only, so no display is needed. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestVersionStore)
#include "test_version_store.moc"
