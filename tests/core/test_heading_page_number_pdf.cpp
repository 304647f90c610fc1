#include "core/heading_page_number_pdf.h"
#include "core/json_format.h"

#include <QtTest>

using namespace heading_page_number_pdf;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Json)

namespace {

Json json(const char* text)
{
    return json_format::parse(text);
}

QString compact(const Json& value)
{
    return QString::fromStdString(json_format::to_compact_text(value));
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
};

void TestHeadingPageNumberPdf::default_settings_record()
{
    const char* base = R"("enabled":false,"alignment":"center","target":"all","range_start":1,)"
                       R"("range_end":%1,"font_size":10,"color":"#222222","side_margin_mm":15.0,)"
                       R"("vertical_margin_mm":8.0)";
    const QString expected =
        QStringLiteral(R"({"top":{%1,"text":""},"bottom":{%1,"text":""},)"
                       R"("page":{%1,"format":"#","position":"bottom","start_number":1}})")
            .arg(QString::fromLatin1(base));
    QCOMPARE(compact(default_settings(12)), expected.arg(12));
    QCOMPARE(compact(default_settings()), expected.arg(1));
    QCOMPARE(compact(default_settings(0)), expected.arg(1));
}

void TestHeadingPageNumberPdf::merge_settings_rules_data()
{
    QTest::addColumn<Json>("given");
    QTest::addColumn<int>("page_count");
    QTest::addColumn<QString>("section");
    // The section after merging, compared as compact JSON.
    QTest::addColumn<QString>("expected");

    const QString default_top = QStringLiteral(
        R"({"enabled":false,"alignment":"center","target":"all","range_start":1,"range_end":6,)"
        R"("font_size":10,"color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,"text":""})");

    QTest::newRow("not a record") << json("[1,2]") << 6 << "top" << default_top;
    QTest::newRow("section not a record") << json(R"({"top":"x"})") << 6 << "top" << default_top;
    QTest::newRow("known keys keep their place, unknown go last")
        << json(R"({"top":{"extra":7,"text":"第1章","enabled":true}})") << 6 << "top"
        << QStringLiteral(
               R"({"enabled":true,"alignment":"center","target":"all","range_start":1,"range_end":6,)"
               R"("font_size":10,"color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,)"
               R"("text":"第1章","extra":7})");
    QTest::newRow("range start at least 1, end at least start")
        << json(R"({"page":{"range_start":-4,"range_end":-9}})") << 6 << "page"
        << QStringLiteral(
               R"({"enabled":false,"alignment":"center","target":"all","range_start":1,"range_end":1,)"
               R"("font_size":10,"color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,)"
               R"("format":"#","position":"bottom","start_number":1})");
    QTest::newRow("whole numbers from reals and texts, end not held to page count")
        << json(R"({"bottom":{"range_start":"3","range_end":40.9}})") << 6 << "bottom"
        << QStringLiteral(
               R"({"enabled":false,"alignment":"center","target":"all","range_start":3,"range_end":40,)"
               R"("font_size":10,"color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,"text":""})");
    QTest::newRow("unreadable numbers keep the defaults")
        << json(R"({"top":{"range_start":"abc","range_end":null}})") << 6 << "top" << default_top;
}

void TestHeadingPageNumberPdf::merge_settings_rules()
{
    QFETCH(Json, given);
    QFETCH(int, page_count);
    QFETCH(QString, section);
    QFETCH(QString, expected);

    const HeadingPageNumberSettings merged = merge_settings(given, page_count);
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
    QTest::newRow("longer number is not cut") << "##" << 123LL << 12LL << "123";
    QTest::newRow("negative, sign counts toward width") << "###" << -5LL << 12LL << "-05";
    QTest::newRow("negative wider than run") << "#" << -12LL << 12LL << "-12";
    QTest::newRow("with page count") << "ページ# / {pages}" << 1LL << 12LL << "ページ1 / 12";
    QTest::newRow("several runs") << "#-###" << 7LL << 9LL << "7-007";
    QTest::newRow("empty is #") << "" << 4LL << 9LL << "4";
    QTest::newRow("no number sign") << "Page" << 4LL << 9LL << "Page";
    QTest::newRow("full-width sign stays") << "＃#" << 4LL << 9LL << "＃4";
    QTest::newRow("pages twice") << "{pages}/{pages}" << 4LL << 9LL << "9/9";
}

void TestHeadingPageNumberPdf::format_page_number()
{
    QFETCH(QString, format);
    QFETCH(long long, number);
    QFETCH(long long, total);
    QFETCH(QString, expected);
    QCOMPARE(heading_page_number_pdf::format_page_number(format, number, total), expected);
}

void TestHeadingPageNumberPdf::page_matches_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("pages");  // pages 1..7 selected, as 0/1

    QTest::newRow("all") << R"({"target":"all"})" << "1111111";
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
    for (int n = 1; n <= 7; ++n) {
        got += _page_matches(n, record) ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(got, pages);
}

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
    QTest::newRow("unknown") << "justify" << 1 << 1;
}

void TestHeadingPageNumberPdf::alignment_for_page()
{
    QFETCH(QString, alignment);
    QFETCH(int, odd);
    QFETCH(int, even);
    QCOMPARE(int(_alignment_for_page(alignment, 1)), odd);
    QCOMPARE(int(_alignment_for_page(alignment, 2)), even);
    QCOMPARE(int(_alignment_for_page(alignment, 5)), odd);
}

void TestHeadingPageNumberPdf::rgb_data()
{
    QTest::addColumn<QString>("color");
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("b");

    const double c22 = 0x22 / 255.0;
    QTest::newRow("plain") << "#ff8000" << 1.0 << 128 / 255.0 << 0.0;
    QTest::newRow("upper case, no #") << "00FF00" << 0.0 << 1.0 << 0.0;
    QTest::newRow("several #") << "##0000ff" << 0.0 << 0.0 << 1.0;
    QTest::newRow("empty") << "" << c22 << c22 << c22;
    QTest::newRow("short") << "#fff" << c22 << c22 << c22;
    QTest::newRow("not hex") << "#gg0000" << 0.133 << 0.133 << 0.133;
    QTest::newRow("six wide characters") << "#ａａａａａａ" << 0.133 << 0.133 << 0.133;
}

void TestHeadingPageNumberPdf::rgb()
{
    QFETCH(QString, color);
    QFETCH(double, r);
    QFETCH(double, g);
    QFETCH(double, b);
    const Rgb got = _rgb(color);
    QCOMPARE(got.r, r);
    QCOMPARE(got.g, g);
    QCOMPARE(got.b, b);
}

void TestHeadingPageNumberPdf::annotation_rect_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("expected");

    QTest::newRow("top, defaults") << "{}" << "top" << "42.52 22.68 552.48 46.68";
    QTest::newRow("bottom, defaults") << "{}" << "bottom" << "42.52 795.32 552.48 819.32";
    QTest::newRow("bottom, 20 pt") << R"({"font_size":20})" << "bottom" << "42.52 777.32 552.48 819.32";
    QTest::newRow("11 pt is still 24 high") << R"({"font_size":11})" << "top" << "42.52 22.68 552.48 46.68";
    QTest::newRow("12 pt is 2.1 x size") << R"({"font_size":12})" << "top" << "42.52 22.68 552.48 47.88";
    QTest::newRow("tiny size counts as 6") << R"({"font_size":1})" << "top" << "42.52 22.68 552.48 46.68";
    QTest::newRow("zero margins") << R"({"side_margin_mm":0,"vertical_margin_mm":0})" << "top"
                                  << "0.00 0.00 595.00 24.00";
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
    const QString got = QStringLiteral("%1 %2 %3 %4")
                            .arg(box.x0, 0, 'f', 2)
                            .arg(box.y0, 0, 'f', 2)
                            .arg(box.x1, 0, 'f', 2)
                            .arg(box.y1, 0, 'f', 2);
    QCOMPARE(got, expected);
}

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

void TestHeadingPageNumberPdf::settings_payload_round_trip()
{
    HeadingPageNumberSettings settings = default_settings(6);
    settings["top"]["text"] = "社外秘 / 見出し";
    settings["page"]["side_margin_mm"] = 12.5;
    settings["page"]["extra"] = Json::array({1, "二"});

    const QString payload = _encode_settings(settings);
    QVERIFY(!payload.contains('+') && !payload.contains('/'));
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
    QTest::newRow("missing fill") << b64(R"({"a":1})").remove('=');
    QTest::newRow("one character over") << b64(R"({"a":123})") + "A";
    QTest::newRow("non-ASCII") << b64(R"({"a":1})") + "é";
    QTest::newRow("array") << b64("[1,2]");
    QTest::newRow("number") << b64("12");
    QTest::newRow("broken JSON") << b64(R"({"a":)");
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
    QTest::newRow("spaces and junk skipped")
        << QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding)).insert(4, " \t*") << QString::fromLatin1(text);
    QTest::newRow("text after the fill ignored")
        << QString::fromLatin1(QByteArray(R"({"a":1})").toBase64(QByteArray::Base64UrlEncoding)) + "QUJD"
        << R"({"a":1})";
}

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

    const QString marker = QString::fromLatin1(METADATA_MARKER) + _encode_settings(default_settings(3));
    const QString other = QString::fromLatin1(METADATA_MARKER) + _encode_settings(default_settings(9));
    QTest::newRow("absent") << "" << false << "";
    QTest::newRow("user only") << "invoice" << false << "invoice";
    QTest::newRow("marker only") << marker << true << "";
    QTest::newRow("user then marker") << "invoice\n" + marker << true << "invoice";
    QTest::newRow("marker then user, CR LF") << marker + "\r\ninvoice\r\n2024" << true << "invoice\n2024";
    QTest::newRow("two markers, separators") << "  a\u2028" + marker + "\rb\x0c" + other + "\x1e c " << true
                                             << "a\nb\n c";
    QTest::newRow("broken marker") << "invoice\nQuillFernHPN=@@@" << false << "invoice";
}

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

    const Json settings = default_settings(5);
    const QString written = _keywords_with_settings(keywords, settings);
    const QString line = QString::fromLatin1(METADATA_MARKER) + _encode_settings(settings);
    QCOMPARE(written, without_settings.isEmpty() ? line : without_settings + "\n" + line);
    QCOMPARE(compact(*_read_settings_from_keywords(written)), compact(settings));
}

QTEST_GUILESS_MAIN(TestHeadingPageNumberPdf)
#include "test_heading_page_number_pdf.moc"
