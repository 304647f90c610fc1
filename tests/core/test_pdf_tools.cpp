/*
 * Exercises the functions that merge, split, extract, reorder and insert PDF pages by running them
 * on small generated files and reading the results back. Each test starts in a fresh temporary
 * folder, builds its sources there, runs an operation and compares page texts, rotations, links or
 * error messages with expected values. Results are read through PdfDocument and, where installed,
 * through the external programs qpdf and pdftotext. Failure tests also compare file bytes from
 * before and after the call, and several tests look for leftover temporary files. Tests with a
 * matching _data slot run once per table row.
 */
#include "core/pdf_engine.h"
#include "core/pdf_tools.h"
#include "support/bulk_pdf_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/root_user.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>


using namespace pdf_fixtures;
using IntList = QList<int>;
using TurnMap = QMap<int, int>;

namespace {

QByteArray bytes_of(const QString& path)
{
    // An unreadable path and an empty file both give an empty array. Before-and-after comparisons
    // therefore also work for a target that is a folder or does not exist, but there they only
    // show that no readable file appeared.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test tables store QList columns, while the page tools are called with std::vector, so the
// index lists are converted just before the call.
std::vector<int> to_vector(const IntList& list) { return std::vector<int>(list.begin(), list.end()); }

// Runs `fn` and returns the PdfToolError's message; empty when nothing failed.
template <typename Fn>
QString failure_of(Fn&& fn)
{
    // Only PdfToolError is turned into a message; another exception type leaves this helper and
    // the test fails through it. Callers compare the result with an empty string to assert
    // success.
    try {
        fn();
    } catch (const PdfToolError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

// QtTest runs the private slots as tests, except for init and the slots ending in _data, which
// supply rows to the slot of the same name. The helpers sit in a plain private section so that
// they are not run as tests. A new data-driven test needs both slots declared here, with exactly
// matching names.
class TestPdfTools : public QObject {
    Q_OBJECT
private slots:
    void init();

    void merge_keeps_order_rotation_and_annotations();
    void split_names_and_pages_data();
    void split_names_and_pages();
    void split_thousand_pages();
    void thousands_of_pages_as_readers_see_them();
    void split_replaces_existing_and_empty_source();
    void extract_pages_data();
    void extract_pages();
    void save_reordered_turns_data();
    void save_reordered_turns();
    void save_reordered_in_place();
    void insert_pages_data();
    void insert_pages();
    void equal_pages_stay_separate_objects_data();
    void equal_pages_stay_separate_objects();
    void links_follow_copied_pages_data();
    void links_follow_copied_pages();
    void document_information_never_copied_data();
    void document_information_never_copied();
    void failure_messages_data();
    void failure_messages();
    void permissions_only_encryption_is_readable();
    void broken_inputs_data();
    void broken_inputs();
    void failed_write_leaves_files_unchanged_data();
    void failed_write_leaves_files_unchanged();

private:
    // Dereferences m_dir, so it works only after init() has run.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Writes a PDF whose page i shows "{label} {i+1}" with the given rotations.
    QString make(const QString& name, const QString& label, int count, const IntList& rotations = {});
    // The output passes qpdf --check and shows these page texts in pdftotext.
    void check_output(const QString& file, const QStringList& texts);
    QStringList temp_files() const;

    // Owns the folder holding the files of the current test or row. Replacing it deletes the
    // previous folder with its contents, so no path may be kept from one row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before each test function and before each row of a data-driven one. Rows can
// therefore reuse names such as out.pdf without seeing an earlier row's output.
void TestPdfTools::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestPdfTools::make(const QString& name, const QString& label, int count, const IntList& rotations)
{
    DocSpec layout;
    const QStringList texts = labels(label, count);
    for (int i = 0; i < count; ++i) {
        // A rotation list shorter than the page count is filled up with 0: {90} with three pages
        // gives 90, 0, 0. The split test relies on this when it expects 90 on the first page only.
        layout.pages.push_back({A4, i < rotations.size() ? rotations[i] : 0, texts[i]});
    }
    write_pdf(path(name), layout);
    return path(name);
}

void TestPdfTools::check_output(const QString& file, const QStringList& texts)
{
    // A failed check returns from this helper only, not from the test that called it. The test is
    // still recorded as failed, but its later lines run, so they must cope with a missing or wrong
    // output.
    QVERIFY2(QFile::exists(file), qPrintable(file));
    // The page count is checked through the project's own reader, so it is verified even on a
    // machine without the external tools. The two checks below only warn when their tool is
    // missing.
    QCOMPARE(PdfDocument::open(file).page_count(), int(texts.size()));
    if (have_tool("qpdf")) {
        QString report;
        QVERIFY2(qpdf_check(file, &report), qPrintable(report));
    } else {
        qWarning("qpdf is not installed: output not checked by qpdf");
    }
    if (have_tool("pdftotext")) {
        // page_texts gives an optional result, so a failed run of the tool is reported by QVERIFY
        // before the value is dereferenced. The comparison covers page order as well as text,
        // since the list holds one entry per page.
        const auto read = page_texts(file);
        QVERIFY(read);
        QCOMPARE(*read, texts);
    } else {
        qWarning("pdftotext is not installed: page texts not checked");
    }
}

QStringList TestPdfTools::temp_files() const
{
    QStringList found;
    // The name pattern has to match the temporary names the tools use; if those change, this
    // search finds nothing and the checks built on it pass without testing anything. Hidden files
    // and subfolders are included because a leftover may start with a dot or lie beside an output
    // in a nested folder.
    QDirIterator it(m_dir->path(), {"*quillfern_tmp*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

void TestPdfTools::merge_keeps_order_rotation_and_annotations()
{
    const QString a = make("a.pdf", "A", 2, {0, 90});
    DocSpec layout;
    layout.pages = {{A4, 0, "B page 1"}, {A4_LANDSCAPE, 270, "B page 2"}, {A4, 180, "B page 3"}};
    // Index 2 is the third page of b.pdf, which becomes index 4 in the merged file after the two
    // pages of a.pdf. The annotation is looked up there below.
    layout.raw_annotations = {{2, "<< /Type /Annot /Subtype /Square /Rect [10 10 80 80] /C [0 0 1] /T (Other)"
                                " /Subj (QuillFernHPN|page) >>"}};
    write_pdf(path("b.pdf"), layout);
    const QByteArray a_before = bytes_of(a);
    const QByteArray b_before = bytes_of(path("b.pdf"));

    const QString out = path("merged.pdf");
    pdf_tools::merge_pdfs({a, path("b.pdf")}, out);

    check_output(out, {"A page 1", "A page 2", "B page 1", "B page 2", "B page 3"});
    PdfDocument doc = PdfDocument::open(out);
    const int rotations[] = {0, 90, 0, 270, 180};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(doc.page_rotation(i), rotations[i]);
    }
    // Merged page 4 was built as landscape A4 with a 270 degree rotation. The expected portrait
    // size shows that page_rect gives the size after rotation, so this line depends on both the
    // page box and the rotation being copied.
    QCOMPARE(doc.page_rect(3).size(), QSizeF(595, 842));
    const auto annots = doc.page(4).annotations();
    QCOMPARE(annots.size(), size_t(1));
    QCOMPARE(annots[0].subject(), QString("QuillFernHPN|page"));
    QCOMPARE(bytes_of(a), a_before);
    QCOMPARE(bytes_of(path("b.pdf")), b_before);
    QVERIFY(temp_files().isEmpty());
}

void TestPdfTools::split_names_and_pages_data()
{
    // The rows fix the naming rule: only the last extension is removed, then an underscore, the
    // page number padded to three digits and a lower-case .pdf are added. So report.final.pdf
    // keeps its inner dot, Scan.PDF gives Scan_001.pdf, and .notes.pdf keeps its leading dot.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("three pages") << "a.pdf" << 3 << QStringList{"a_001.pdf", "a_002.pdf", "a_003.pdf"};
    QTest::newRow("stem keeps inner dots") << "report.final.pdf" << 2
                                           << QStringList{"report.final_001.pdf", "report.final_002.pdf"};
    QTest::newRow("upper-case extension") << "Scan.PDF" << 1 << QStringList{"Scan_001.pdf"};
    QTest::newRow("japanese name") << "請求書.pdf" << 1 << QStringList{"請求書_001.pdf"};
    QTest::newRow("hidden file") << ".notes.pdf" << 1 << QStringList{".notes_001.pdf"};
    QTest::newRow("twelve pages") << "b.pdf" << 12
                                  << QStringList{"b_001.pdf", "b_002.pdf", "b_003.pdf", "b_004.pdf", "b_005.pdf",
                                                 "b_006.pdf", "b_007.pdf", "b_008.pdf", "b_009.pdf", "b_010.pdf",
                                                 "b_011.pdf", "b_012.pdf"};
}

void TestPdfTools::split_names_and_pages()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QStringList, names);
    const QString source = make(name, "S", count, {90});
    const QByteArray before = bytes_of(source);
    // The folder must exist before the call, since split_pdf reports an error for a missing output
    // folder instead of creating it.
    QVERIFY(QDir().mkpath(path("out")));

    const QStringList created = pdf_tools::split_pdf(source, path("out"));

    QStringList expected;
    for (const QString& n : names) {
        expected << QDir(path("out")).filePath(n);
    }
    // Compares full paths in order: the returned list must follow the page order and point into
    // the output folder, because the loop below uses created[i] as the file for page i.
    QCOMPARE(created, expected);
    const QStringList texts = labels("S", count);
    for (int i = 0; i < count; ++i) {
        check_output(created[i], {texts[i]});
        QCOMPARE(PdfDocument::open(created[i]).page_rotation(0), i == 0 ? 90 : 0);
    }
    // Counts hidden files too, so a temporary file left behind under whatever name makes the count
    // too high.
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden).size(), count);
    QCOMPARE(bytes_of(source), before);
}

void TestPdfTools::split_thousand_pages()
{
    const QString source = make("a.pdf", "T", 1000);
    QVERIFY(QDir().mkpath(path("out")));
    const QStringList created = pdf_tools::split_pdf(source, path("out"));
    QCOMPARE(created.size(), 1000);
    // Three digits are a minimum width, not a limit: page 1 is padded to 001, page 999 fills the
    // width and page 1000 grows to four digits. Index 998 is page 999 and index 999 is page 1000.
    QCOMPARE(QFileInfo(created[0]).fileName(), QString("a_001.pdf"));
    QCOMPARE(QFileInfo(created[998]).fileName(), QString("a_999.pdf"));
    QCOMPARE(QFileInfo(created[999]).fileName(), QString("a_1000.pdf"));
    check_output(created[999], {"T page 1000"});
}

// 2,000 pages merged from four inputs (two with flat page trees, two with
// nested ones), then split again: what qpdf and pdftotext read in the outputs
// is the pages and links that went in.
void TestPdfTools::thousands_of_pages_as_readers_see_them()
{
    // The whole test reads its results through these two programs, so unlike check_output it is
    // skipped when either one is missing.
    if (!have_tool("qpdf") || !have_tool("pdftotext")) {
        QSKIP("qpdf and pdftotext are needed to read the outputs");
    }
    constexpr int PER_INPUT = 500;
    const QByteArray names[] = {"Alpha", "Bravo", "Charlie", "Delta"};
    // 0 gives an input a flat page tree, other values a nested one. Mixing the two in one merge
    // covers sources whose pages do not all hang directly under the root of the tree.
    const int fanouts[] = {0, 8, 0, 3};
    QStringList inputs;
    for (int k = 0; k < 4; ++k) {
        inputs << path(QString::fromLatin1(names[k]) + ".pdf");
        // Page n links to page n + 1 (the last to the first) and to itself.
        bulk_pdf_fixtures::write_text_pages(inputs.back(), PER_INPUT, names[k], true, fanouts[k]);
    }
    const QString merged = path("merged.pdf");
    pdf_tools::merge_pdfs(inputs, merged);

    QString report;
    QVERIFY2(qpdf_check(merged, &report), qPrintable(report));
    const auto texts = page_texts(merged);
    QVERIFY(texts);
    QCOMPARE(texts->size(), 4 * PER_INPUT);
    const auto targets = link_targets(merged);
    QVERIFY(targets);
    QCOMPARE(targets->size(), 4 * PER_INPUT);
    for (int g = 0; g < 4 * PER_INPUT; ++g) {
        const int k = g / PER_INPUT;
        const int n = g % PER_INPUT;
        // The space after the number keeps page 1 from also matching page 10 or 100, whose text
        // would start with the same characters.
        const QString first_line = QString::fromLatin1(names[k]) + QStringLiteral(" %1 ").arg(n + 1);
        QVERIFY2((*texts)[g].startsWith(first_line), qPrintable(QString("page %1: %2").arg(g + 1).arg((*texts)[g].left(40))));
        // Links stay inside their own input, so the next page wraps within each block of 500. For
        // g = 1337, k is 2 and n is 337, which gives targets 1338 and 1337. For g = 499, the last
        // page of the first input, the first target wraps to 0 instead of running on to 500.
        const QList<int> expected = {k * PER_INPUT + (n + 1) % PER_INPUT, g};
        QVERIFY2((*targets)[g] == expected, qPrintable(QString("page %1 links to %2 %3").arg(g + 1)
                                                          .arg((*targets)[g].value(0)).arg((*targets)[g].value(1))));
    }

    QVERIFY(QDir().mkpath(path("pages")));
    const QStringList created = pdf_tools::split_pdf(merged, path("pages"));
    QCOMPARE(created.size(), 4 * PER_INPUT);
    QCOMPARE(QFileInfo(created.last()).fileName(), QString("merged_2000.pdf"));
    // The samples are 0-based merged pages: both ends, the two sides of the border between the
    // first and second input (499 and 500), and one page inside the third input (1337).
    for (const int g : {0, 1, 499, 500, 1337, 1999}) {
        QVERIFY2(qpdf_check(created[g], &report), qPrintable(report));
        const auto page = page_texts(created[g]);
        QVERIFY(page);
        QCOMPARE(*page, QStringList{(*texts)[g]});
        // The link to the next page has no target in a one-page file; the
        // one to the page itself stays.
        const auto links = link_targets(created[g]);
        QVERIFY(links);
        QCOMPARE(*links, QList<QList<int>>{{0}});
    }
}

void TestPdfTools::split_replaces_existing_and_empty_source()
{
    const QString source = make("a.pdf", "New", 2);
    QVERIFY(QDir().mkpath(path("out")));
    // The old file has three pages under a name the split is about to use. The check below expects
    // a single page with the new text, so the existing file must be replaced as a whole.
    write_labelled_pdf(path("out/a_002.pdf"), "Old", 3);
    const QStringList created = pdf_tools::split_pdf(source, path("out"));
    QCOMPARE(created.size(), 2);
    check_output(created[1], {"New page 2"});

    PdfDocument empty = PdfDocument::create();
    empty.save(path("empty.pdf"));
    QVERIFY(QDir().mkpath(path("none")));
    // A source without pages is not an error for split_pdf: it returns an empty list and writes
    // nothing. Extraction differs, as it reports an error when no page is left to write.
    QCOMPARE(pdf_tools::split_pdf(path("empty.pdf"), path("none")), QStringList());
    QVERIFY(QDir(path("none")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestPdfTools::extract_pages_data()
{
    // The source has three pages, so valid indexes are 0 to 2. Others, negative ones included, are
    // dropped without an error, while the given order and repeats are kept: {5, 0, 99} leaves page
    // 1 alone and {1, 1, -1} gives page 2 twice. An error follows only when nothing remains.
    QTest::addColumn<IntList>("indexes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("error");
    QTest::newRow("out of range skipped") << IntList{5, 0, 99} << QStringList{"E page 1"} << "";
    QTest::newRow("given order") << IntList{2, 0} << QStringList{"E page 3", "E page 1"} << "";
    QTest::newRow("repeat copied twice") << IntList{1, 1, -1} << QStringList{"E page 2", "E page 2"} << "";
    QTest::newRow("all out of range") << IntList{7, 99} << QStringList{} << "抽出するページがありません。";
    QTest::newRow("empty list") << IntList{} << QStringList{} << "抽出するページがありません。";
}

void TestPdfTools::extract_pages()
{
    QFETCH(IntList, indexes);
    QFETCH(QStringList, texts);
    QFETCH(QString, error);
    const QString source = make("e.pdf", "E", 3, {0, 270});
    const QString out = path("extract.pdf");
    const QString message = failure_of([&] { pdf_tools::extract_pages(source, to_vector(indexes), out); });
    QCOMPARE(message, error);
    if (error.isEmpty()) {
        check_output(out, texts);
    } else {
        // A refused extraction must stop before the output is created; not even an empty file may
        // appear.
        QVERIFY(!QFile::exists(out));
    }
    QVERIFY(temp_files().isEmpty());
}

void TestPdfTools::save_reordered_turns_data()
{
    // Turns are added to the page's own rotation and brought into the range 0 to 270. They are
    // keyed by source index, not by output position. In the second row, source page 4 has 90 and a
    // turn of -90, giving 0, and page 1 has 90 plus 90, giving 180. In the last row -450 on an
    // unrotated page becomes 270. A turn for a page left out of the order, as in the third row,
    // has no effect.
    QTest::addColumn<IntList>("source_rotations");
    QTest::addColumn<IntList>("order");
    QTest::addColumn<TurnMap>("turns");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<IntList>("rotations");
    QTest::newRow("reorder, turn and delete")
        << IntList{0, 0, 0, 0} << IntList{3, 0, 1} << TurnMap{{0, 90}, {3, -90}}
        << QStringList{"R page 4", "R page 1", "R page 2"} << IntList{270, 90, 0};
    QTest::newRow("turn relative to own rotation")
        << IntList{90, 180, 270, 90} << IntList{3, 0, 1} << TurnMap{{0, 90}, {3, -90}}
        << QStringList{"R page 4", "R page 1", "R page 2"} << IntList{0, 180, 180};
    QTest::newRow("turns keyed by source index")
        << IntList{0, 0, 0, 0} << IntList{2, 1} << TurnMap{{1, 180}, {0, 90}}
        << QStringList{"R page 3", "R page 2"} << IntList{0, 180};
    QTest::newRow("full turns keep rotation")
        << IntList{90, 0, 0, 0} << IntList{0, 1, 2, 3} << TurnMap{{0, 360}, {1, -720}, {2, 450}, {3, -450}}
        << QStringList{"R page 1", "R page 2", "R page 3", "R page 4"} << IntList{90, 0, 90, 270};
}

void TestPdfTools::save_reordered_turns()
{
    QFETCH(IntList, source_rotations);
    QFETCH(IntList, order);
    // The TurnMap alias is needed here: QFETCH is a macro, and the comma in QMap<int, int> would
    // split its arguments.
    QFETCH(TurnMap, turns);
    QFETCH(QStringList, texts);
    QFETCH(IntList, rotations);
    const QString source = make("r.pdf", "R", 4, source_rotations);
    const QByteArray before = bytes_of(source);
    const std::map<int, int> turn_map(turns.toStdMap());
    const QString out = path("reordered.pdf");
    pdf_tools::save_reordered(source, to_vector(order), turn_map, out);
    check_output(out, texts);
    PdfDocument doc = PdfDocument::open(out);
    for (int i = 0; i < rotations.size(); ++i) {
        QCOMPARE(doc.page_rotation(i), rotations[i]);
    }
    QCOMPARE(bytes_of(source), before);
}

void TestPdfTools::save_reordered_in_place()
{
    const QString source = make("in place.pdf", "P", 3, {0, 0, 0});
    // Counts the visible and hidden files in the folder whatever their names, so a leftover is
    // noticed even if it does not match the pattern in temp_files().
    const auto entries = [&] { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(); };
    const auto files_before = entries();

    // Keeps source pages 3 and 1 and drops page 2. The turn is for source index 0, which lands at
    // output index 1, where the rotation is checked.
    pdf_tools::save_reordered_in_place(source, {2, 0}, {{0, 90}});
    check_output(source, {"P page 3", "P page 1"});
    QCOMPARE(PdfDocument::open(source).page_rotation(1), 90);
    QCOMPARE(entries(), files_before); // no temporary file left

    // A refused result leaves the file byte for byte.
    const QByteArray before = bytes_of(source);
    // An empty order would remove all pages and is refused with a message. Since source and target
    // are the same file here, the refusal must come before anything is written to it.
    QVERIFY(!failure_of([&] { pdf_tools::save_reordered_in_place(source, {}, {}); }).isEmpty());
    QCOMPARE(bytes_of(source), before);
    QCOMPARE(entries(), files_before);
}

void TestPdfTools::insert_pages_data()
{
    // The value is the 0-based base page after which the new pages go, with -1 meaning in front of
    // the first. Values outside -1 to 2 are held to the nearest end for this three-page base, so
    // -5 acts like -1 and 9 like 2, without an error.
    QTest::addColumn<int>("after");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("after first") << 0 << QStringList{"B page 1", "X page 1", "X page 2", "B page 2", "B page 3"};
    QTest::newRow("before first") << -1 << QStringList{"X page 1", "X page 2", "B page 1", "B page 2", "B page 3"};
    QTest::newRow("after last") << 2 << QStringList{"B page 1", "B page 2", "B page 3", "X page 1", "X page 2"};
    QTest::newRow("below range held to -1") << -5 << QStringList{"X page 1", "X page 2", "B page 1", "B page 2", "B page 3"};
    QTest::newRow("above range held to last") << 9 << QStringList{"B page 1", "B page 2", "B page 3", "X page 1", "X page 2"};
}

void TestPdfTools::insert_pages()
{
    QFETCH(int, after);
    QFETCH(QStringList, texts);
    const QString base = make("base.pdf", "B", 3, {0, 90});
    const QString insert = make("x.pdf", "X", 2, {180});
    const QString out = path("inserted.pdf");
    pdf_tools::insert_pdf_pages(base, insert, after, out);
    check_output(out, texts);
    PdfDocument doc = PdfDocument::open(out);
    for (int i = 0; i < texts.size(); ++i) {
        // The expected rotation is chosen by page text because positions differ between rows. Only
        // B page 2 (90) and X page 1 (180) were given a rotation; the other pages must stay at 0
        // wherever they land.
        const int expected = texts[i] == "B page 2" ? 90 : texts[i] == "X page 1" ? 180 : 0;
        QCOMPARE(doc.page_rotation(i), expected);
    }
}

void TestPdfTools::equal_pages_stay_separate_objects_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("merge") << "merge";
    QTest::newRow("extract") << "extract";
    QTest::newRow("reorder") << "reorder";
    QTest::newRow("insert") << "insert";
}

// Blank pages have equal dictionaries; an output must still hold one page
// object per page, or an annotation added to one page shows on the others.
void TestPdfTools::equal_pages_stay_separate_objects()
{
    QFETCH(QString, operation);
    // Both pages have the same size and rotation and no text, which leaves nothing to tell them
    // apart by content.
    write_pdf(path("blank.pdf"), {{{A4, 0, {}}, {A4, 0, {}}}, {}, {}, {}, {}});
    const QString src = path("blank.pdf");
    const QString out = path("out.pdf");
    if (operation == "merge") {
        pdf_tools::merge_pdfs({src, src}, out);
    } else if (operation == "extract") {
        // Repeating index 0 also covers one source page copied twice; the two copies must be as
        // independent as two different pages.
        pdf_tools::extract_pages(src, {0, 0, 1}, out);
    } else if (operation == "reorder") {
        pdf_tools::save_reordered(src, {1, 0}, {}, out);
    } else {
        // The last branch takes any operation without a name of its own above, so a new row in the
        // data table needs its own branch or it will silently test insertion.
        pdf_tools::insert_pdf_pages(src, src, 0, out);
    }
    {
        // The inner block ends the life of this document before the file is opened again below, so
        // the counts come from what was saved and not from objects in memory.
        PdfDocument doc = PdfDocument::open(out);
        PdfPage page = doc.page(0);
        PdfAnnotation a = page.create_annotation(PdfAnnotType::Square);
        a.set_rect(QRectF(10, 10, 50, 50));
        a.update();
        doc.save(out);
    }
    PdfDocument doc = PdfDocument::open(out);
    QCOMPARE(doc.page(0).annotations().size(), size_t(1));
    for (int i = 1; i < doc.page_count(); ++i) {
        QCOMPARE(doc.page(i).annotations().size(), size_t(0));
    }
    if (have_tool("qpdf")) {
        QString report;
        QVERIFY2(qpdf_check(out, &report), qPrintable(report));
    }
}

void TestPdfTools::links_follow_copied_pages_data()
{
    // Source L: page 1 links to page 3 (/Dest), page 2 to page 1 (GoTo
    // action), page 3 to a web address. Each row lists, per output page, the
    // internal link target (0-based) or -1 for none; -2 marks the web link.
    QTest::addColumn<QString>("operation");
    // Targets are output positions. In the merge the second copy sits three pages later, so its
    // links go to 5 and 3, not back into the first copy. Reordering to pages 3, 2, 1 puts page 2
    // in the middle, and its link to page 1 now goes to index 2. In an insert the inserted pages
    // link among themselves, and base page 1 follows its target to index 5. A link whose target is
    // not copied disappears.
    QTest::addColumn<IntList>("targets");
    QTest::newRow("merge") << "merge" << IntList{2, 0, -2, 5, 3, -2};
    QTest::newRow("extract with target") << "extract" << IntList{-2, 0};
    QTest::newRow("extract without target") << "extract-alone" << IntList{-1};
    QTest::newRow("reorder") << "reorder" << IntList{-2, 2, 0};
    QTest::newRow("insert") << "insert" << IntList{5, 3, 1, -2, 0, -2};
    QTest::newRow("split") << "split" << IntList{-1};
}

void TestPdfTools::links_follow_copied_pages()
{
    QFETCH(QString, operation);
    QFETCH(IntList, targets);
    DocSpec layout;
    layout.pages = {{A4, 0, "L page 1"}, {A4, 0, "L page 2"}, {A4, 0, "L page 3"}};
    // Each entry holds the source page, the target page, both 0-based, and a flag for the form:
    // false writes a direct destination, true a GoTo action. Both forms have to be redirected when
    // pages move.
    layout.links = {{0, 2, false}, {1, 0, true}};
    layout.raw_annotations = {{2, "<< /Type /Annot /Subtype /Link /Rect [36 700 236 740] /Border [0 0 0]"
                                " /A << /S /URI /URI (https://example.org/) >> >>"}};
    write_pdf(path("l.pdf"), layout);
    const QString src = path("l.pdf");
    QString out = path("out.pdf");
    if (operation == "merge") {
        pdf_tools::merge_pdfs({src, src}, out);
    } else if (operation == "extract") {
        pdf_tools::extract_pages(src, {2, 0}, out);
    } else if (operation == "extract-alone") {
        pdf_tools::extract_pages(src, {0}, out);
    } else if (operation == "reorder") {
        // The turn of the middle page shows that its link still resolves when the page is rotated
        // in the same operation.
        pdf_tools::save_reordered(src, {2, 1, 0}, {{1, 90}}, out);
    } else if (operation == "insert") {
        // Base L, then L inserted after base page 1: L1 L1' L2' L3' L2 L3.
        pdf_tools::insert_pdf_pages(src, src, 0, out);
    } else {
        QVERIFY(QDir().mkpath(path("split")));
        out = pdf_tools::split_pdf(src, path("split")).at(0);
    }
    PdfDocument doc = PdfDocument::open(out);
    QCOMPARE(doc.page_count(), int(targets.size()));
    for (int i = 0; i < targets.size(); ++i) {
        const std::vector<PdfLink> links = doc.page(i).links();
        if (targets[i] == -1) {
            // No link at all is expected here; one that remains without a valid target would fail
            // this check.
            QVERIFY2(links.empty(), qPrintable(QString("page %1").arg(i)));
            continue;
        }
        QCOMPARE(int(links.size()), 1);
        if (targets[i] == -2) {
            QCOMPARE(links[0].uri, QString("https://example.org/"));
            // A web link has no page in the document, which the reader reports as -1. This is a
            // different use of -1 from the targets column, where it means that no link is left.
            QCOMPARE(links[0].target_page, -1);
        } else {
            QCOMPARE(links[0].target_page, targets[i]);
        }
    }
    if (have_tool("qpdf")) {
        QString report;
        QVERIFY2(qpdf_check(out, &report), qPrintable(report));
    }
}

void TestPdfTools::document_information_never_copied_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("merge") << "merge";
    QTest::newRow("split") << "split";
    QTest::newRow("extract") << "extract";
    QTest::newRow("reorder") << "reorder";
    QTest::newRow("insert") << "insert";
}

void TestPdfTools::document_information_never_copied()
{
    QFETCH(QString, operation);
    DocSpec layout;
    layout.pages = {{A4, 0, "I page 1"}, {A4, 0, "I page 2"}};
    // The keywords hold an ordinary word and a QuillFernHPN entry on a second line, so both user
    // text and the program's own entry have to be absent from the output.
    layout.keywords = "invoice\nQuillFernHPN=eyJ0b3AiOnt9fQ==";
    layout.title = "Secret title";
    write_pdf(path("info.pdf"), layout);
    const QString src = path("info.pdf");
    QString out = path("out.pdf");
    if (operation == "merge") {
        pdf_tools::merge_pdfs({src, src}, out);
    } else if (operation == "split") {
        QVERIFY(QDir().mkpath(path("split")));
        // Takes the second file, so the check covers a split output other than the first one.
        out = pdf_tools::split_pdf(src, path("split")).at(1);
    } else if (operation == "extract") {
        pdf_tools::extract_pages(src, {1}, out);
    } else if (operation == "reorder") {
        pdf_tools::save_reordered(src, {1, 0}, {}, out);
    } else {
        pdf_tools::insert_pdf_pages(src, src, 0, out);
    }
    PdfDocument doc = PdfDocument::open(out);
    QVERIFY(!doc.has_info());
    QCOMPARE(doc.keywords(), QString());
    QCOMPARE(doc.info_entry("Title"), QString());
    if (have_tool("qpdf")) {
        // Reads the trailer itself, since empty values from the accessors above would not show
        // whether an information dictionary is still referenced in the file.
        const QString trailer = qpdf_trailer(out);
        QVERIFY(!trailer.isEmpty());
        QVERIFY2(!trailer.contains("/Info"), qPrintable(trailer));
    }
}

void TestPdfTools::failure_messages_data()
{
    // A prefix ending in a colon and a space must be followed by a detail text, while one without
    // that ending is the complete message. The check in failure_messages() tells the two apart by
    // this ending, so new rows have to keep to it.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("prefix");
    // A missing input: merge wraps the opening text, the others give it alone.
    QTest::newRow("merge, missing second input") << "merge" << "PDF結合に失敗しました: PDFを開けません: ";
    QTest::newRow("split, missing source") << "split" << "PDFを開けません: ";
    QTest::newRow("extract, missing source") << "extract" << "PDFを開けません: ";
    QTest::newRow("reorder, missing source") << "reorder" << "PDFを開けません: ";
    QTest::newRow("insert, missing base") << "insert-base" << "PDFを開けません: ";
    QTest::newRow("insert, missing insert") << "insert-insert" << "PDFを開けません: ";
    // Failures after opening carry the operation's own prefix.
    QTest::newRow("split, missing output folder") << "split-nodir" << "PDF分割に失敗しました: ";
    QTest::newRow("merge, missing output folder") << "merge-nodir" << "PDF結合に失敗しました: ";
    QTest::newRow("extract, missing output folder") << "extract-nodir" << "ページ抽出に失敗しました: ";
    QTest::newRow("reorder, missing output folder") << "reorder-nodir" << "ページ編集の保存に失敗しました: ";
    QTest::newRow("reorder, page outside source") << "reorder-range" << "ページ編集の保存に失敗しました: ";
    QTest::newRow("reorder, empty order") << "reorder-empty" << "すべてのページを削除することはできません。";
    QTest::newRow("insert, missing output folder") << "insert-nodir" << "ページ挿入に失敗しました: ";
}

void TestPdfTools::failure_messages()
{
    QFETCH(QString, operation);
    QFETCH(QString, prefix);
    const QString good = make("good.pdf", "G", 2);
    const QByteArray before = bytes_of(good);
    const QString missing = path("missing.pdf");
    const QString out = path("out.pdf");
    const QString nodir = path("no/such/folder/out.pdf");
    // An operation name without a branch here runs nothing and gives an empty message, which then
    // fails the prefix check. A mistyped row is therefore noticed.
    const QString message = failure_of([&] {
        if (operation == "merge") {
            pdf_tools::merge_pdfs({good, missing}, out);
        } else if (operation == "split") {
            pdf_tools::split_pdf(missing, m_dir->path());
        } else if (operation == "extract") {
            pdf_tools::extract_pages(missing, {0}, out);
        } else if (operation == "reorder") {
            pdf_tools::save_reordered(missing, {0}, {}, out);
        } else if (operation == "insert-base") {
            pdf_tools::insert_pdf_pages(missing, good, 0, out);
        } else if (operation == "insert-insert") {
            pdf_tools::insert_pdf_pages(good, missing, 0, out);
        } else if (operation == "split-nodir") {
            pdf_tools::split_pdf(good, path("no/such/folder"));
        } else if (operation == "merge-nodir") {
            pdf_tools::merge_pdfs({good, good}, nodir);
        } else if (operation == "extract-nodir") {
            pdf_tools::extract_pages(good, {0}, nodir);
        } else if (operation == "reorder-nodir") {
            pdf_tools::save_reordered(good, {1, 0}, {}, nodir);
        } else if (operation == "reorder-range") {
            // The source has two pages, so index 5 does not exist. Reordering refuses the whole
            // call, whereas extract_pages skips such an index.
            pdf_tools::save_reordered(good, {0, 5}, {}, out);
        } else if (operation == "reorder-empty") {
            pdf_tools::save_reordered(good, {}, {{0, 90}}, out);
        } else if (operation == "insert-nodir") {
            pdf_tools::insert_pdf_pages(good, good, 0, nodir);
        }
    });
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    if (prefix.endsWith(": ")) {
        QVERIFY2(message.size() > prefix.size(), "the detail is missing");
        // Catches a message wrapped twice, where the detail would begin with the same prefix again
        // because an error that already carried it was caught and wrapped a second time.
        QVERIFY2(!message.mid(prefix.size()).startsWith(prefix), qPrintable(message));
    } else {
        QCOMPARE(message, prefix);
    }
    if (operation.startsWith("merge")) {
        QVERIFY(!message.startsWith("PDF結合に失敗しました: PDF結合に失敗しました"));
    }
    QVERIFY(!QFile::exists(out));
    QVERIFY(temp_files().isEmpty());
    QCOMPARE(bytes_of(good), before);
}

// A file encrypted with an empty user password (only permissions set) opens
// without asking; its pages are copied out unencrypted.
void TestPdfTools::permissions_only_encryption_is_readable()
{
    const QString locked = path("locked.pdf");
    if (!write_encrypted(locked, QString())) {
        QSKIP("qpdf is not installed: no encrypted fixture");
    }
    const QString out = path("merged.pdf");
    // The encrypted file is merged with a plain one, so the output mixes pages from both kinds of
    // source. The trailer check afterwards shows that no encryption is carried over to it.
    pdf_tools::merge_pdfs({locked, make("plain.pdf", "P", 1)}, out);
    check_output(out, {"Secret page 1", "Secret page 2", "P page 1"});
    QVERIFY(!qpdf_trailer(out).contains("/Encrypt"));
}

void TestPdfTools::broken_inputs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("zero-byte") << "zero";
    QTest::newRow("not a pdf") << "text";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("damaged") << "damaged";
    QTest::newRow("encrypted") << "encrypted";
    // Page trees whose /Count is not the pages they hold: nothing may be
    // sized or looped by it.
    QTest::newRow("page count 2147483647") << "count:2147483647";
    QTest::newRow("page count below zero") << "count:-5";
    QTest::newRow("page count above the pages") << "count:3";
    QTest::newRow("page count below the pages") << "count:1 two-kids";
    QTest::newRow("page tree holding itself") << "count:2 cycle";
}

void TestPdfTools::broken_inputs()
{
    QFETCH(QString, kind);
    const QString bad = path("bad.pdf");
    if (kind == "zero") {
        write_zero_byte(bad);
    } else if (kind == "text") {
        write_not_pdf(bad);
    } else if (kind == "truncated") {
        write_truncated(bad);
    } else if (kind == "damaged") {
        write_damaged(bad);
    } else if (kind.startsWith("count:")) {
        // The text after "count:" starts at position 6, and its first word is the page count to
        // write. For "count:1 two-kids" that gives 1, and the remaining word selects the kids list
        // below.
        const QByteArray count = kind.mid(6).section(' ', 0, 0).toUtf8();
        // Objects are numbered from 1 in the order of the list below: 1 is the catalog, 2 the page
        // tree, 3 and 4 the pages. The cycle row lists object 2 among its own kids, so a reader
        // that follows kids without a check would never finish. Object 4 is written in each count
        // row but linked only for two-kids.
        const QByteArray kids = kind.endsWith("two-kids") ? "3 0 R 4 0 R" : kind.endsWith("cycle") ? "3 0 R 2 0 R" : "3 0 R";
        write_raw_pdf(bad, {"<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"});
    } else if (!write_encrypted(bad)) {
        QSKIP("qpdf is not installed: no encrypted fixture");
    }
    const QByteArray bad_before = bytes_of(bad);
    const QString good = make("good.pdf", "G", 2);
    const QString out = path("out.pdf");
    QVERIFY(QDir().mkpath(path("split")));

    const QString open_prefix = "PDFを開けません: ";
    // Each operation gets the bad file, and insertion gets it once as the inserted file and once
    // as the base. The merge must stay first in the list, because its message alone has an extra
    // prefix and index 0 is checked separately.
    const QStringList messages = {
        failure_of([&] { pdf_tools::merge_pdfs({good, bad}, out); }),
        failure_of([&] { pdf_tools::split_pdf(bad, path("split")); }),
        failure_of([&] { pdf_tools::extract_pages(bad, {0}, out); }),
        failure_of([&] { pdf_tools::save_reordered(bad, {0}, {}, out); }),
        failure_of([&] { pdf_tools::insert_pdf_pages(good, bad, 0, out); }),
        failure_of([&] { pdf_tools::insert_pdf_pages(bad, good, 0, out); }),
        failure_of([&] { pdf_tools::save_reordered_in_place(bad, {0}, {}); }),
    };
    QVERIFY2(messages[0].startsWith("PDF結合に失敗しました: " + open_prefix), qPrintable(messages[0]));
    for (int i = 1; i < messages.size(); ++i) {
        QVERIFY2(messages[i].startsWith(open_prefix), qPrintable(messages[i]));
        QVERIFY(messages[i].size() > open_prefix.size());
    }
    QVERIFY(!QFile::exists(out));
    QVERIFY(QDir(path("split")).isEmpty());
    // The in-place call above had the bad file as its target as well as its source, so this also
    // shows that a file which cannot be opened is not overwritten.
    QCOMPARE(bytes_of(bad), bad_before);
    QVERIFY(temp_files().isEmpty());
}

void TestPdfTools::failed_write_leaves_files_unchanged_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("parent is a file") << "parent-file";
    QTest::newRow("target is a folder") << "target-folder";
}

void TestPdfTools::failed_write_leaves_files_unchanged()
{
    QFETCH(QString, situation);
    const QString source = make("src.pdf", "W", 3);
    const QByteArray source_before = bytes_of(source);
    QString target;
    // Makes the folder writable again however the test ends.
    struct Unlock {
        QString folder;
        bool immutable = false;
        ~Unlock()
        {
            // The immutable flag has to go first: while it is set, the permission change below is
            // refused, even for root.
            if (immutable) {
                QProcess::execute("chattr", {"-i", folder});
            }
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } unlock{path("ro")};
    if (situation == "readonly") {
        QVERIFY(QDir().mkpath(path("ro")));
        // A locked folder bars creating, renaming and removing entries, but existing.pdf itself
        // remains writable. The expected failure therefore means that the tools do not fall back
        // to writing straight into the old file.
        target = write_labelled_pdf(path("ro/existing.pdf"), "Old", 1);
        if (running_as_root()) {
            // Permissions do not stop root; an immutable folder does.
            unlock.immutable = QProcess::execute("chattr", {"+i", path("ro")}) == 0;
            if (!unlock.immutable) {
                QSKIP("running as root without chattr: a read-only folder is still writable");
            }
        } else {
            // The execute permission stays on so that existing.pdf can still be reached and read
            // for the comparison afterwards.
            QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner);
        }
    } else if (situation == "parent-file") {
        write_not_pdf(path("plain"));
        target = path("plain/out.pdf");
    } else {
        QVERIFY(QDir().mkpath(path("folder.pdf")));
        // Makes the folder non-empty, so that the check at the end can tell whether its contents
        // survived.
        write_not_pdf(path("folder.pdf/inside.txt"));
        target = path("folder.pdf");
    }
    const QByteArray target_before = bytes_of(target);

    // The four calls share one target, which works because each is expected to fail and leave it
    // as it was. Their order must match the prefixes list below, as the two are compared by index.
    const QStringList messages = {
        failure_of([&] { pdf_tools::save_reordered(source, {2, 1, 0}, {{0, 90}}, target); }),
        failure_of([&] { pdf_tools::merge_pdfs({source, source}, target); }),
        failure_of([&] { pdf_tools::extract_pages(source, {0}, target); }),
        failure_of([&] { pdf_tools::insert_pdf_pages(source, source, 0, target); }),
    };
    const QStringList prefixes = {"ページ編集の保存に失敗しました: ", "PDF結合に失敗しました: ",
                                  "ページ抽出に失敗しました: ", "ページ挿入に失敗しました: "};
    for (int i = 0; i < messages.size(); ++i) {
        QVERIFY2(messages[i].startsWith(prefixes[i]), qPrintable(messages[i]));
    }
    QCOMPARE(bytes_of(source), source_before);
    QCOMPARE(bytes_of(target), target_before);
    if (situation == "target-folder") {
        QVERIFY(QFileInfo(target).isDir());
        QVERIFY(!bytes_of(path("folder.pdf/inside.txt")).isEmpty());
    }
    QVERIFY2(temp_files().isEmpty(), qPrintable(temp_files().join(", ")));
}

// Provides a main function with a QCoreApplication, so the tests need no display. The .moc include
// below is required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPdfTools)
#include "test_pdf_tools.moc"
