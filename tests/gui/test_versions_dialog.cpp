/*
 * Checks the versions dialog end to end against PDF files written into a temporary home. A test
 * writes a PDF, may save over it so that the version store gains entries, opens a dialog on the
 * file and calls `restore_row`, then compares SHA-256 digests to see whether the bytes changed.
 * The store's folder is global state: `init` points it into the temporary home and `cleanup`
 * resets it. Where a question box is expected, a `RecordingMessageBoxes` with its answers set has
 * to exist before `restore_row` is called.
 */
#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/version_store.h"
#include "gui/mainwindow/versions_dialog.h"
#include "support/pdf_fixtures.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A failed open or read gives an empty array, while a successful digest has 32 bytes.
QByteArray digest_of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

} // namespace

class TestVersionsDialog : public QObject {
    Q_OBJECT
private slots:
    void init() { version_store::set_folder(m_home.file("versions")); }
    void cleanup() { version_store::set_folder(QString()); }
    void lists_and_restores();
    void restore_refused_keeps_the_file();
    void no_versions();

private:
    // Lives as long as the test object, so the three tests share one home and keep apart by using
    // different file names.
    TempHome m_home;
};

// Two saves leave two versions; the older restored after a Yes gives back
// the first bytes, and the bytes it replaced become a third version.
void TestVersionsDialog::lists_and_restores()
{
    const QString file = m_home.file("plan.pdf");
    pdf_fixtures::write_labelled_pdf(file, "Plan", 2);
    const QByteArray first = digest_of(file);
    AnnotationModel model;
    model.id = annotation_model::new_model_id();
    model.kind = "rect";
    model.rect = QRectF(40, 40, 100, 60);
    // The store keeps the bytes a save replaces: this save files away `first`, and the settings
    // save below files away the annotated state. `latest` is then the file's current content, not
    // yet a version.
    annotation_model::save_models_in_place(file, {model});
    auto settings = heading_page_number_pdf::default_settings(2);
    settings["page"]["enabled"] = true;
    heading_page_number_pdf::overwrite_settings(file, settings);
    const QByteArray latest = digest_of(file);

    VersionsDialog dialog(file, QStringLiteral("plan.pdf"));
    QSignalSpy restored(&dialog, &VersionsDialog::restored);
    QCOMPARE(dialog.list->topLevelItemCount(), 2);
    QCOMPARE(dialog.list->topLevelItem(0)->text(2), QStringLiteral("2"));
    QVERIFY(dialog.restore_button->isEnabled());

    RecordingMessageBoxes boxes;
    boxes.answers = {QMessageBox::No};
    // Rows run from newest to oldest, so of the two rows row 1 is the one holding `first`.
    QVERIFY(!dialog.restore_row(1));
    QCOMPARE(digest_of(file), latest);
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY(boxes.shown.front().text.contains(QStringLiteral("plan.pdf")));
    QCOMPARE(boxes.shown.front().default_button, QMessageBox::No);

    boxes.answers = {QMessageBox::Yes};
    QVERIFY(dialog.restore_row(1));
    QCOMPARE(digest_of(file), first);
    QCOMPARE(restored.size(), 1);
    QCOMPARE(restored.front().front().toString(), file);
    QCOMPARE(dialog.list->topLevelItemCount(), 3);
    // The newest version comes first in `versions_of`, and the restore put the replaced bytes
    // there, so a restore can itself be undone.
    QCOMPARE(digest_of(version_store::versions_of(file).front().path), latest);
}

// A file that cannot be written (read-only): the reason is shown, the file
// and its versions stay as they were.
void TestVersionsDialog::restore_refused_keeps_the_file()
{
    const QString file = m_home.file("locked.pdf");
    pdf_fixtures::write_labelled_pdf(file, "Locked", 1);
    heading_page_number_pdf::overwrite_settings(file, heading_page_number_pdf::default_settings(1));
    const QByteArray now = digest_of(file);
    // Has to follow the settings save, which needs a writable file and leaves the one version that
    // the dialog lists.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
    VersionsDialog dialog(file, QStringLiteral("locked.pdf"));
    QCOMPARE(dialog.list->topLevelItemCount(), 1);
    RecordingMessageBoxes boxes;
    boxes.answers = {QMessageBox::Yes};
    QVERIFY(!dialog.restore_row(0));
    QCOMPARE(digest_of(file), now);
    // The question answered with Yes comes first, then the warning about the failed write, which
    // is why the last box is examined.
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown.back().icon, QMessageBox::Warning);
    QVERIFY(boxes.shown.back().text.contains(QStringLiteral("locked.pdf")));
    QCOMPARE(version_store::versions_of(file).size(), size_t(1));
    // Made writable again because some platforms refuse to delete a read-only file.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

void TestVersionsDialog::no_versions()
{
    const QString file = m_home.file("new.pdf");
    pdf_fixtures::write_labelled_pdf(file, "New", 1);
    VersionsDialog dialog(file, QStringLiteral("new.pdf"));
    // An empty history still gives one row, a placeholder text. Row 0 therefore exists but is no
    // version, and `restore_row(0)` has to turn it down.
    QCOMPARE(dialog.list->topLevelItemCount(), 1);
    QCOMPARE(dialog.list->topLevelItem(0)->text(0), QStringLiteral("以前の版はありません"));
    QVERIFY(!dialog.restore_button->isEnabled());
    QVERIFY(!dialog.restore_row(0));
}

QTEST_MAIN(TestVersionsDialog)
#include "test_versions_dialog.moc"
