// Password-protected PDFs in the viewer: the password dialog, a failed open
// showing no window, and in-place edits that keep the file's protection.

#include "gui/viewer/pdf_viewer.h"
#include "gui/viewer/password_dialog.h"

#include "core/annotation_model.h"
#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "core/pdf_tools.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include "editing_stand_in.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Matched exactly, case included: "Secret" is one of the wrong passwords below. The fixture's
// owner password is "owner-" followed by this one.
const QString PASSWORD = QStringLiteral("secret");

// The password a file needs now: opening without one fails, with it opens.
bool needs_password(const QString& path)
{
    // PdfUnlock::Never matters when a viewer is alive: a plain open would use the password that
    // viewer was given and succeed, while this one still reports the file as locked. That is why
    // the check can be made with the viewer open.
    try {
        PdfDocument::open(path, PdfRead::AsNeeded, PdfUnlock::Never);
        return false;
    } catch (const PdfEngineError& error) {
        // Only the engine's "PasswordError" counts. A file that fails for another reason, such as
        // damage, gives false, so false alone does not mean that the file opened.
        return error.kind() == QLatin1String("PasswordError");
    }
}

// Answers each password dialog with the next of `typed` (nothing: cancel),
// recording what the dialog showed.
struct PasswordAnswers {
    explicit PasswordAnswers(const QStringList& typed)
        : typed(typed)
    {
    }
    // Used up from the front by each dialog, so an instance serves one sequence of prompts.
    QStringList typed;
    QStringList messages; // the dialog's message each time it was asked
    QList<bool> masked;
    int asked = 0;

    // The handler keeps `this`, so the object must outlive every dialog run through `dialogs`. The
    // tests declare it before the viewer for that reason, as the viewer's constructor already
    // asks.
    void install(RecordingDialogs& dialogs)
    {
        dialogs.on_exec = [this](QDialog& dialog) {
            auto* asking = qobject_cast<PasswordDialog*>(&dialog);
            // Any other dialog is turned down without being counted, so `asked` stays a count of
            // password prompts.
            if (!asking) {
                return int(QDialog::Rejected);
            }
            ++asked;
            // isVisibleTo() tells whether the label would show along with its dialog, whether or
            // not the dialog is on screen. A hidden message is recorded as an empty string, which
            // keeps one entry per prompt.
            messages << (asking->message->isVisibleTo(asking) ? asking->message->text() : QString());
            masked << (asking->field->echoMode() == QLineEdit::Password);
            // Checked after recording, so a cancelled prompt counts too: cancelling at once gives
            // asked = 1 and messages = {""}.
            if (typed.isEmpty()) {
                return int(QDialog::Rejected);
            }
            asking->field->setText(typed.takeFirst());
            return int(QDialog::Accepted);
        };
    }
};

} // namespace

// Every test starts from a freshly encrypted two-page file and answers the viewer's prompts
// through PasswordAnswers, so no dialog waits for a user.
class TestPdfPassword : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void password_dialog_data();
    void password_dialog();
    void failed_open_shows_no_window_data();
    void failed_open_shows_no_window();
    void edits_in_place_keep_encryption_data();
    void edits_in_place_keep_encryption();
    void grant_ends_with_viewer();

private:
    // Held by pointer so that each run can have a new home while the test object itself lives on.
    std::unique_ptr<TempHome> m_home;
    QString m_file;
};

// Qt Test calls this before every data row. An edit that rewrites the file in place therefore
// never reaches the next row.
void TestPdfPassword::init()
{
    m_home = std::make_unique<TempHome>();
    m_file = m_home->file("locked.pdf");
    if (!pdf_fixtures::write_encrypted(m_file, PASSWORD)) {
        QSKIP("qpdf is missing; it makes the protected file");
    }
}

void TestPdfPassword::cleanup()
{
    m_home.reset();
}

// `messages` has one entry per prompt, so its length is also the expected number of prompts. The
// first is always empty; each later one tells of the answer before it.
void TestPdfPassword::password_dialog_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("messages");

    const QString wrong = PasswordDialog::WRONG;
    QTest::newRow("right") << QStringList{PASSWORD} << true << QStringList{""};
    QTest::newRow("wrong, then right") << QStringList{"nope", PASSWORD} << true << QStringList{"", wrong};
    // An empty answer is treated as a wrong password and not as cancelling: three answers give
    // three prompts, the last two with the message.
    QTest::newRow("empty, wrong, then right")
        << QStringList{"", "Secret", PASSWORD} << true << QStringList{"", wrong, wrong};
    QTest::newRow("cancel") << QStringList{} << false << QStringList{""};
    QTest::newRow("wrong, then cancel") << QStringList{"nope"} << false << QStringList{"", wrong};
    // The owner's password opens the file as well.
    QTest::newRow("owner's") << QStringList{"owner-" + PASSWORD} << true << QStringList{""};
}

void TestPdfPassword::password_dialog()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, opens);
    QFETCH(QStringList, messages);

    // The recorders and the answers have to be in place before the viewer exists, since its
    // constructor opens the file and asks.
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    PasswordAnswers answers(typed);
    answers.install(dialogs);
    PdfViewer viewer(m_file);

    QCOMPARE(answers.asked, messages.size());
    QCOMPARE(answers.messages, messages);
    // One entry per prompt: a single unmasked field among several is enough to fail.
    QVERIFY(!answers.masked.contains(false));
    QCOMPARE(dialogs.asked.first().title, QStringLiteral("パスワード"));
    // Neither a wrong password nor cancelling is a failure to report.
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(viewer.has_document(), opens);
    if (opens) {
        QCOMPARE(viewer.page_info->text(), QStringLiteral("1 / 2"));
        QCOMPARE(viewer.page_count(), 2);
    }
}

// Cancelling is the user's own choice and so shows neither window nor error box; a file that
// cannot be read shows one box and still no window.
void TestPdfPassword::failed_open_shows_no_window_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("boxes");

    QTest::newRow("password given") << "password" << true << 0;
    QTest::newRow("password cancelled") << "cancel" << false << 0;
    QTest::newRow("damaged") << "damaged" << false << 1;
    QTest::newRow("not a PDF") << "not_pdf" << false << 1;
}

void TestPdfPassword::failed_open_shows_no_window()
{
    QFETCH(QString, kind);
    QFETCH(bool, shown);
    QFETCH(int, boxes);

    QString file = m_file;
    if (kind == "damaged") {
        file = m_home->file("damaged.pdf");
        pdf_fixtures::write_damaged(file);
    } else if (kind == "not_pdf") {
        file = m_home->file("notes.pdf");
        pdf_fixtures::write_not_pdf(file);
    }
    RecordingMessageBoxes recorded_boxes;
    RecordingDialogs dialogs;
    // Only the first kind supplies a password. For the others an empty list means that any prompt
    // would be cancelled.
    PasswordAnswers answers(kind == "password" ? QStringList{PASSWORD} : QStringList{});
    answers.install(dialogs);
    PdfViewer viewer(file);

    // A window that does show is closed again from inside its run.
    bool was_visible = false;
    // Queued before exec(), so it runs from the event loop that exec() starts. If the viewer
    // declines to run, `was_visible` keeps its false.
    QTimer::singleShot(0, &viewer, [&] {
        was_visible = viewer.isVisible();
        viewer.reject();
    });
    // Rejected is expected whether the window showed or not, so it is `was_visible` that tells the
    // two outcomes apart.
    QCOMPARE(viewer.exec(), int(QDialog::Rejected));
    QCOMPARE(was_visible, shown);
    QCOMPARE(recorded_boxes.shown.size(), boxes);
    if (boxes) {
        QCOMPARE(recorded_boxes.shown.first().title, QStringLiteral("PDFを開けません"));
    }
}

void TestPdfPassword::edits_in_place_keep_encryption_data()
{
    QTest::addColumn<QString>("editor");
    QTest::newRow("page organizer") << "pages";
    QTest::newRow("annotations") << "annotations";
    QTest::newRow("headings") << "headings";
}

// Each editor, run from a viewer given the password, writes the file in place
// with the same protection (qpdf's own account of it equal), still needing the
// password, and with the edit in it.
void TestPdfPassword::edits_in_place_keep_encryption()
{
    QFETCH(QString, editor);
    if (!pdf_fixtures::have_tool("qpdf")) {
        QSKIP("qpdf is missing");
    }
    const QString before = pdf_fixtures::qpdf_encryption(m_file, PASSWORD);
    // Makes sure that there is protection to keep. Without it, two equal accounts of an
    // unencrypted file would pass the comparison after the edit.
    QVERIFY(before.contains("R = 6"));
    QVERIFY(needs_password(m_file));

    EditingStandIn::edit = [&](const QString& path) {
        if (editor == "pages") {
            pdf_tools::save_reordered_in_place(path, {1, 0}, {{1, 90}}); // source page 2 first, turned
        } else if (editor == "annotations") {
            AnnotationModel model;
            model.id = annotation_model::new_model_id();
            model.kind = "rect";
            model.rect = QRectF(40, 40, 100, 60);
            annotation_model::save_models_in_place(path, {model});
        } else {
            auto settings = heading_page_number_pdf::default_settings(2);
            settings["top"]["enabled"] = true;
            settings["top"]["text"] = "社外秘";
            heading_page_number_pdf::overwrite_settings(path, settings);
        }
    };
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    PasswordAnswers answers(QStringList{PASSWORD});
    answers.install(dialogs);
    ViewerWithEditingStandIn viewer(m_file);
    QVERIFY(viewer.has_document());
    // Attached after the file is open, so the one signal expected below can only come from the
    // edit.
    QSignalSpy changed(&viewer, &PdfViewer::file_changed);
    viewer.open_page_editor();
    QVERIFY2(boxes.shown.isEmpty(), boxes.shown.isEmpty() ? "" : qPrintable(boxes.shown.first().text));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(answers.asked, 1); // the editor and the reopening took the viewer's password
    QVERIFY(viewer.has_document());

    // Compared as whole text, so a change in any setting that qpdf lists is caught, not just the
    // loss of the password.
    QCOMPARE(pdf_fixtures::qpdf_encryption(m_file, PASSWORD), before);
    QVERIFY(needs_password(m_file));
    QProcess qpdf;
    // A second program reads the result, so a file that only this engine can open does not pass.
    // Both output streams are joined because the wanted sentence and any complaints may be on
    // either.
    qpdf.start("qpdf", {"--password=" + PASSWORD, "--check", m_file});
    QVERIFY(qpdf.waitForFinished(60000));
    const QString check = QString::fromUtf8(qpdf.readAllStandardOutput() + qpdf.readAllStandardError());
    QVERIFY2(qpdf.exitCode() == 0 && check.contains("No syntax or stream encoding errors"), qPrintable(check));

    const PdfDocument written = PdfDocument::open(m_file, PdfRead::AsNeeded, PASSWORD);
    if (editor == "pages") {
        // Order {1, 0} puts source page 2 at index 0, and the turn given for source index 1 has to
        // move with it: 90 degrees at index 0.
        QVERIFY(written.page(0).text().text.contains("page 2"));
        QCOMPARE(written.page_rotation(0), 90);
    } else if (editor == "annotations") {
        // The cast matches the type of size(), as QCOMPARE wants both sides alike.
        QCOMPARE(annotation_model::load_models_from_pdf(written).size(), size_t(1));
    } else {
        QVERIFY(written.page(0).text(true).text.contains(QStringLiteral("社外秘")));
    }
}

// The password lives as long as the viewer that was given it.
void TestPdfPassword::grant_ends_with_viewer()
{
    RecordingDialogs dialogs;
    PasswordAnswers answers(QStringList{PASSWORD});
    answers.install(dialogs);
    {
        // The inner block is the viewer's whole life; the checks after it run with the viewer
        // destroyed.
        PdfViewer viewer(m_file);
        QVERIFY(viewer.has_document());
        QCOMPARE(PdfPasswordGrant::password_for(m_file), std::optional<QString>(PASSWORD));
        // Unlocked, not merely opened: the pages' contents decrypt.
        QCOMPARE(PdfDocument::open(m_file).page(1).text().text.trimmed(), QStringLiteral("Secret page 2"));
    }
    // The same path and the same plain open that worked inside the block must fail now, which
    // shows that the password was not kept anywhere else for that path.
    QCOMPARE(PdfPasswordGrant::password_for(m_file), std::nullopt);
    QVERIFY(needs_password(m_file));
    QVERIFY_THROWS_EXCEPTION(PdfEngineError, PdfDocument::open(m_file));
}

QTEST_MAIN(TestPdfPassword)
#include "test_pdf_password.moc"
#include "moc_editing_stand_in.cpp"
