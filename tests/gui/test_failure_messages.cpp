// What the windows show when a user's PDF cannot be opened or saved: the
// box's title and its whole text, which explains the problem in Japanese
// and names the user's file or folder.

#include "gui/annotation/annotation_editor.h"
#include "gui/viewer/heading_page_number_dialog.h"
#include "gui/viewer/page_organizer.h"
#include "gui/viewer/pdf_viewer.h"
#include "support/pdf_fixtures.h"
#include "support/read_only_folder.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace pdf_fixtures;

// Table-driven: a row names a window, the state of its input file and the box expected, and one
// test body builds the input, brings the window up and compares the last box recorded.
class TestFailureMessages : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void boxes_explain_the_failure_data();
    void boxes_explain_the_failure();

private:
    // Made anew before each data row and dropped after it, so files and permissions left by one
    // row cannot reach the next.
    std::unique_ptr<TempHome> m_home;
};

void TestFailureMessages::init() { m_home = std::make_unique<TempHome>(); }

void TestFailureMessages::cleanup() { m_home.reset(); }

// {file} is the user's PDF "書類/見積書.pdf", {folder} its folder.
void TestFailureMessages::boxes_explain_the_failure_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // Qt Test calls the data function before init(), so no home folder exists yet and the rows
    // cannot hold real paths. The placeholders stay in the text until the test body fills them in.
    const QString read_only = "「{file}」は読み取り専用のため保存できません。ファイルは変更されていません。";
    const QString locked = "フォルダー「{folder}」に書き込む権限がありません。";
    // Run on its own, without the password the viewer asks for.
    QTest::newRow("headings dialog, encrypted") << "headings dialog" << "encrypted" << "PDFを開けません"
                                                << "「{file}」はパスワードで保護されています。";
    QTest::newRow("viewer, empty") << "viewer" << "empty" << "PDFを開けません"
                                   << "「{file}」は空のファイル（0バイト）です。";
    QTest::newRow("organizer, not a PDF") << "organizer" << "not a PDF" << "PDFを開けません"
                                          << "「{file}」はPDFではないか、壊れています（no objects found）。";
    QTest::newRow("annotation editor, truncated")
        << "annotation editor" << "truncated" << "PDFを開けません"
        << "「{file}」はPDFではないか、壊れています（truncated object）。";
    QTest::newRow("headings dialog, missing") << "headings dialog" << "missing" << "PDFを開けません"
                                              << "「{file}」が見つかりません。";
    // The organizer puts its own sentence in front of the reason, while the annotation editor and
    // the headings dialog show the reason alone.
    QTest::newRow("organizer save, read-only file")
        << "organizer save" << "read-only file" << "上書き保存エラー" << "ページ編集の保存に失敗しました: " + read_only;
    QTest::newRow("organizer save, read-only folder")
        << "organizer save" << "read-only folder" << "上書き保存エラー" << "ページ編集の保存に失敗しました: " + locked;
    QTest::newRow("annotation save, read-only file") << "annotation save" << "read-only file" << "保存エラー" << read_only;
    QTest::newRow("annotation save, read-only folder") << "annotation save" << "read-only folder" << "保存エラー" << locked;
    QTest::newRow("headings save, read-only file") << "headings save" << "read-only file" << "保存エラー" << read_only;
    QTest::newRow("headings save, read-only folder") << "headings save" << "read-only folder" << "保存エラー" << locked;
}

void TestFailureMessages::boxes_explain_the_failure()
{
    QFETCH(QString, window);
    QFETCH(QString, input);
    QFETCH(QString, title);
    QFETCH(QString, text);

    const QString folder = m_home->file("書類");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/見積書.pdf";
    // Without the tool that encrypts, the row is skipped and not failed, since the fixture could
    // not be made.
    if (input == "encrypted") {
        if (!write_encrypted(file)) {
            QSKIP("qpdf is not installed: no encrypted fixture");
        }
    } else if (input == "empty") {
        write_zero_byte(file);
    } else if (input == "not a PDF") {
        write_not_pdf(file);
    } else if (input == "truncated") {
        // "missing" matches none of the branches, so nothing is written for it. The read-only rows
        // reach the last branch and get a sound two-page PDF, which leaves saving as the step that
        // fails.
        write_truncated(file);
    } else if (input != "missing") {
        write_labelled_pdf(file, "Quote", 2);
    }

    // The recorder must stand before any window is built, because the opening rows do nothing but
    // construct the window and expect its box. Yes as the default answer lets a save that asks
    // first go on to its failure.
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    RecordingDialogs dialogs;
    // Built for every row, but locked only for the read-only folder rows. The PDF is already
    // written by then, as it could not be created in a locked folder.
    ReadOnlyFolder locked(folder);
    if (input == "read-only file") {
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser));
    } else if (input == "read-only folder" && !locked.lock()) {
        QSKIP("the folder cannot be made read-only here (root without chattr)");
    }
    if (window == "viewer") {
        PdfViewer viewer(file);
    } else if (window.startsWith("organizer")) {
        PageOrganizerDialog organizer(file);
        if (window == "organizer save") {
            organizer.save_overwrite();
        }
    } else if (window.startsWith("annotation")) {
        AnnotationEditorDialog editor(file);
        if (window == "annotation save") {
            editor.save_overwrite();
        }
    } else {
        // Serves both "headings dialog" and "headings save". The save goes through the button, as
        // a user's would.
        HeadingPageNumberDialog headings(file);
        if (window == "headings save") {
            headings.save_button->click();
        }
    }

    // Stops the test before back() is called on an empty list. The last box is the one compared,
    // because a confirmation question may come before the error.
    QVERIFY(!boxes.shown.isEmpty());
    const RecordingMessageBoxes::Shown& shown = boxes.shown.back();
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.title, title);
    // replace() changes the string it is called on, so it works on a copy of the row's text. A
    // placeholder the row does not use is simply not found.
    QCOMPARE(shown.text, QString(text)
                             .replace("{file}", QDir::toNativeSeparators(file))
                             .replace("{folder}", QDir::toNativeSeparators(folder)));
}

QTEST_MAIN(TestFailureMessages)
#include "test_failure_messages.moc"
