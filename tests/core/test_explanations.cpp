#include "core/annotation_pdf.h"
#include "core/explanations.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "core/pdf_tools.h"
#include "core/safe_write.h"
#include "support/pdf_fixtures.h"
#include "support/read_only_folder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace pdf_fixtures;

namespace {

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// The text the user is shown for what `fn` throws; empty when it succeeds.
QString failure_of(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return failure_text(e);
    }
    return {};
}

// A path part of a hidden file: "/.name" or "「.name".
bool shows_hidden_file(const QString& text)
{
    static const QRegularExpression hidden(QStringLiteral(R"([/\\「]\.[^./\\])"));
    return text.contains(hidden);
}

} // namespace

class TestExplanations : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void broken_inputs_data();
    void broken_inputs();
    void library_words_follow_in_parentheses_data();
    void library_words_follow_in_parentheses();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExplanations::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("入力")));
    QVERIFY(QDir().mkpath(path("出力")));
}

void TestExplanations::cleanup() { m_dir.reset(); }

// Every broken input against every operation that meets it, with the whole
// text the user reads. {file} is the source "入力/報告書.pdf", {folder} its
// folder; {out} the file an operation makes ("出力/結合.pdf", or the first
// page "出力/報告書_001.pdf" of a split), {out folder} the folder it goes to.
void TestExplanations::broken_inputs_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");

    // What each input gets to say, and whether opening the source (else
    // writing the result) is where it fails. The in-place saves write the
    // source itself, so their {out} is {file}.
    struct Input {
        const char* name;
        bool at_open;
        const char* sentence;
    };
    const Input inputs[] = {
        {"encrypted", true, "「{file}」はパスワードで保護されています。"},
        {"empty", true, "「{file}」は空のファイル（0バイト）です。"},
        {"not a PDF", true, "「{file}」はPDFではないか、壊れています（no objects found）。"},
        {"truncated", true, "「{file}」はPDFではないか、壊れています（truncated object）。"},
        {"missing", true, "「{file}」が見つかりません。"},
        {"read-only folder", false, "フォルダー「{out folder}」に書き込む権限がありません。"},
        {"read-only file", false, "「{out}」は読み取り専用のため保存できません。ファイルは変更されていません。"},
        {"disk full", false, "ディスクの空きが足りないため「{out}」を保存できません。"},
    };
    // Each operation's prefixes when opening its source fails and when
    // writing its result fails (the texts of the page operations).
    struct Operation {
        const char* name;
        const char* open_prefix;
        const char* write_prefix;
    };
    const Operation operations[] = {
        {"open", "", nullptr},
        {"merge", "PDF結合に失敗しました: PDFを開けません: ", "PDF結合に失敗しました: "},
        {"split", "PDFを開けません: ", "PDF分割に失敗しました: "},
        {"extract", "PDFを開けません: ", "ページ抽出に失敗しました: "},
        {"annotation save", "", ""},
        {"headings save", "", ""},
        {"organizer save", "PDFを開けません: ", "ページ編集の保存に失敗しました: "},
    };
    for (const Input& input : inputs) {
        for (const Operation& operation : operations) {
            QString expected;
            if (input.at_open) {
                expected = QString::fromUtf8(operation.open_prefix) + QString::fromUtf8(input.sentence);
            } else if (operation.write_prefix) {
                expected = QString::fromUtf8(operation.write_prefix) + QString::fromUtf8(input.sentence);
            } // else: opening a good source succeeds, whatever its folder
            QTest::addRow("%s, %s", input.name, operation.name) << input.name << operation.name << expected;
        }
    }
}

void TestExplanations::broken_inputs()
{
    QFETCH(QString, input);
    QFETCH(QString, operation);
    QFETCH(QString, expected);

    const QString source = path("入力/報告書.pdf");
    const QString good = write_labelled_pdf(path("入力/good.pdf"), "Good", 2);
    const bool in_place = operation.endsWith("save");
    const QString out = in_place ? source : operation == "split" ? path("出力/報告書_001.pdf") : path("出力/結合.pdf");
    if (input == "encrypted") {
        if (!write_encrypted(source)) {
            QSKIP("qpdf is not installed: no encrypted fixture");
        }
    } else if (input == "empty") {
        write_zero_byte(source);
    } else if (input == "not a PDF") {
        write_not_pdf(source);
    } else if (input == "truncated") {
        write_truncated(source);
    } else if (input != "missing") {
        write_labelled_pdf(source, "Source", 2);
    }
    ReadOnlyFolder locked(QFileInfo(out).absolutePath());
    if (input == "read-only folder" && !locked.lock()) {
        QSKIP("the folder cannot be made read-only here (root without chattr)");
    }
    if (input == "read-only file") {
        if (!in_place) {
            write_labelled_pdf(out, "Old", 1);
        }
        QVERIFY(QFile::setPermissions(out, QFile::ReadOwner | QFile::ReadUser));
    }
    std::unique_ptr<safe_write::ScopedFaults> faults;
    if (input == "disk full") {
        safe_write::Faults disk_full;
        disk_full.fail_write_after = 100;
        faults = std::make_unique<safe_write::ScopedFaults>(disk_full);
    }

    const QHash<QString, std::function<void()>> run = {
        {"open", [&] { PdfDocument::open(source); }},
        {"merge", [&] { pdf_tools::merge_pdfs({good, source}, out); }},
        {"split", [&] { pdf_tools::split_pdf(source, path("出力")); }},
        {"extract", [&] { pdf_tools::extract_pages(source, {0}, out); }},
        {"annotation save",
         [&] { annotation_model::save_models_in_place(source, {sample_annotation(0, 0)}); }},
        {"headings save",
         [&] { heading_page_number_pdf::overwrite_settings(source, heading_page_number_pdf::default_settings(2)); }},
        {"organizer save", [&] { pdf_tools::save_reordered_in_place(source, {1, 0}, {}); }},
    };
    const QString message = failure_of(run.value(operation));

    expected.replace("{file}", native(source))
        .replace("{folder}", native(path("入力")))
        .replace("{out folder}", native(QFileInfo(out).absolutePath()))
        .replace("{out}", native(out));
    QCOMPARE(message, expected);
    QVERIFY2(!shows_hidden_file(message), qPrintable(message));
}

// The library's own words are kept where they tell more than the sentence,
// and dropped where they would name one of our temporary files.
void TestExplanations::library_words_follow_in_parentheses_data()
{
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    const int damaged = int(FileProblem::NotPdfOrDamaged);
    QTest::newRow("damaged, with words") << damaged << "cannot find startxref"
                                         << "「/d/a.pdf」はPDFではないか、壊れています（cannot find startxref）。";
    QTest::newRow("damaged, naming a temporary file")
        << damaged << "cannot open file '/d/.a.0f3c.quillfern_tmp.pdf': Permission denied"
        << "「/d/a.pdf」はPDFではないか、壊れています。";
    QTest::newRow("damaged, no words") << damaged << "" << "「/d/a.pdf」はPDFではないか、壊れています。";
    QTest::newRow("password: the words add nothing")
        << int(FileProblem::PasswordProtected) << "document is encrypted and needs a password"
        << "「/d/a.pdf」はパスワードで保護されています。";
    QTest::newRow("write failed, words of the system")
        << int(FileProblem::WriteFailed) << "Input/output error" << "「/d/a.pdf」を保存できません（Input/output error）。";
    QTest::newRow("relative path parts are no hidden files")
        << int(FileProblem::WriteFailed) << "see ../x and ./y" << "「/d/a.pdf」を保存できません（see ../x and ./y）。";
}

void TestExplanations::library_words_follow_in_parentheses()
{
    QFETCH(int, problem);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    QCOMPARE(explanation(FileFailure{FileProblem(problem), 0, "/d/a.pdf"}, detail), native(expected));
}

QTEST_GUILESS_MAIN(TestExplanations)
#include "test_explanations.moc"
