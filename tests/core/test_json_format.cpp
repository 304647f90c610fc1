/*
 * Checks the JSON reader, the three writers and the value accessors of json_format against fixed
 * text. Most tests are data-driven: a _data slot fills rows, and Qt Test runs the slot of the same
 * name once for each row. The writers share one sample record, and what they write is parsed again
 * and compared with it. The parse rows settle which input is refused, a nesting limit included,
 * and the throwing and the non-throwing entry point must agree on it. The accessor rows fix when a
 * fallback is returned in place of the stored value.
 */
#include "core/json_format.h"

#include <QtTest>

using json_format::Json;

// Lets std::string serve as a test data column, which addColumn and QFETCH look up by metatype.
// Expected text stays in this type so that it can be compared byte for byte.
Q_DECLARE_METATYPE(std::string)

class TestJsonFormat : public QObject {
    Q_OBJECT
private slots:
    void writers_data();
    void writers();
    void store_text_of_top_level_values_data();
    void store_text_of_top_level_values();
    void invalid_utf8_string_is_not_written();
    void parse_data();
    void parse();
    void accessors_data();
    void accessors();
};

namespace {

// A record with every kind of value the writers must handle.
Json sample()
{
    return Json::parse(R"({
        "id": "9b2f",
        "name": "承認印",
        "escapes": "a\"b\\c\u0001\b\f\n\r\t\u001f\u007f/",
        "diameter_mm": 21.0,
        "line_width": 1.3,
        "sum": 0.30000000000000004,
        "big": 1e20,
        "small": 0.0000001,
        "negative": -0.5,
        "font_size": 10,
        "minus": -7,
        "yes": true,
        "no": false,
        "none": null,
        "empty_list": [],
        "empty_record": {},
        "nested": [1, [2.0, {"k": "v", "deep": {"z": []}}], {}]
    })");
}

#ifdef Q_OS_WIN
// Only the store form breaks lines, and it uses the line ending of the platform, so the expected
// text has to follow.
const std::string NL = "\r\n";
#else
const std::string NL = "\n";
#endif

// Ends each part with NL, the last one too: lines({"[]"}) gives "[]" and a line break. The store
// form is thus expected to finish with a line ending.
std::string lines(std::initializer_list<const char*> parts)
{
    std::string out;
    for (const char* part : parts) {
        out += part;
        out += NL;
    }
    return out;
}

} // namespace


void TestJsonFormat::writers_data()
{
    // Picks the writer in writers(): 0 is the store form, 1 the line form, any other number the
    // compact form.
    QTest::addColumn<int>("form");
    QTest::addColumn<std::string>("expected");

    // The byte 0x7f stands in an ordinary literal between two raw ones, since a raw literal would
    // keep the backslash and the letters as text. Empty lists and records stay on one line even
    // where filled ones are spread out.
    QTest::newRow("store") << 0
        << lines({
               "{",
               R"(  "id": "9b2f",)",
               R"(  "name": "承認印",)",
               R"(  "escapes": "a\"b\\c\u0001\b\f\n\r\t\u001f)" "\x7f" R"(/",)",
               R"(  "diameter_mm": 21.0,)",
               R"(  "line_width": 1.3,)",
               R"(  "sum": 0.30000000000000004,)",
               R"(  "big": 1e+20,)",
               R"(  "small": 1e-07,)",
               R"(  "negative": -0.5,)",
               R"(  "font_size": 10,)",
               R"(  "minus": -7,)",
               R"(  "yes": true,)",
               R"(  "no": false,)",
               R"(  "none": null,)",
               R"(  "empty_list": [],)",
               R"(  "empty_record": {},)",
               R"(  "nested": [)",
               R"(    1,)",
               R"(    [)",
               R"(      2.0,)",
               R"(      {)",
               R"(        "k": "v",)",
               R"(        "deep": {)",
               R"(          "z": [])",
               R"(        })",
               R"(      })",
               R"(    ],)",
               R"(    {})",
               R"(  ])",
               "}",
           });

    // One line with a space after each comma and colon, and no line ending at the end.
    QTest::newRow("line") << 1
        << std::string(R"({"id": "9b2f", "name": "承認印", )"
                       R"("escapes": "a\"b\\c\u0001\b\f\n\r\t\u001f)" "\x7f" R"(/", )"
                       R"("diameter_mm": 21.0, "line_width": 1.3, "sum": 0.30000000000000004, )"
                       R"("big": 1e+20, "small": 1e-07, "negative": -0.5, "font_size": 10, "minus": -7, )"
                       R"("yes": true, "no": false, "none": null, "empty_list": [], "empty_record": {}, )"
                       R"("nested": [1, [2.0, {"k": "v", "deep": {"z": []}}], {}]})");

    // The same order and number spelling as the line form, without the spaces between tokens.
    QTest::newRow("compact") << 2
        << std::string(R"({"id":"9b2f","name":"承認印",)"
                       R"("escapes":"a\"b\\c\u0001\b\f\n\r\t\u001f)" "\x7f" R"(/",)"
                       R"("diameter_mm":21.0,"line_width":1.3,"sum":0.30000000000000004,)"
                       R"("big":1e+20,"small":1e-07,"negative":-0.5,"font_size":10,"minus":-7,)"
                       R"("yes":true,"no":false,"none":null,"empty_list":[],"empty_record":{},)"
                       R"("nested":[1,[2.0,{"k":"v","deep":{"z":[]}}],{}]})");
}

void TestJsonFormat::writers()
{
    QFETCH(int, form);
    QFETCH(std::string, expected);
    const Json value = sample();
    std::string text;
    switch (form) {
    case 0: text = json_format::to_store_text(value); break;
    case 1: text = json_format::to_line_text(value); break;
    default: text = json_format::to_compact_text(value); break;
    }
    // Compared as QString first, because a failure then prints both texts. The byte comparison
    // after it is still needed: conversion to QString replaces invalid UTF-8, so different bytes
    // could look equal here.
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(expected));
    QVERIFY(text == expected);
    // Every form reads back to the same record, key order included.
    QVERIFY(json_format::parse(text) == value);
    // Compares spelling as well as value: 2.0 read back as 2 could pass a numeric comparison, but
    // its dump differs.
    QCOMPARE(json_format::parse(text).dump(), value.dump());
}

void TestJsonFormat::store_text_of_top_level_values_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<std::string>("store");
    QTest::addColumn<std::string>("line");
    // For a value that fits on one line the store and line forms differ only in the final line
    // ending.
    QTest::newRow("empty list") << "[]" << lines({"[]"}) << std::string("[]");
    QTest::newRow("empty record") << "{}" << lines({"{}"}) << std::string("{}");
    QTest::newRow("whole real") << "21.0" << lines({"21.0"}) << std::string("21.0");
    QTest::newRow("string") << R"("日付")" << lines({R"("日付")"}) << std::string(R"("日付")");
    QTest::newRow("list of records")
        << R"([{"a": 1}, {"b": [true]}])"
        << lines({"[", "  {", R"(    "a": 1)", "  },", "  {", R"(    "b": [)", "      true", "    ]", "  }", "]"})
        << std::string(R"([{"a": 1}, {"b": [true]}])");
}

void TestJsonFormat::store_text_of_top_level_values()
{
    QFETCH(QString, json);
    QFETCH(std::string, store);
    QFETCH(std::string, line);
    const Json value = json_format::parse(json.toStdString());
    QVERIFY(json_format::to_store_text(value) == store);
    QVERIFY(json_format::to_line_text(value) == line);
}

void TestJsonFormat::invalid_utf8_string_is_not_written()
{
    // Built in memory, since parsing refuses such bytes. 0xff cannot occur in UTF-8, so each
    // writer has to throw rather than put out text that could not be read back.
    const Json value = {{"bad", std::string("\xff\xfe")}};
    QVERIFY_THROWS_EXCEPTION(json_format::JsonFormatError, json_format::to_store_text(value));
    QVERIFY_THROWS_EXCEPTION(json_format::JsonFormatError, json_format::to_line_text(value));
    QVERIFY_THROWS_EXCEPTION(json_format::JsonFormatError, json_format::to_compact_text(value));
}

void TestJsonFormat::parse_data()
{
    // Bytes, not QString: several rows hold invalid UTF-8, which a QString would replace before it
    // reached the parser.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("compact");
    QTest::newRow("array") << QByteArray("[1, 2.0, \"x\"]") << true << R"([1,2.0,"x"])";
    QTest::newRow("surrounding white space") << QByteArray(" \r\n{\"a\": 1}\r\n ") << true << R"({"a":1})";
    // A leading UTF-8 byte order mark is skipped and does not come back in the output.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[]") << true << "[]";
    QTest::newRow("key order kept") << QByteArray(R"({"z":1,"a":2,"m":3})") << true << R"({"z":1,"a":2,"m":3})";
    QTest::newRow("escaped non-ASCII") << QByteArray(R"(["\u627f\u8a8d"])") << true << R"(["承認"])";
    QTest::newRow("empty") << QByteArray("") << false << QString();
    QTest::newRow("white space only") << QByteArray("  \n") << false << QString();
    QTest::newRow("broken") << QByteArray("[{\"a\": 1,]") << false << QString();
    QTest::newRow("trailing garbage") << QByteArray("[1] x") << false << QString();
    QTest::newRow("two values") << QByteArray("{} {}") << false << QString();
    QTest::newRow("invalid UTF-8 in string") << QByteArray("[\"\xff\"]") << false << QString();
    QTest::newRow("Latin-1 text") << QByteArray("[\"caf\xe9\"]") << false << QString();
    QTest::newRow("truncated UTF-8") << QByteArray("[\"\xe6\x97\"]") << false << QString();
    // Half of a surrogate pair has no UTF-8 form, so the escape is refused although the file
    // itself is plain ASCII.
    QTest::newRow("lone surrogate escape") << QByteArray(R"(["\ud800"])") << false << QString();
    QTest::newRow("raw control character") << QByteArray("[\"a\x01\"]") << false << QString();
    QTest::newRow("NaN") << QByteArray("[NaN]") << false << QString();
    // Deep nesting would overflow the stack when the value is copied or written.
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    // The limit is inclusive: 512 open brackets pass and 513 fail.
    QTest::newRow("512 levels") << nested(512) << true << QString::fromLatin1(nested(512));
    QTest::newRow("513 levels") << nested(513) << false << QString();
    // Records count as levels too: one record around 511 lists makes 512.
    QTest::newRow("object around 512 levels") << "{\"x\": " + nested(511) + "}" << true
                                              << "{\"x\":" + QString::fromLatin1(nested(511)) + "}";
    // Has to end in an ordinary error, not in a crash from recursion.
    QTest::newRow("100000 levels") << "{\"x\": " + nested(100000) + "}" << false << QString();
    // The real depth is 1. A depth count must pass over brackets inside strings, and must not take
    // the escaped quote for the end of the string, or the brace after it would count.
    QTest::newRow("brackets in strings do not nest")
        << "[\"" + QByteArray(1000, '[') + "\\\"{\"]" << true << "[\"" + QString(1000, '[') + "\\\"{\"]";
}

void TestJsonFormat::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QString, compact);
    QString error;
    const std::optional<Json> value = json_format::try_parse(text.toStdString(), &error);
    QCOMPARE(value.has_value(), ok);
    if (ok) {
        QVERIFY(error.isEmpty());
        QCOMPARE(QString::fromStdString(json_format::to_compact_text(*value)), compact);
    } else {
        QVERIFY(!error.isEmpty());
        // Both entry points must refuse the same input: try_parse with no value and a message,
        // parse by throwing.
        QVERIFY_THROWS_EXCEPTION(json_format::JsonFormatError, json_format::parse(text.toStdString()));
    }
}

void TestJsonFormat::accessors_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("real");
    QTest::addColumn<int>("whole");
    // Fallbacks: text "-", real -1.5, whole -1.
    QTest::newRow("number") << R"({"v": 14.7})" << "-" << 14.7 << 14;
    // Reals are cut toward zero for the whole number, so -2.9 gives -2, not -3.
    QTest::newRow("negative number") << R"({"v": -2.9})" << "-" << -2.9 << -2;
    QTest::newRow("integer") << R"({"v": 12})" << "-" << 12.0 << 12;
    // A string that holds a number is read as one, spaces around it ignored, while the text
    // accessor returns it with its spaces.
    QTest::newRow("numeric string") << R"({"v": " 2.5 "})" << " 2.5 " << 2.5 << 2;
    QTest::newRow("text") << R"({"v": "承認"})" << "承認" << -1.5 << -1;
    // A boolean is not taken as 1 or as the text "true"; all three fallbacks apply.
    QTest::newRow("true") << R"({"v": true})" << "-" << -1.5 << -1;
    QTest::newRow("null") << R"({"v": null})" << "-" << -1.5 << -1;
    QTest::newRow("list") << R"({"v": [1]})" << "-" << -1.5 << -1;
    QTest::newRow("missing") << R"({"w": 1})" << "-" << -1.5 << -1;
    QTest::newRow("not a record") << R"([{"v": 1}])" << "-" << -1.5 << -1;
    // 1e12 is beyond a 32-bit int, whose largest value is 2147483647. The whole number falls back
    // while the real is still returned.
    QTest::newRow("too large for int") << R"({"v": 1e12})" << "-" << 1e12 << -1;
}

void TestJsonFormat::accessors()
{
    QFETCH(QString, record);
    QFETCH(QString, text);
    QFETCH(double, real);
    QFETCH(int, whole);
    const Json value = json_format::parse(record.toStdString());
    QCOMPARE(json_format::text_value(value, "v", "-"), text);
    QCOMPARE(json_format::real_value(value, "v", -1.5), real);
    QCOMPARE(json_format::int_value(value, "v", -1), whole);
}

QTEST_GUILESS_MAIN(TestJsonFormat)
#include "test_json_format.moc"
