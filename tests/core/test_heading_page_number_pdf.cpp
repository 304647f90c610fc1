/*
 * Checks how headings and page numbers are stamped into PDFs, from the small rules up to whole
 * files that are written, read back and cleared. The table-driven tests call the rules for
 * merging, formatting, page choice, layout and encoding directly. The file tests build a PDF, run
 * overwrite_settings() or remove_all() on it and open the result again. They judge it by two
 * things: the generated annotations, recognised by their subject prefix, and the Keywords entry,
 * where the settings are kept as one encoded marker line beside the user's own lines. Steps that
 * need qpdf or pdftoppm are left out where the tool is not installed.
 */
#include "core/heading_page_number_pdf.h"
#include "core/json_format.h"
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/root_user.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>


using namespace heading_page_number_pdf;
using Json = nlohmann::ordered_json;

namespace {

Json json(const char* text)
{
    return json_format::parse(text);
}

// Comparing this text checks more than the values: the keys keep their order in an ordered_json,
// and 15.0 is written differently from 15.
QString compact(const Json& value)
{
    return QString::fromStdString(json_format::to_compact_text(value));
}

// A PDF of `pages` empty A4 pages with the given Keywords.
void write_pdf(const QString& path, int pages, const QString& keywords = {})
{
    // The page count must not be negative, because the cast to size_t would turn it into a huge
    // number.
    pdf_fixtures::DocSpec layout;
    layout.pages.resize(size_t(pages));
    layout.keywords = keywords;
    pdf_fixtures::write_pdf(path, layout);
}

// A file that cannot be opened gives empty bytes, not an error.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds copies of the values, so a stamp can be used after the document it was read from is
// closed. The quadding starts at -1, which is none of the alignments 0, 1 and 2.
struct Stamp {
    QString section;  // after the prefix
    QString contents;
    int quadding = -1;
    QRectF rect;
};

// The generated annotations of each page, in page order.
QList<QList<Stamp>> stamps_of(const QString& path)
{
    QList<QList<Stamp>> pages;
    PdfDocument document = PdfDocument::open(path);
    for (int i = 0; i < document.page_count(); ++i) {
        QList<Stamp> stamps;
        for (const PdfAnnotation& annotation : document.page(i).annotations()) {
            const QString subject = annotation.subject();
            // The subject carries the section after the prefix: "QuillFernHPN|page" gives "page".
            // Annotations with another subject are passed over, and a page without stamps still
            // adds an empty list, so list index and page index agree.
            if (subject.startsWith(QLatin1String(ANNOT_PREFIX))) {
                stamps.append({subject.mid(qsizetype(strlen(ANNOT_PREFIX))), annotation.contents(),
                               annotation.quadding(), annotation.rect()});
            }
        }
        pages.append(stamps);
    }
    return pages;
}

// Contents of the stamps of one section, page by page, "-" where none.
QString section_texts(const QString& path, const QString& section)
{
    QStringList texts;
    for (const QList<Stamp>& page : stamps_of(path)) {
        QStringList here;
        for (const Stamp& stamp : page) {
            if (stamp.section == section) {
                here << stamp.contents;
            }
        }
        // Two stamps of one section on a page are joined with a plus sign, as in "1+1". Stamps
        // that pile up therefore change the text instead of hiding behind the first one.
        texts << (here.isEmpty() ? QStringLiteral("-") : here.join(QLatin1Char('+')));
    }
    return texts.join(QLatin1Char(','));
}

QString keywords_of(const QString& path)
{
    return PdfDocument::open(path).keywords();
}

// Keeps a tool that is not installed (found is false) apart from one that ran and failed (found is
// true with a non-zero exit code).
struct ToolRun {
    bool found = false;
    int exit_code = -1;
    QByteArray output;
};

ToolRun run_tool(const QString& program, const QStringList& arguments)
{
    ToolRun run;
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        return run;
    }
    run.found = true;
    QProcess process;
    process.start(executable, arguments);
    process.waitForFinished(60000);
    run.exit_code = process.exitCode();
    run.output = process.readAllStandardOutput() + process.readAllStandardError();
    return run;
}

// A macro, not a function, because QVERIFY2 returns from the function it stands in. Inside a
// helper it would end the helper alone and the test would go on. The do-while makes it a single
// statement.
#define CHECK_WITH_QPDF(path)                                                   \
    do {                                                                        \
        if (pdf_fixtures::have_tool(QStringLiteral("qpdf"))) {                  \
            QString report;                                                     \
            QVERIFY2(pdf_fixtures::qpdf_check(path, &report), qPrintable(report)); \
        }                                                                       \
    } while (false)

// The extra text must be a JSON object. The enabled flag is set after parsing, so it wins over one
// given in the text. The top and bottom sections are left out and get their defaults, switched
// off, when the settings are merged.
Json enabled_numbers(const char* extra = "{}")
{
    Json settings = Json::object();
    Json page = json_format::parse(extra);
    page["enabled"] = true;
    settings["page"] = page;
    return settings;
}

} // namespace

class TestHeadingPageNumberPdf : public QObject {
    Q_OBJECT

private slots:
    void default_settings_record();
    void merge_settings_rules_data();
    void merge_settings_rules();
    void format_page_number_data();
    void format_page_number();
    void page_matches_data();
    void page_matches();
    void alignment_for_page_data();
    void alignment_for_page();
    void rgb_data();
    void rgb();
    void annotation_rect_data();
    void annotation_rect();
    void temp_path_data();
    void temp_path();
    void settings_payload_round_trip();
    void decode_settings_refuses_data();
    void decode_settings_refuses();
    void decode_settings_reads_data();
    void decode_settings_reads();
    void keywords_lines_data();
    void keywords_lines();

    void japanese_text_shows_in_poppler();
    void generated_annotation_properties();
    void counter_rules_data();
    void counter_rules();
    void heading_rules();
    void settings_round_trip_through_keywords();
    void remove_all_without_user_keywords();
    void equal_pages_stay_apart();
    void foreign_annotations_stay();
    void copied_stamps_without_settings();
    void broken_marker_gives_defaults();
    void write_failure_leaves_original_data();
    void write_failure_leaves_original();
    void repaired_while_loading_a_page();
    void damaged_input_data();
    void damaged_input();

private:
    // One folder serves the whole run, unlike a folder made per test. Tests therefore use their
    // own file names, and table-driven ones that reuse a name write the file anew for each row.
    QTemporaryDir m_dir;
};

void TestHeadingPageNumberPdf::default_settings_record()
{
    // The %1 here is meant to survive the first arg() call below: that call puts this text into
    // three sections, and its own %1 then marks three places for the page count.
    const char* base = R"("enabled":false,"alignment":"center","target":"all","range_start":1,)"
                       R"("range_end":%1,"font_size":10,"color":"#222222","side_margin_mm":15.0,)"
                       R"("vertical_margin_mm":8.0)";
    const QString expected =
        QStringLiteral(R"({"top":{%1,"text":""},"bottom":{%1,"text":""},)"
                       R"("page":{%1,"format":"#","position":"bottom","start_number":1}})")
            .arg(QString::fromLatin1(base));
    QCOMPARE(compact(default_settings(12)), expected.arg(12));
    QCOMPARE(compact(default_settings()), expected.arg(1));
    // With no pages the range end is still 1, so it does not fall below the range start of 1.
    QCOMPARE(compact(default_settings(0)), expected.arg(1));
}

void TestHeadingPageNumberPdf::merge_settings_rules_data()
{
    // The settings as JSON text (a json value in a test table would need
    // QDebug streaming, which MinGW's Qt cannot resolve for it).
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<int>("page_count");
    QTest::addColumn<QString>("section");
    // The section after merging, compared as compact JSON.
    QTest::addColumn<QString>("expected");

    // The defaults for a six-page document. The rows with unusable input expect exactly this text
    // back.
    const QString default_top = QStringLiteral(
        R"({"enabled":false,"alignment":"center","target":"all","range_start":1,"range_end":6,)"
        R"("font_size":10,"color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,"text":""})");

    QTest::newRow("not a record") << QByteArray("[1,2]") << 6 << "top" << default_top;
    QTest::newRow("section not a record") << QByteArray(R"({"top":"x"})") << 6 << "top" << default_top;
    // The input lists extra, text and enabled in that order. The result keeps the order of the
    // defaults and puts the unknown key last, with its value intact.
    QTest::newRow("known keys keep their place, unknown go last")
        << QByteArray(R"({"top":{"extra":7,"text":"第1章","enabled":true}})") << 6 << "top"
        << QStringLiteral(
               R"({"enabled":true,"alignment":"center","target":"all","range_start":1,"range_end":6,)"
               R"("font_size":10,"color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,)"
               R"("text":"第1章","extra":7})");
    // The start -4 is raised to 1 first, and the end -9 is then raised to that start, giving 1 to
    // 1. Settling the end before the start could leave it below.
    QTest::newRow("range start at least 1, end at least start")
        << QByteArray(R"({"page":{"range_start":-4,"range_end":-9}})") << 6 << "page"
        << QStringLiteral(
               R"({"enabled":false,"alignment":"center","target":"all","range_start":1,"range_end":1,)"
               R"("font_size":10,"color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,)"
               R"("format":"#","position":"bottom","start_number":1})");
    // The text "3" is read as 3 and 40.9 is cut to 40, not rounded to 41. The end stays at 40
    // although the document has six pages.
    QTest::newRow("whole numbers from reals and texts, end not held to page count")
        << QByteArray(R"({"bottom":{"range_start":"3","range_end":40.9}})") << 6 << "bottom"
        << QStringLiteral(
               R"({"enabled":false,"alignment":"center","target":"all","range_start":3,"range_end":40,)"
               R"("font_size":10,"color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,"text":""})");
    // Neither "abc" nor null can be read as a number, so the range falls back to 1 and 6 and the
    // rest of the section is unaffected.
    QTest::newRow("unreadable numbers keep the defaults")
        << QByteArray(R"({"top":{"range_start":"abc","range_end":null}})") << 6 << "top" << default_top;
}

void TestHeadingPageNumberPdf::merge_settings_rules()
{
    QFETCH(QByteArray, given);
    QFETCH(int, page_count);
    QFETCH(QString, section);
    QFETCH(QString, expected);

    const HeadingPageNumberSettings merged = merge_settings(json(given.constData()), page_count);
    // The merged record is const, and reading a missing key of a const json object is not allowed.
    // Merging has to supply the section even when the input did not have it.
    QCOMPARE(compact(merged[section.toStdString()]), expected);
    // The sections stay in their order.
    QStringList names;
    for (auto it = merged.begin(); it != merged.end(); ++it) {
        names << QString::fromStdString(it.key());
    }
    QCOMPARE(names, QStringList({"top", "bottom", "page"}));
}

void TestHeadingPageNumberPdf::format_page_number_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<long long>("number");
    QTest::addColumn<long long>("total");
    QTest::addColumn<QString>("expected");

    QTest::newRow("single") << "#" << 1LL << 12LL << "1";
    QTest::newRow("zero filled") << "##" << 1LL << 12LL << "01";
    // The run of signs sets a minimum width, so 123 in a width of 2 keeps its three digits.
    QTest::newRow("longer number is not cut") << "##" << 123LL << 12LL << "123";
    // The width of 3 includes the minus sign: -5 becomes "-05", not "-005".
    QTest::newRow("negative, sign counts toward width") << "###" << -5LL << 12LL << "-05";
    QTest::newRow("negative wider than run") << "#" << -12LL << 12LL << "-12";
    QTest::newRow("with page count") << "ページ# / {pages}" << 1LL << 12LL << "ページ1 / 12";
    // Each run is filled to its own width, so the number 7 appears once as "7" and once as "007".
    QTest::newRow("several runs") << "#-###" << 7LL << 9LL << "7-007";
    QTest::newRow("empty is #") << "" << 4LL << 9LL << "4";
    QTest::newRow("no number sign") << "Page" << 4LL << 9LL << "Page";
    // The full-width sign is ordinary text; the ASCII sign after it is the one replaced.
    QTest::newRow("full-width sign stays") << "＃#" << 4LL << 9LL << "＃4";
    QTest::newRow("pages twice") << "{pages}/{pages}" << 4LL << 9LL << "9/9";
}

void TestHeadingPageNumberPdf::format_page_number()
{
    QFETCH(QString, format);
    QFETCH(long long, number);
    QFETCH(long long, total);
    QFETCH(QString, expected);
    // The namespace must be written out. Inside this method the plain name would find the test
    // method of the same name before the function under test.
    QCOMPARE(heading_page_number_pdf::format_page_number(format, number, total), expected);
}

void TestHeadingPageNumberPdf::page_matches_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("pages");  // pages 1..7 selected, as 0/1

    QTest::newRow("all") << R"({"target":"all"})" << "1111111";
    // An unknown target selects all pages instead of none.
    QTest::newRow("unknown target") << R"({"target":"every"})" << "1111111";
    QTest::newRow("odd") << R"({"target":"odd"})" << "1010101";
    QTest::newRow("even") << R"({"target":"even"})" << "0101010";
    QTest::newRow("range") << R"({"target":"range","range_start":3,"range_end":5})" << "0011100";
    QTest::newRow("range past the end") << R"({"target":"range","range_start":6,"range_end":60})"
                                        << "0000011";
}

void TestHeadingPageNumberPdf::page_matches()
{
    QFETCH(QString, section);
    QFETCH(QString, pages);
    const Json record = json_format::parse(section.toStdString());
    QString got;
    // Page numbers count from 1. Collecting the answers in one string lets a failure show at once
    // which pages were chosen wrongly.
    for (int n = 1; n <= 7; ++n) {
        got += _page_matches(n, record) ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(got, pages);
}

// The numbers 0, 1 and 2 stand for left, centre and right. They are the values the stamps carry as
// quadding.
void TestHeadingPageNumberPdf::alignment_for_page_data()
{
    QTest::addColumn<QString>("alignment");
    QTest::addColumn<int>("odd");
    QTest::addColumn<int>("even");

    QTest::newRow("left") << "left" << 0 << 0;
    QTest::newRow("center") << "center" << 1 << 1;
    QTest::newRow("right") << "right" << 2 << 2;
    QTest::newRow("odd left even right") << "odd_left_even_right" << 0 << 2;
    QTest::newRow("odd right even left") << "odd_right_even_left" << 2 << 0;
    // An alignment that is not known falls back to the centre, on odd and even pages alike.
    QTest::newRow("unknown") << "justify" << 1 << 1;
}

void TestHeadingPageNumberPdf::alignment_for_page()
{
    QFETCH(QString, alignment);
    QFETCH(int, odd);
    QFETCH(int, even);
    QCOMPARE(int(_alignment_for_page(alignment, 1)), odd);
    QCOMPARE(int(_alignment_for_page(alignment, 2)), even);
    // Page 5 must agree with page 1, which shows that the side follows odd and even and is not a
    // special case for the first page.
    QCOMPARE(int(_alignment_for_page(alignment, 5)), odd);
}

void TestHeadingPageNumberPdf::rgb_data()
{
    QTest::addColumn<QString>("color");
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("b");

    // Hex 22 is 34, and 34 / 255 is about 0.1333. This is the fallback for text of the wrong
    // length; six characters that are not hex digits give 0.133 instead, so the two cases are told
    // apart.
    const double c22 = 0x22 / 255.0;
    QTest::newRow("plain") << "#ff8000" << 1.0 << 128 / 255.0 << 0.0;
    QTest::newRow("upper case, no #") << "00FF00" << 0.0 << 1.0 << 0.0;
    // All leading number signs are dropped before the length is looked at, so two of them do not
    // make the colour too long.
    QTest::newRow("several #") << "##0000ff" << 0.0 << 0.0 << 1.0;
    QTest::newRow("empty") << "" << c22 << c22 << c22;
    QTest::newRow("short") << "#fff" << c22 << c22 << c22;
    QTest::newRow("not hex") << "#gg0000" << 0.133 << 0.133 << 0.133;
    // Six full-width letters have the right length, so they get past the length rule and are
    // refused as hex digits.
    QTest::newRow("six wide characters") << "#ａａａａａａ" << 0.133 << 0.133 << 0.133;
}

void TestHeadingPageNumberPdf::rgb()
{
    QFETCH(QString, color);
    QFETCH(double, r);
    QFETCH(double, g);
    QFETCH(double, b);
    const Rgb got = _rgb(color);
    // QCOMPARE allows doubles a tiny relative difference. An expected 0.0 thus needs an exact
    // zero, and 0.133 is not taken for 34 / 255.
    QCOMPARE(got.r, r);
    QCOMPARE(got.g, g);
    QCOMPARE(got.b, b);
}

void TestHeadingPageNumberPdf::annotation_rect_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("expected");

    // A side margin of 15 mm is 15 * 72 / 25.4 = 42.52 points, which leaves 595 - 42.52 = 552.48
    // on the right. The top margin of 8 mm is 22.68 points, and the least height of 24 ends the
    // box at 46.68.
    QTest::newRow("top, defaults") << "{}" << "top" << "42.52 22.68 552.48 46.68";
    // Measured up from the lower edge: 842 - 22.68 = 819.32 is the bottom of the box, and 24
    // points less is its top at 795.32.
    QTest::newRow("bottom, defaults") << "{}" << "bottom" << "42.52 795.32 552.48 819.32";
    // The height is 2.1 times the font size, here 42 points, so the box grows upward from 819.32
    // to 777.32 while its lower edge stays.
    QTest::newRow("bottom, 20 pt") << R"({"font_size":20})" << "bottom" << "42.52 777.32 552.48 819.32";
    // 2.1 * 11 = 23.1 is still under the least height of 24. At 12 points, the next row, 25.2
    // takes over.
    QTest::newRow("11 pt is still 24 high") << R"({"font_size":11})" << "top" << "42.52 22.68 552.48 46.68";
    QTest::newRow("12 pt is 2.1 x size") << R"({"font_size":12})" << "top" << "42.52 22.68 552.48 47.88";
    QTest::newRow("tiny size counts as 6") << R"({"font_size":1})" << "top" << "42.52 22.68 552.48 46.68";
    QTest::newRow("zero margins") << R"({"side_margin_mm":0,"vertical_margin_mm":0})" << "top"
                                  << "0.00 0.00 595.00 24.00";
    // 300 mm is 850.39 points, more than the page is wide. The right edge is then set 20 points
    // past the left one, so the box does not get a negative width.
    QTest::newRow("wide margins keep 20 points") << R"({"side_margin_mm":300})" << "top"
                                                 << "850.39 22.68 870.39 46.68";
    QTest::newRow("other position is bottom") << "{}" << "middle" << "42.52 795.32 552.48 819.32";
}

void TestHeadingPageNumberPdf::annotation_rect()
{
    QFETCH(QString, section);
    QFETCH(QString, position);
    QFETCH(QString, expected);
    const Box box = _annotation_rect(QSizeF(595, 842), json_format::parse(section.toStdString()), position);
    // Two decimals hide the rounding noise of the millimetre conversion and make a failing box
    // readable. The y values grow downward from the top of the page.
    const QString got = QStringLiteral("%1 %2 %3 %4")
                            .arg(box.x0, 0, 'f', 2)
                            .arg(box.y0, 0, 'f', 2)
                            .arg(box.x1, 0, 'f', 2)
                            .arg(box.y1, 0, 'f', 2);
    QCOMPARE(got, expected);
}

// The temporary file sits beside the original under a name with a leading dot. Only the last
// extension is dropped, so "a.b.PDF" keeps "a.b", and the new name ends in lower-case ".pdf".
void TestHeadingPageNumberPdf::temp_path_data()
{
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<QString>("temp");
    QTest::newRow("plain") << "/d/report.pdf" << "/d/.report.quillfern_hpn_tmp.pdf";
    QTest::newRow("two dots") << "/d/a.b.PDF" << "/d/.a.b.quillfern_hpn_tmp.pdf";
    QTest::newRow("Japanese") << "/d/報告書.pdf" << "/d/.報告書.quillfern_hpn_tmp.pdf";
}

void TestHeadingPageNumberPdf::temp_path()
{
    QFETCH(QString, pdf);
    QFETCH(QString, temp);
    QCOMPARE(_temp_path(pdf), temp);
}

// Encodes and decodes a record with Japanese text, a changed number and an unknown key holding a
// mixed array. All of it, key order included, must come back.
void TestHeadingPageNumberPdf::settings_payload_round_trip()
{
    HeadingPageNumberSettings settings = default_settings(6);
    settings["top"]["text"] = "社外秘 / 見出し";
    settings["page"]["side_margin_mm"] = 12.5;
    settings["page"]["extra"] = Json::array({1, "二"});

    const QString payload = _encode_settings(settings);
    QVERIFY(!payload.contains('+') && !payload.contains('/'));
    // The fill characters are kept, so the length is a multiple of four. The decoder relies on
    // this, as the refused payload with missing fill shows.
    QCOMPARE(payload.size() % 4, 0);
    // The payload is the URL-safe Base64 of the compact JSON text.
    QCOMPARE(QByteArray::fromBase64(payload.toLatin1(), QByteArray::Base64UrlEncoding),
             QByteArray::fromStdString(json_format::to_compact_text(settings)));

    const std::optional<Json> back = _decode_settings(payload);
    QVERIFY(back.has_value());
    QCOMPARE(compact(*back), compact(settings));
}

void TestHeadingPageNumberPdf::decode_settings_refuses_data()
{
    QTest::addColumn<QString>("payload");
    const auto b64 = [](const char* text) {
        return QString::fromLatin1(QByteArray(text).toBase64(QByteArray::Base64UrlEncoding));
    };
    QTest::newRow("empty") << "";
    QTest::newRow("not base64 json") << "not base64!";
    // The seven bytes encode to ten characters and two fill signs. Without the fill the last group
    // is incomplete, and the payload is refused instead of being completed.
    QTest::newRow("missing fill") << b64(R"({"a":1})").remove('=');
    // Nine bytes encode to exactly twelve characters, so the added one starts a group that is not
    // finished.
    QTest::newRow("one character over") << b64(R"({"a":123})") + "A";
    // A character outside ASCII refuses the whole payload, while ASCII characters outside the
    // alphabet are skipped, as the reading test shows.
    QTest::newRow("non-ASCII") << b64(R"({"a":1})") + "é";
    // The payload decodes to sound JSON, but settings have to be an object, so arrays and numbers
    // are refused.
    QTest::newRow("array") << b64("[1,2]");
    QTest::newRow("number") << b64("12");
    QTest::newRow("broken JSON") << b64(R"({"a":)");
    // The byte ff cannot occur in UTF-8, so the text is refused before it could be taken for a
    // setting.
    QTest::newRow("not UTF-8") << QString::fromLatin1(
        QByteArray("{\"a\":\"\xff\"}").toBase64(QByteArray::Base64UrlEncoding));
}

void TestHeadingPageNumberPdf::decode_settings_refuses()
{
    QFETCH(QString, payload);
    QVERIFY(!_decode_settings(payload).has_value());
}

void TestHeadingPageNumberPdf::decode_settings_reads_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("json");
    // {"k":"?>?"} has "+" or "/" in standard Base64 where URL-safe has "-" or "_".
    const QByteArray text = R"({"k":"?>?~"})";
    QTest::newRow("url alphabet") << QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding))
                                  << QString::fromLatin1(text);
    QTest::newRow("standard alphabet") << QString::fromLatin1(text.toBase64()) << QString::fromLatin1(text);
    // A space, a tab and an asterisk are put in after the first group of four. None belongs to
    // either alphabet, so decoding carries on as if they were absent.
    QTest::newRow("spaces and junk skipped")
        << QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding)).insert(4, " \t*") << QString::fromLatin1(text);
    // Seven bytes end with fill signs, and the fill closes the data: the group after it does not
    // become part of the JSON.
    QTest::newRow("text after the fill ignored")
        << QString::fromLatin1(QByteArray(R"({"a":1})").toBase64(QByteArray::Base64UrlEncoding)) + "QUJD"
        << R"({"a":1})";
}

// Reads payloads the decoder must accept in spite of their form and compares the JSON as text, so
// nothing may be added to it or lost.
void TestHeadingPageNumberPdf::decode_settings_reads()
{
    QFETCH(QString, payload);
    QFETCH(QString, json);
    const std::optional<Json> value = _decode_settings(payload);
    QVERIFY(value.has_value());
    QCOMPARE(compact(*value), json);
}

void TestHeadingPageNumberPdf::keywords_lines_data()
{
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<bool>("has_settings");
    QTest::addColumn<QString>("without_settings");

    // The two markers hold different page counts, 3 and 9, so the test can tell which line was
    // read when both are present.
    const QString marker = QString::fromLatin1(METADATA_MARKER) + _encode_settings(default_settings(3));
    const QString other = QString::fromLatin1(METADATA_MARKER) + _encode_settings(default_settings(9));
    QTest::newRow("absent") << "" << false << "";
    QTest::newRow("user only") << "invoice" << false << "invoice";
    QTest::newRow("marker only") << marker << true << "";
    QTest::newRow("user then marker") << "invoice\n" + marker << true << "invoice";
    // The line ends are brought to a plain line feed, and taking the marker line out leaves no
    // blank line in its place.
    QTest::newRow("marker then user, CR LF") << marker + "\r\ninvoice\r\n2024" << true << "invoice\n2024";
    // Line separator, carriage return, form feed and record separator all end a line. Both markers
    // go. The outer spaces are trimmed, but the space before c stays because it is inside the
    // remaining text.
    QTest::newRow("two markers, separators") << "  a\u2028" + marker + "\rb\x0c" + other + "\x1e c " << true
                                             << "a\nb\n c";
    // An unreadable marker line gives no settings and is still removed from the user's text, so it
    // cannot gather beside a new one.
    QTest::newRow("broken marker") << "invoice\nQuillFernHPN=@@@" << false << "invoice";
    // A user's line that begins with the marker only after its indentation
    // stays the user's: trimming must not make it a settings line.
    QTest::newRow("indented marker-like user line") << "  QuillFernHPN=abc" << false << "  QuillFernHPN=abc";
    QTest::newRow("indented after a blank line") << "\n\t QuillFernHPN=xyz\ninvoice" << false
                                                 << "\t QuillFernHPN=xyz\ninvoice";
    QTest::newRow("indented line before a marker") << " QuillFernHPN=\n" + marker << true << " QuillFernHPN=";
    QTest::newRow("byte order mark kept") << QStringLiteral(" \ufeffinvoice ") << false
                                          << QStringLiteral("\ufeffinvoice");
}

// Runs each Keywords text through reading, stripping and rewriting. Stripping and writing without
// settings must agree, because both have to leave just the user's lines.
void TestHeadingPageNumberPdf::keywords_lines()
{
    QFETCH(QString, keywords);
    QFETCH(bool, has_settings);
    QFETCH(QString, without_settings);

    const std::optional<Json> read = _read_settings_from_keywords(keywords);
    QCOMPARE(read.has_value(), has_settings);
    if (read) {
        // The first marker line wins.
        QCOMPARE(compact(*read), compact(default_settings(3)));
    }
    QCOMPARE(_strip_metadata_marker(keywords), without_settings);
    QCOMPARE(_keywords_with_settings(keywords, std::nullopt), without_settings);

    // A page count of 5 differs from the 3 and 9 in the table, so reading it back proves that the
    // old marker lines were replaced.
    const Json settings = default_settings(5);
    const QString written = _keywords_with_settings(keywords, settings);
    const QString line = QString::fromLatin1(METADATA_MARKER) + _encode_settings(settings);
    // The marker goes on the last line. With no user text it stands alone, without a leading line
    // feed.
    QCOMPARE(written, without_settings.isEmpty() ? line : without_settings + "\n" + line);
    QCOMPARE(compact(*_read_settings_from_keywords(written)), compact(settings));
}

// Checks the stamps through Poppler, a second PDF library: its extracted text must hold the
// Japanese words, and its rendering must show ink inside the expected boxes.
void TestHeadingPageNumberPdf::japanese_text_shows_in_poppler()
{
    const QString path = m_dir.filePath("japanese.pdf");
    write_pdf(path, 6);
    const QString before_png = m_dir.filePath("before");
    const QString after_png = m_dir.filePath("after");
    // At 72 dpi one pixel is one point, so the boxes below can be given in page coordinates. With
    // -singlefile the output is the given name plus ".png", without a page number.
    const QStringList crop = {"-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile"};
    // Renders the page before anything is stamped, as the blank picture to compare with. The same
    // call shows whether the tool is installed.
    const ToolRun before = run_tool("pdftoppm", crop + QStringList{path, before_png});
    if (!before.found) {
        QSKIP("pdftoppm (poppler-utils) is not installed");
    }

    Json settings = json_format::parse(
        R"({"top":{"enabled":true,"text":"第1章 見出し"},"bottom":{"enabled":true,"text":"社外秘資料"},)"
        R"("page":{"enabled":true,"format":"ページ# / {pages}","position":"bottom","alignment":"right"}})");
    overwrite_settings(path, settings);
    CHECK_WITH_QPDF(path);

    const std::optional<QStringList> texts = pdf_fixtures::page_texts(path);
    QVERIFY(texts && texts->size() == 6);
    // Takes page numbers from 1 and removes spaces, so the check does not depend on where the
    // extraction puts gaps between characters.
    const auto page_text = [&](int page) { return QString(texts->at(page - 1)).remove(QLatin1Char(' ')); };
    const QString first = page_text(1);
    QVERIFY2(first.contains("第1章見出し") && first.contains("社外秘資料") && first.contains("ページ1/6"),
             qPrintable(first));
    QVERIFY2(page_text(6).contains("ページ6/6"), qPrintable(page_text(6)));

    QCOMPARE(run_tool("pdftoppm", crop + QStringList{path, after_png}).exit_code, 0);
    const QImage blank(before_png + ".png");
    const QImage stamped(after_png + ".png");
    QCOMPARE(stamped.size(), QSize(595, 842));
    // QRect::bottom() and right() name the last row and column inside the area, so the loops run
    // up to and including them.
    const auto dark_pixels = [](const QImage& image, const QRect& area) {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // Ink: the thin strokes of ten-point Mincho are grey at 72 dpi.
                dark += image.pixelColor(x, y).lightness() < 200 ? 1 : 0;
            }
        }
        return dark;
    };
    // Lies just within the default top box of 42.52 22.68 552.48 46.68: columns 43 to 551 and rows
    // 23 to 45. Whole pixels inside the box avoid counting its edges.
    const QRect top_box(43, 23, 509, 23);
    const QRect bottom_box(43, 796, 509, 23);
    // Both areas must be empty beforehand, or the ink counted later would not prove that it came
    // from the stamps.
    QCOMPARE(dark_pixels(blank, top_box), 0);
    QCOMPARE(dark_pixels(blank, bottom_box), 0);
    // Ten-point glyphs: several strokes each.
    QVERIFY2(dark_pixels(stamped, top_box) > 60, qPrintable(QString::number(dark_pixels(stamped, top_box))));
    QVERIFY(dark_pixels(stamped, bottom_box) > 60);
    // Nothing outside the boxes.
    QCOMPARE(dark_pixels(stamped, QRect(0, 100, 595, 600)), 0);
}

// Reads the stamps back as annotations and pins the properties other programs will see: type,
// subject, title, border, alignment, font entry and place.
void TestHeadingPageNumberPdf::generated_annotation_properties()
{
    const QString path = m_dir.filePath("properties.pdf");
    write_pdf(path, 2);
    overwrite_settings(path, json_format::parse(
        R"({"top":{"enabled":true,"text":"見出し","color":"#ff0000","font_size":10.7},)"
        R"("page":{"enabled":true,"position":"top","font_size":3}})"));

    PdfDocument document = PdfDocument::open(path);
    const std::vector<PdfAnnotation> annotations = document.page(0).annotations();
    // The heading and the page number are both at the top of this page. The heading is written
    // first, and the checks below rely on that order.
    QCOMPARE(annotations.size(), size_t(2));
    const PdfAnnotation& top = annotations.at(0);
    QCOMPARE(top.type(), PdfAnnotType::FreeText);
    QCOMPARE(top.subject(), QStringLiteral("QuillFernHPN|top"));
    QCOMPARE(top.title(), QStringLiteral("QuillFern"));
    QCOMPARE(top.contents(), QStringLiteral("見出し"));
    // A missing width would give -1, so this asks for a border explicitly set to zero.
    QCOMPARE(top.border_width().value_or(-1), 0.0);
    QCOMPARE(top.quadding(), 1);
    // The size 10.7 is cut to 10, and #ff0000 becomes the components 1 0 0.
    QCOMPARE(top.text_entry("DA").value_or(QString()), QStringLiteral("/japan 10 Tf 1 0 0 rg"));
    const QRectF rect = top.rect();
    QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(rect.left(), 0, 'f', 2).arg(rect.top(), 0, 'f', 2)
                 .arg(rect.right(), 0, 'f', 2).arg(rect.bottom(), 0, 'f', 2),
             QStringLiteral("42.52 22.68 552.48 46.68"));

    // Page numbers at the top too; their size is held at 6 points.
    const PdfAnnotation& number = annotations.at(1);
    QCOMPARE(number.subject(), QStringLiteral("QuillFernHPN|page"));
    QCOMPARE(number.contents(), QStringLiteral("1"));
    QVERIFY(number.text_entry("DA").value_or(QString()).startsWith("/japan 6 Tf "));
    // The smaller font does not move the box: its upper edge depends on the margin alone.
    QCOMPARE(number.rect().top(), rect.top());
}

void TestHeadingPageNumberPdf::counter_rules_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");  // numbers on pages 1..6

    QTest::newRow("all") << R"({})" << "1,2,3,4,5,6";
    // The counter moves on only at stamped pages: pages 1, 3 and 5 get 1, 2 and 3.
    QTest::newRow("odd") << R"({"target":"odd"})" << "1,-,2,-,3,-";
    QTest::newRow("even") << R"({"target":"even"})" << "-,1,-,2,-,3";
    QTest::newRow("range 3 to 5") << R"({"target":"range","range_start":3,"range_end":5})" << "-,-,1,2,3,-";
    QTest::newRow("range past the end") << R"({"target":"range","range_start":5,"range_end":99})" << "-,-,-,-,1,2";
    // Counting from 9, pages 1, 3 and 5 get 09, 10 and 11. The total is the document's 6 pages,
    // not the three that are stamped.
    QTest::newRow("start number, pages, zero fill")
        << R"({"target":"odd","start_number":9,"format":"## of {pages}"})" << "09 of 6,-,10 of 6,-,11 of 6,-";
    QTest::newRow("negative start") << R"({"start_number":-2})" << "-2,-1,0,1,2,3";
    // An empty format would mean a single number sign, but three spaces are not empty: they are
    // stamped as they are.
    QTest::newRow("spaces only still added") << R"({"target":"even","format":"   "})" << "-,   ,-,   ,-,   ";
}

void TestHeadingPageNumberPdf::counter_rules()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath("counter.pdf");
    write_pdf(path, 6);
    // The bytes from toUtf8() live until the end of the whole statement, so the pointer stays
    // valid while enabled_numbers() parses it.
    overwrite_settings(path, enabled_numbers(page.toUtf8().constData()));
    QCOMPARE(section_texts(path, "page"), expected);
}

// Covers the headings' own rules: spaces around the text are kept, an empty text gives no stamp
// even when enabled, and the side changes between odd and even pages.
void TestHeadingPageNumberPdf::heading_rules()
{
    const QString path = m_dir.filePath("headings.pdf");
    write_pdf(path, 4);
    overwrite_settings(path, json_format::parse(
        R"({"top":{"enabled":true,"text":" 章 ","alignment":"odd_left_even_right"},)"
        R"("bottom":{"enabled":true,"text":""},)"
        R"("page":{"enabled":false,"text":"x"}})"));

    // Text exactly as entered; an empty heading adds nothing; disabled numbers none.
    QCOMPARE(section_texts(path, "top"), QStringLiteral(" 章 , 章 , 章 , 章 "));
    QCOMPARE(section_texts(path, "bottom"), QStringLiteral("-,-,-,-"));
    QCOMPARE(section_texts(path, "page"), QStringLiteral("-,-,-,-"));
    const QList<QList<Stamp>> stamps = stamps_of(path);
    // Quadding 0 on pages 1 and 3 and 2 on page 2: left on odd pages, right on even ones.
    QCOMPARE(stamps.at(0).at(0).quadding, 0);
    QCOMPARE(stamps.at(1).at(0).quadding, 2);
    QCOMPARE(stamps.at(2).at(0).quadding, 0);
}

void TestHeadingPageNumberPdf::settings_round_trip_through_keywords()
{
    const QString path = m_dir.filePath("round trip.pdf");
    write_pdf(path, 3, "invoice\n2024");
    Json settings = json_format::parse(
        R"({"top":{"enabled":true,"text":"見出し","side_margin_mm":12.5,"note":"kept"},)"
        R"("page":{"enabled":true,"range_end":2,"target":"range"}})");
    // What is saved is the merged record, not the partial one passed in, so both the loaded
    // settings and the marker line are compared with this.
    const HeadingPageNumberSettings complete = merge_settings(settings, 3);

    // The second round saves over a file that already has stamps and a marker. Both must be
    // replaced, or the texts would read "1+1" and the Keywords would hold two markers.
    for (int round = 0; round < 2; ++round) {
        overwrite_settings(path, settings);
        CHECK_WITH_QPDF(path);
        QCOMPARE(compact(load_settings(path)), compact(complete));
        QCOMPARE(keywords_of(path), QStringLiteral("invoice\n2024\n") + METADATA_MARKER + _encode_settings(complete));
        // One set of stamps, however often it is saved.
        QCOMPARE(section_texts(path, "top"), QStringLiteral("見出し,見出し,見出し"));
        // The range starts at its default of 1 and ends at 2, so page 3 has no number.
        QCOMPARE(section_texts(path, "page"), QStringLiteral("1,2,-"));
    }
    QVERIFY(!QFileInfo::exists(_temp_path(path)));

    remove_all(path);
    CHECK_WITH_QPDF(path);
    // Removing the stamps gives back the user's Keywords exactly, both lines included.
    QCOMPARE(keywords_of(path), QStringLiteral("invoice\n2024"));
    for (const QList<Stamp>& page : stamps_of(path)) {
        QVERIFY(page.isEmpty());
    }
    QCOMPARE(compact(load_settings(path)), compact(default_settings(3)));
    QVERIFY(!QFileInfo::exists(_temp_path(path)));
}

void TestHeadingPageNumberPdf::remove_all_without_user_keywords()
{
    const QString path = m_dir.filePath("marker only.pdf");
    write_pdf(path, 2);
    overwrite_settings(path, enabled_numbers());
    QCOMPARE(keywords_of(path), QString::fromLatin1(METADATA_MARKER) + _encode_settings(merge_settings(enabled_numbers(), 2)));
    remove_all(path);
    // With no user text left the entry itself has to go, not remain as an empty one.
    QVERIFY(!read_bytes(path).contains("/Keywords"));
    QCOMPARE(section_texts(path, "page"), QStringLiteral("-,-"));
}

void TestHeadingPageNumberPdf::equal_pages_stay_apart()
{
    // Blank pages are equal once their stamps are gone; saving must not make
    // them one page object, or the next stamps would pile up on it.
    const QString path = m_dir.filePath("blank pages.pdf");
    write_pdf(path, 3);
    overwrite_settings(path, enabled_numbers());
    remove_all(path);
    CHECK_WITH_QPDF(path);
    // A second removal finds nothing to remove and must still save a sound file with three
    // separate pages.
    remove_all(path);
    CHECK_WITH_QPDF(path);
    overwrite_settings(path, enabled_numbers());
    CHECK_WITH_QPDF(path);
    // If the pages had become one object, each would show the same pile, such as "1+2+3".
    QCOMPARE(section_texts(path, "page"), QStringLiteral("1,2,3"));
}

void TestHeadingPageNumberPdf::foreign_annotations_stay()
{
    const QString path = m_dir.filePath("foreign.pdf");
    pdf_fixtures::DocSpec layout;
    layout.pages.resize(1);
    // Each of the three differs from a stamp in its own way: an unrelated subject, the same title
    // and type with another subject, and a prefix that is one letter off. The subject prefix alone
    // decides what is removed.
    layout.raw_annotations = {
        {0, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /Subj (Other program) >>"},
        {0, "<< /Type /Annot /Subtype /FreeText /Rect [100 300 300 330] /T (QuillFern) "
            "/Subj (QuillFern|text) /Contents (memo) /DA (/Helv 12 Tf 0 g) >>"},
        {0, "<< /Type /Annot /Subtype /FreeText /Rect [100 400 300 430] /Subj (QuillFernHPX|page) >>"},
    };
    pdf_fixtures::write_pdf(path, layout);
    // Opens the file anew at each call, so it sees what was saved and not an earlier state.
    const auto subjects = [&] {
        QStringList list;
        PdfDocument document = PdfDocument::open(path);
        for (const PdfAnnotation& annotation : document.page(0).annotations()) {
            list << annotation.subject();
        }
        return list;
    };
    const QStringList foreign = {"Other program", "QuillFern|text", "QuillFernHPX|page"};
    QCOMPARE(subjects(), foreign);
    overwrite_settings(path, enabled_numbers());
    QCOMPARE(subjects(), foreign + QStringList{"QuillFernHPN|page"});
    overwrite_settings(path, enabled_numbers());
    // Saving again replaces the one stamp and leaves the foreign annotations in their order.
    QCOMPARE(subjects(), foreign + QStringList{"QuillFernHPN|page"});
    remove_all(path);
    QCOMPARE(subjects(), foreign);
}

void TestHeadingPageNumberPdf::copied_stamps_without_settings()
{
    // Pages copied into a new file keep their stamps but not the Keywords.
    const QString stamped = m_dir.filePath("stamped.pdf");
    write_pdf(stamped, 3);
    overwrite_settings(stamped, enabled_numbers());
    const QString copy = m_dir.filePath("copy.pdf");
    {
        const PdfDocument source = PdfDocument::open(stamped);
        PdfDocument document = PdfDocument::create();
        // Page indexes count from 0, so {2, 0} takes page 3 and then page 1, and the copied stamps
        // read "3,1".
        document.append_pages_from(source, {2, 0});
        document.save(copy);
    }
    QCOMPARE(section_texts(copy, "page"), QStringLiteral("3,1"));
    QCOMPARE(compact(load_settings(copy)), compact(default_settings(2)));
    // The old stamps are found by their subject, not through saved settings, so they are replaced
    // by 1 and 2 although the copy has no marker.
    overwrite_settings(copy, enabled_numbers());
    QCOMPARE(section_texts(copy, "page"), QStringLiteral("1,2"));
    // The default settings have all sections switched off, so saving them takes the stamps away.
    overwrite_settings(copy, default_settings(2));
    QCOMPARE(section_texts(copy, "page"), QStringLiteral("-,-"));
}

// A marker line that cannot be read counts as no settings. The next save drops it, keeps the
// user's line and writes a sound marker after it.
void TestHeadingPageNumberPdf::broken_marker_gives_defaults()
{
    const QString path = m_dir.filePath("broken marker.pdf");
    write_pdf(path, 4, "QuillFernHPN=bm90IGpzb24=\ninvoice");
    QCOMPARE(compact(load_settings(path)), compact(default_settings(4)));
    overwrite_settings(path, enabled_numbers());
    QCOMPARE(keywords_of(path), "invoice\n" + QString::fromLatin1(METADATA_MARKER)
                                    + _encode_settings(merge_settings(enabled_numbers(), 4)));
}

void TestHeadingPageNumberPdf::write_failure_leaves_original_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("temporary name taken by a folder") << "folder";
    QTest::newRow("read-only folder") << "read-only";
}

// Makes writing impossible in two ways and checks that overwrite_settings() and remove_all()
// throw, leave the original byte for byte and leave no temporary file.
void TestHeadingPageNumberPdf::write_failure_leaves_original()
{
    QFETCH(QString, failure);
    const QString folder = m_dir.filePath(failure);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/report.pdf";
    write_pdf(path, 2, "invoice");
    overwrite_settings(path, enabled_numbers());
    const QByteArray original = read_bytes(path);

    if (failure == "folder") {
        // A folder with something in it cannot be replaced by the temporary file.
        QVERIFY(QDir().mkpath(_temp_path(path)));
        QFile inside(_temp_path(path) + "/keep.txt");
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.close();
    } else {
        // Root may write in spite of the folder's permissions, so the failure this row needs would
        // not happen.
        if (running_as_root()) {
            QSKIP("running as root: folder permissions do not stop writing");
        }
        // The folder can still be entered and read, so the PDF opens and the failure comes when
        // the new file is to be created.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    // Gives the write permission back on the way out, also when a check returns early; otherwise
    // the temporary folder could not be deleted with its contents.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    // The format differs from the one already stamped, so a write that did go through would change
    // the bytes.
    Json settings = enabled_numbers(R"({"format":"- # -"})");
    QVERIFY_THROWS_EXCEPTION(std::exception, overwrite_settings(path, settings));
    QVERIFY_THROWS_EXCEPTION(std::exception, remove_all(path));
    QCOMPARE(read_bytes(path), original);
    // The temporary name begins with a dot, so hidden files must be listed for a leftover to show.
    // The blocking folder of the first row is not listed, because only files are asked for.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{"report.pdf"});
}

// MuPDF repairs this file while it loads the page's annotations: writing and
// removing the headings still gives a sound file holding the user's annotation.
void TestHeadingPageNumberPdf::repaired_while_loading_a_page()
{
    const QString path = m_dir.filePath("repaired.pdf");
    pdf_fixtures::write_annotation_with_bad_offset(path);
    overwrite_settings(path, enabled_numbers());
    QCOMPARE(load_settings(path)["page"]["enabled"].get<bool>(), true);
    // Counts the user's Square annotation in a freshly opened file. The count must stay at 1
    // through stamping and removal: neither lost nor doubled by the repair.
    const auto square_count = [&path] {
        int n = 0;
        PdfDocument doc = PdfDocument::open(path);
        for (const PdfAnnotation& a : doc.page(0).annotations()) {
            n += a.type() == PdfAnnotType::Square ? 1 : 0;
        }
        return n;
    };
    QCOMPARE(square_count(), 1);
    remove_all(path);
    QCOMPARE(square_count(), 1);
    QCOMPARE(load_settings(path)["page"]["enabled"].get<bool>(), false);
    CHECK_WITH_QPDF(path);
    QVERIFY(!QFileInfo::exists(_temp_path(path)));
}

void TestHeadingPageNumberPdf::damaged_input_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("zero bytes") << "zero";
    QTest::newRow("not a PDF") << "text";
    QTest::newRow("damaged") << "damaged";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("encrypted") << "encrypted";
}

// Stamping, removing and loading must each refuse an unreadable file with a PdfEngineError, leave
// its bytes alone and leave no temporary file behind.
void TestHeadingPageNumberPdf::damaged_input()
{
    QFETCH(QString, kind);
    const QString path = m_dir.filePath("damaged.pdf");
    if (kind == "zero") {
        pdf_fixtures::write_zero_byte(path);
    } else if (kind == "text") {
        pdf_fixtures::write_not_pdf(path);
    } else if (kind == "damaged") {
        pdf_fixtures::write_damaged(path);
    } else if (kind == "truncated") {
        pdf_fixtures::write_truncated(path, 0.05);
    } else if (!pdf_fixtures::write_encrypted(path)) {
        QSKIP("qpdf is not installed; it makes the encrypted file");
    }
    const QByteArray bytes = read_bytes(path);
    try {
        overwrite_settings(path, enabled_numbers());
        // QFAIL returns from the test and throws nothing, so the handler below does not swallow
        // it.
        QFAIL("a damaged file was written");
    } catch (const PdfEngineError& error) {
        // Caught by hand instead of by the macro, because the message has to be looked at as well:
        // it must not be empty.
        QVERIFY(!error.message().isEmpty());
    }
    QVERIFY_THROWS_EXCEPTION(PdfEngineError, remove_all(path));
    QVERIFY_THROWS_EXCEPTION(PdfEngineError, load_settings(path));
    QCOMPARE(read_bytes(path), bytes);
    QVERIFY(!QFileInfo::exists(_temp_path(path)));
    // A path with no file is reported through the same error type as a damaged one, not as default
    // settings.
    QVERIFY_THROWS_EXCEPTION(PdfEngineError, load_settings(m_dir.filePath("missing.pdf")));
}

// QImage loads and reads pixels without a window system, so a QCoreApplication is enough here too.
QTEST_GUILESS_MAIN(TestHeadingPageNumberPdf)
#include "test_heading_page_number_pdf.moc"
