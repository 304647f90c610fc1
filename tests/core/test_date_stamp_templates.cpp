/*
 * Runs the date stamp template store and the date formatting against real files in a temporary
 * home, one fresh home per test that touches the disk. A typical test writes chosen bytes,
 * constructs a store on them, changes it through add, update, delete_template or save, and then
 * compares the list in memory with the bytes on disk. The helpers in the unnamed namespace carry
 * the shared expectations: the form of the file, the absence of a leftover temporary file, and the
 * three default templates with fresh ids. Constructing a store already loads and may already
 * write, so files and folders have to be prepared in the right order around that step.
 */
#include "core/date_stamp_templates.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <set>

using json_format::Json;

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// of its own: it supplies the rows for the slot with the same name minus the suffix, so the two
// must be renamed together.
class TestDateStampTemplates : public QObject {
    Q_OBJECT
private slots:
    void format_stamp_date_data();
    void format_stamp_date();
    void first_start_writes_defaults();
    void folder_of_custom_path_is_created();
    void unusable_file_is_replaced_by_defaults_data();
    void unusable_file_is_replaced_by_defaults();
    void usable_file_is_kept_unchanged();
    void written_file_matches_store_form();
    void all_returns_a_copy();
    void update_replaces_in_place_or_appends_data();
    void update_replaces_in_place_or_appends();
    void extra_keys_survive_update();
    void delete_template_removes_every_match();
    void deleting_last_template_restores_defaults();
    void deleting_unknown_id_still_saves();
    void temp_path_data();
    void temp_path();
    void failed_write_keeps_change_and_file_data();
    void failed_write_keeps_change_and_file();
    void unwritable_store_still_loads();
    void instance_carries_template_and_date();
};

namespace {

// Version 4 form in lower case and without braces: the third group starts with 4 and the fourth
// with 8, 9, a or b. The anchors reject any surrounding text.
const QRegularExpression UUID_V4(QStringLiteral(
    "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// A file that cannot be opened gives the same empty result as an empty file, so callers that care
// about the difference must check for existence themselves.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// A failed check in a helper records the failure but leaves only the helper; the calling test goes
// on. The same holds for the verify functions below.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList names_of(const std::vector<DateStampTemplate>& list)
{
    QStringList names;
    for (const DateStampTemplate& element : list) {
        names << json_format::text_value(element, "name");
    }
    return names;
}

QStringList ids_of(const std::vector<DateStampTemplate>& list)
{
    QStringList ids;
    for (const DateStampTemplate& element : list) {
        ids << stamp_template_id(element);
    }
    return ids;
}

// The file must hold exactly the store's list, in store form.
void verify_file_matches(const DateStampTemplateStore& store)
{
    // The expected text is built from the list in memory, so this proves that memory and disk
    // agree, not that the list itself is right. Tests therefore check names or content as well.
    Json list = Json::array();
    for (const DateStampTemplate& element : store.all()) {
        list.push_back(element);
    }
    const QByteArray bytes = read_file(store.path());
    QCOMPARE(bytes, QByteArray::fromStdString(json_format::to_store_text(list)));
    // A finished save must not leave its temporary file behind.
    QVERIFY(!QFileInfo::exists(store.temp_path()));
}

// Pass in old_ids the ids that were in use before, to prove that the defaults were newly made and
// not read back or reused.
void verify_defaults(const std::vector<DateStampTemplate>& list, const QStringList& old_ids = {})
{
    // This also guards the loop at the end: a list that does not have exactly three elements fails
    // here and leaves the function before list[i] is used.
    QCOMPARE(names_of(list), QStringList({"承認印", "受付印", "確認印"}));
    const QStringList ids = ids_of(list);
    // A set drops duplicates, so a size of three means the three ids differ.
    QCOMPARE(std::set<QString>(ids.begin(), ids.end()).size(), size_t(3));
    for (const QString& id : ids) {
        QVERIFY2(UUID_V4.match(id).hasMatch(), qPrintable(id));
        QVERIFY(!old_ids.contains(id));
    }
    const Json expected = Json::parse(R"([
        {"name": "承認印", "top_text": "承認", "bottom_text": "担当者", "date_format": "yy.m.d", "color": "#111111",
         "diameter_mm": 21.0, "font_size": 10, "line_width": 1.3},
        {"name": "受付印", "top_text": "受付", "bottom_text": "事務局", "date_format": "yy.m.d", "color": "#d32f2f",
         "diameter_mm": 21.0, "font_size": 10, "line_width": 1.3},
        {"name": "確認印", "top_text": "確認", "bottom_text": "確認者", "date_format": "yyyy.m.d", "color": "#1976d2",
         "diameter_mm": 21.0, "font_size": 10, "line_width": 1.3}])");
    for (int i = 0; i < 3; ++i) {
        // Ids are random, so the id is checked for its position as first key and then removed from
        // a copy before the rest is compared.
        Json element = list[i];
        QCOMPARE(QString::fromStdString(element.begin().key()), QStringLiteral("id"));
        element.erase("id");
        // Comparing the dumped text makes key order and number form count too: 21.0 must stay a
        // decimal and 10 an integer.
        QCOMPARE(QString::fromStdString(element.dump()), QString::fromStdString(expected[i].dump()));
    }
}

// Two elements that differ only in id and name, so a test can tell from the names which one was
// replaced or kept. The layout is not the store form, which makes a rewrite by the store visible
// in the bytes.
const char* TWO_TEMPLATES = R"([
  {"id": "aaaaaaaa-0000-4000-8000-000000000001", "name": "一", "top_text": "上", "bottom_text": "下",
   "date_format": "yy.m.d", "color": "#123456", "diameter_mm": 21.0, "font_size": 10, "line_width": 1.3},
  {"id": "aaaaaaaa-0000-4000-8000-000000000002", "name": "二", "top_text": "上", "bottom_text": "下",
   "date_format": "yy.m.d", "color": "#123456", "diameter_mm": 21.0, "font_size": 10, "line_width": 1.3}
])";

} // namespace

void TestDateStampTemplates::format_stamp_date_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    const QDate jul(2026, 7, 11), old(2005, 7, 1), jan(2009, 1, 5);
    QTest::newRow("2026-07-11 yy.m.d") << jul << "yy.m.d" << "26.7.11";
    QTest::newRow("2026-07-11 yyyy.m.d") << jul << "yyyy.m.d" << "2026.7.11";
    QTest::newRow("2026-07-11 yyyy/mm/dd") << jul << "yyyy/mm/dd" << "2026/07/11";
    QTest::newRow("2026-07-11 japanese") << jul << "yyyy年m月d日" << "2026年7月11日";
    // The short year is the year modulo 100 without padding: 2005 gives 5, not 05.
    QTest::newRow("2005-07-01 yy.m.d") << old << "yy.m.d" << "5.7.1";
    QTest::newRow("2005-07-01 yyyy.m.d") << old << "yyyy.m.d" << "2005.7.1";
    QTest::newRow("2005-07-01 yyyy/mm/dd") << old << "yyyy/mm/dd" << "2005/07/01";
    QTest::newRow("2005-07-01 japanese") << old << "yyyy年m月d日" << "2005年7月1日";
    QTest::newRow("2009-01-05 yy.m.d") << jan << "yy.m.d" << "9.1.5";
    QTest::newRow("2009-01-05 yyyy.m.d") << jan << "yyyy.m.d" << "2009.1.5";
    QTest::newRow("2009-01-05 yyyy/mm/dd") << jan << "yyyy/mm/dd" << "2009/01/05";
    QTest::newRow("2009-01-05 japanese") << jan << "yyyy年m月d日" << "2009年1月5日";
    // The lower limit of the short year: 2000 modulo 100 is written as 0, not left out.
    QTest::newRow("2000 yy.m.d") << QDate(2000, 12, 31) << "yy.m.d" << "0.12.31";
    // The slash form pads the year to four digits and month and day to two, so year 800 becomes
    // 0800.
    QTest::newRow("year 800 slashes") << QDate(800, 3, 4) << "yyyy/mm/dd" << "0800/03/04";
    // A code that is not one of the known forms falls back to the Japanese long form; the empty
    // code in the next row does the same.
    QTest::newRow("unknown code") << jan << "dd-mm" << "2009年1月5日";
    QTest::newRow("empty code") << jul << "" << "2026年7月11日";
}

void TestDateStampTemplates::format_stamp_date()
{
    QFETCH(QDate, date);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    // The leading :: is required, because inside the class the plain name means this test slot and
    // not the function under test.
    QCOMPARE(::format_stamp_date(date, code), expected);
}

void TestDateStampTemplates::first_start_writes_defaults()
{
    // Must come before the store, whose default path is expected to lie under this home.
    TempHome home;
    const QString path = home.path() + "/.quillfern_core/date_stamp_templates.json";
    QVERIFY(!QFileInfo::exists(path));
    DateStampTemplateStore store;
    QCOMPARE(store.path(), path);
    QCOMPARE(store.temp_path(), home.path() + "/.quillfern_core/date_stamp_templates.tmp");
    verify_defaults(store.all());
    verify_file_matches(store);

    // The next start reads the same list back.
    DateStampTemplateStore again;
    // Since ids are random, equal ids show that the second store read the file and did not
    // generate defaults again.
    QCOMPARE(ids_of(again.all()), ids_of(store.all()));
    // Each call of defaults() makes new ids.
    verify_defaults(DateStampTemplateStore::defaults(), ids_of(store.all()));
}

void TestDateStampTemplates::folder_of_custom_path_is_created()
{
    TempHome home;
    // None of the three folders exists yet. The constructor alone has to create them and write the
    // file, as no save is called here.
    const QString path = home.path() + "/a/b/c/stamps.json";
    DateStampTemplateStore store(path);
    QCOMPARE(store.temp_path(), home.path() + "/a/b/c/stamps.tmp");
    QVERIFY(QFileInfo(path).isFile());
    verify_defaults(store.all());
    verify_file_matches(store);
}

void TestDateStampTemplates::unusable_file_is_replaced_by_defaults_data()
{
    QTest::addColumn<QByteArray>("content");
    // True when the file held something worth keeping, so that a copy is expected beside the new
    // one. Zero bytes and an empty array hold nothing and are simply replaced.
    QTest::addColumn<bool>("kept");
    const QByteArray old = R"({"id": "aaaaaaaa-0000-4000-8000-000000000001", "name": "古い"})";
    QTest::newRow("zero bytes") << QByteArray() << false;
    QTest::newRow("empty array") << QByteArray("[]") << false;
    QTest::newRow("empty array with white space") << QByteArray(" [ \n ] \n") << false;
    QTest::newRow("object") << old << true;
    QTest::newRow("broken JSON") << "[" + old << true;
    // The array itself is valid; the comma after it makes the whole text unusable, so the parser
    // must not stop at the closing bracket.
    QTest::newRow("trailing garbage") << "[" + old + "] ," << true;
    QTest::newRow("string") << QByteArray(R"("承認印")") << true;
    QTest::newRow("null") << QByteArray("null") << true;
    QTest::newRow("invalid UTF-8") << QByteArray("[{\"id\": \"aaaaaaaa-0000-4000-8000-000000000001\", \"name\": \"\xb3\xd0\"}]") << true;
    // The length is given explicitly because the text contains zero bytes, at which a plain C
    // string would end. The bytes are not copied, which is fine for a literal.
    QTest::newRow("UTF-16 text") << QByteArray::fromRawData("\xff\xfe[\0]\0", 6) << true;
    // The brackets balance, 100001 on each side, yet such depth is expected to be treated as
    // unusable and set aside instead of being loaded.
    QTest::newRow("nested 100000 deep") << "[" + QByteArray(100000, '[') + QByteArray(100000, ']') + "]" << true;
}

void TestDateStampTemplates::unusable_file_is_replaced_by_defaults()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, kept);
    TempHome home;
    const QString path = home.file("stamps.json");
    write_file(path, content);
    DateStampTemplateStore store(path);
    // The id from the old content must not turn up again, even where its element could have been
    // read.
    verify_defaults(store.all(), {"aaaaaaaa-0000-4000-8000-000000000001"});
    verify_file_matches(store);

    // Anything the file held is moved aside beside it, byte for byte.
    const QStringList aside = QDir(home.path()).entryList({"stamps.broken-*.json"}, QDir::Files);
    QCOMPARE(aside.size(), kept ? 1 : 0);
    if (kept) {
        QCOMPARE(read_file(home.file(aside.first())), content);
    }
}

void TestDateStampTemplates::usable_file_is_kept_unchanged()
{
    // Elements are not examined: odd ones are kept as they are, and the file
    // is not rewritten at loading.
    TempHome home;
    const QString path = home.file("stamps.json");
    // Valid JSON and a non-empty array is all that makes a file usable. The elements include a
    // number, a string and an object without an id.
    const QByteArray content = R"([5, {"name": "名前だけ"}, "x", {"id": "i", "extra": [1, {}]}])";
    write_file(path, content);
    DateStampTemplateStore store(path);
    const std::vector<DateStampTemplate> list = store.all();
    QCOMPARE(list.size(), size_t(4));
    QCOMPARE(QString::fromStdString(json_format::to_compact_text(Json(list))),
             QStringLiteral(R"([5,{"name":"名前だけ"},"x",{"id":"i","extra":[1,{}]}])"));
    // The single-line text differs from the store form, so a rewrite during loading would change
    // these bytes.
    QCOMPARE(read_file(path), content);
}

void TestDateStampTemplates::written_file_matches_store_form()
{
    TempHome home;
    const QString path = home.file("stamps.json");
    // Compact input with the awkward cases for the writer: escaped quotes and control characters,
    // an empty array, nested values, a number with a trailing zero and keys the defaults do not
    // have.
    write_file(path, QByteArray(R"([{"id":"0b7c2f6e-3d1a-4c55-9e0f-4a1b2c3d4e5f","name":"受付印 \"A\"\\",)"
                                R"("top_text":"受付","bottom_text":"事務局","date_format":"yyyy年m月d日",)"
                                R"("color":"#d32f2f","diameter_mm":21.0,"font_size":10,"line_width":1.3,)"
                                R"("memo":"改行\nタブ\t","history":[],"extra":{"scale":2.50,"n":[1,2]}},)"
                                R"({"id":"x","diameter_mm":12.5,"line_width":0.1,"font_size":24}])"));
    DateStampTemplateStore store(path);
    // Loading leaves a usable file untouched, so only this call brings it into store form.
    store.save();
#ifdef Q_OS_WIN
    const QByteArray nl = "\r\n";
#else
    const QByteArray nl = "\n";
#endif
    // Two spaces per level and one member or element per line, but an empty array stays on its
    // line as []. Key order is kept, Japanese text is not escaped, 2.50 becomes 2.5 and 21.0 keeps
    // its decimal.
    const QList<QByteArray> lines = {
        "[",
        "  {",
        R"(    "id": "0b7c2f6e-3d1a-4c55-9e0f-4a1b2c3d4e5f",)",
        R"(    "name": "受付印 \"A\"\\",)",
        R"(    "top_text": "受付",)",
        R"(    "bottom_text": "事務局",)",
        R"(    "date_format": "yyyy年m月d日",)",
        R"(    "color": "#d32f2f",)",
        R"(    "diameter_mm": 21.0,)",
        R"(    "font_size": 10,)",
        R"(    "line_width": 1.3,)",
        R"(    "memo": "改行\nタブ\t",)",
        R"(    "history": [],)",
        R"(    "extra": {)",
        R"(      "scale": 2.5,)",
        R"(      "n": [)",
        R"(        1,)",
        R"(        2)",
        R"(      ])",
        R"(    })",
        "  },",
        "  {",
        R"(    "id": "x",)",
        R"(    "diameter_mm": 12.5,)",
        R"(    "line_width": 0.1,)",
        R"(    "font_size": 24)",
        "  }",
        "]",
    };
    QByteArray expected;
    // The line ending is added after the last line too, so the file must end with one.
    for (const QByteArray& line : lines) {
        expected += line + nl;
    }
    const QByteArray written = read_file(path);
    // The decoded comparison comes first because its failure message is readable; the byte
    // comparison after it is the strict one.
    QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(expected));
    QCOMPARE(written, expected);
    QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!QFileInfo::exists(store.temp_path()));
}

void TestDateStampTemplates::all_returns_a_copy()
{
    TempHome home;
    DateStampTemplateStore store(home.file("stamps.json"));
    std::vector<DateStampTemplate> copy = store.all();
    // Changing an element and shortening the list are tried together, as either would show through
    // if all() handed out the store's own data.
    copy[0]["name"] = "変更";
    copy.pop_back();
    QCOMPARE(names_of(store.all()), QStringList({"承認印", "受付印", "確認印"}));

    // The store keeps its own copy of what it was given.
    DateStampTemplate added = make_date_stamp_template("新", "上", "下", "yy.m.d", "#000000");
    store.add(added);
    added["name"] = "後から変更";
    QCOMPARE(names_of(store.all()).last(), QStringLiteral("新"));
}

void TestDateStampTemplates::update_replaces_in_place_or_appends_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("first") << "aaaaaaaa-0000-4000-8000-000000000001" << QStringList({"新", "二"});
    QTest::newRow("second") << "aaaaaaaa-0000-4000-8000-000000000002" << QStringList({"一", "新"});
    // An unknown id is not an error: the template goes to the end of the list, and so it does for
    // an empty id.
    QTest::newRow("missing id appends") << "bbbbbbbb-0000-4000-8000-000000000009" << QStringList({"一", "二", "新"});
    QTest::newRow("empty id appends") << "" << QStringList({"一", "二", "新"});
}

void TestDateStampTemplates::update_replaces_in_place_or_appends()
{
    QFETCH(QString, target);
    QFETCH(QStringList, names);
    TempHome home;
    write_file(home.file("stamps.json"), TWO_TEMPLATES);
    DateStampTemplateStore store(home.file("stamps.json"));
    const DateStampTemplate replacement = make_date_stamp_template("新", "上", "下", "yy.m.d", "#000000");
    // The element to replace is found by the first argument, and its position in the list is kept.
    store.update(target, replacement);
    QCOMPARE(names_of(store.all()), names);
    verify_file_matches(store);
    // A second store reads the file afresh, so the order is proven on disk as well as in memory.
    QCOMPARE(names_of(DateStampTemplateStore(home.file("stamps.json")).all()), names);
}

void TestDateStampTemplates::extra_keys_survive_update()
{
    TempHome home;
    write_file(home.file("stamps.json"),
               R"([{"id": "k", "name": "旧", "owner": "総務", "top_text": "上", "legacy": {"v": 1}}])");
    DateStampTemplateStore store(home.file("stamps.json"));
    // Editing starts from the stored object and puts the whole object back. That is what carries
    // unknown keys along, and assigning to an existing key leaves its place in the order.
    DateStampTemplate edited = store.all().front();
    edited["name"] = "新";
    edited["top_text"] = "承認";
    store.update("k", edited);
    QCOMPARE(QString::fromStdString(json_format::to_compact_text(store.all().front())),
             QStringLiteral(R"({"id":"k","name":"新","owner":"総務","top_text":"承認","legacy":{"v":1}})"));
    verify_file_matches(store);
}

void TestDateStampTemplates::delete_template_removes_every_match()
{
    TempHome home;
    // The id a occurs at both ends of the objects, so removing just the first match would leave
    // the third. The number and the object without an id match nothing and must survive in order.
    write_file(home.file("stamps.json"),
               R"([{"id": "a", "name": "一"}, {"id": "b", "name": "二"}, {"id": "a", "name": "三"}, 7, {"name": "無"}])");
    DateStampTemplateStore store(home.file("stamps.json"));
    store.delete_template("a");
    QCOMPARE(QString::fromStdString(json_format::to_compact_text(Json(store.all()))),
             QStringLiteral(R"([{"id":"b","name":"二"},7,{"name":"無"}])"));
    verify_file_matches(store);
}

void TestDateStampTemplates::deleting_last_template_restores_defaults()
{
    TempHome home;
    write_file(home.file("stamps.json"), R"([{"id": "aaaaaaaa-0000-4000-8000-000000000001", "name": "一"}])");
    DateStampTemplateStore store(home.file("stamps.json"));
    // Removing the only element empties the list, which is then refilled with defaults under new
    // ids and saved at once.
    store.delete_template("aaaaaaaa-0000-4000-8000-000000000001");
    verify_defaults(store.all(), {"aaaaaaaa-0000-4000-8000-000000000001"});
    verify_file_matches(store);
}

void TestDateStampTemplates::deleting_unknown_id_still_saves()
{
    TempHome home;
    write_file(home.file("stamps.json"), TWO_TEMPLATES);
    DateStampTemplateStore store(home.file("stamps.json"));
    // With the file gone, its return after the call can only come from a save, even though nothing
    // was deleted from the list.
    QVERIFY(QFile::remove(home.file("stamps.json")));
    store.delete_template("nobody");
    QCOMPARE(names_of(store.all()), QStringList({"一", "二"}));
    verify_file_matches(store);
}

void TestDateStampTemplates::temp_path_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("temp");
    QTest::newRow("json") << "date_stamp_templates.json" << "date_stamp_templates.tmp";
    // Only the last extension is replaced.
    QTest::newRow("two dots") << "a.b.json" << "a.b.tmp";
    QTest::newRow("no extension") << "stamps" << "stamps.tmp";
    // A dot at the very start does not begin an extension, so .tmp is appended instead of
    // replacing the name.
    QTest::newRow("leading dot only") << ".stamps" << ".stamps.tmp";
    // Replacing the extension here would give the store file's own name, so a second .tmp is added
    // to keep the two paths apart.
    QTest::newRow("already tmp") << "stamps.tmp" << "stamps.tmp.tmp";
}

void TestDateStampTemplates::temp_path()
{
    QFETCH(QString, name);
    QFETCH(QString, temp);
    TempHome home;
    DateStampTemplateStore store(home.file(name));
    QCOMPARE(store.temp_path(), home.file(temp));
    store.add(make_date_stamp_template("新", "上", "下", "yy.m.d", "#000000"));
    verify_file_matches(store);
    // Hidden is needed for the row whose name starts with a dot; without it that file would not be
    // listed on Unix. The store file must be the only file left.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList({name}));
}

void TestDateStampTemplates::failed_write_keeps_change_and_file_data()
{
    // The text selects the obstacle in the test body, so it must match the strings compared there
    // exactly.
    QTest::addColumn<QString>("how");
    QTest::newRow("temporary file cannot be created") << "temp is a folder";
    QTest::newRow("rename fails") << "store is a folder";
    QTest::newRow("read-only folder") << "read-only folder";
}

void TestDateStampTemplates::failed_write_keeps_change_and_file()
{
    QFETCH(QString, how);
    TempHome home;
    const QString folder = home.file("data");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/stamps.json";
    write_file(path, TWO_TEMPLATES);
    if (how == "store is a folder") {
        QVERIFY(QFile::remove(path));
        // The subfolder makes the folder at the store's path non-empty, so the temporary file
        // cannot take its place.
        QVERIFY(QDir().mkpath(path + "/inside"));
    }
    // Loaded before the other two obstacles are set up, so those rows start from the two
    // templates. The folder row cannot read a file and starts from the defaults.
    DateStampTemplateStore store(path);
    // In the folder row nothing can be opened, so this is empty both now and after the failed
    // save.
    const QByteArray before = read_file(path);
    if (how == "temp is a folder") {
        QVERIFY(QDir().mkpath(store.temp_path()));
    } else if (how == "read-only folder") {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Permission bits do not bind root, so a trial file shows whether the folder really
        // refuses writing. If it does not, the permissions are put back and the row is skipped.
        QFile probe(folder + "/probe");
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("the folder stays writable for this user (running as root)");
        }
    }
    const size_t count = store.all().size();

    bool thrown = false;
    try {
        store.add(make_date_stamp_template("新", "上", "下", "yy.m.d", "#000000"));
    } catch (const DateStampStoreError& e) {
        thrown = true;
        QVERIFY(e.message().startsWith("日付印テンプレートを保存できませんでした。"));
        QVERIFY(e.message().contains(QDir::toNativeSeparators(path)));
    }
    // Done before the checks below, since a failing check leaves the function and the folder would
    // stay read-only. For the other rows it changes nothing that matters.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(thrown);
    // The change stays in memory although saving it threw: two templates become three, or three
    // defaults become four.
    QCOMPARE(store.all().size(), count + 1);
    QCOMPARE(names_of(store.all()).last(), QStringLiteral("新"));
    QCOMPARE(read_file(path), before);
    // In the excluded row the test itself put a folder at the temporary path, so something exists
    // there.
    if (how != "temp is a folder") {
        QVERIFY(!QFileInfo::exists(store.temp_path()));
    }

    // Once the folder is usable again the next change writes everything.
    if (how == "temp is a folder") {
        QVERIFY(QDir(store.temp_path()).removeRecursively());
    } else if (how == "store is a folder") {
        QVERIFY(QDir(path).removeRecursively());
    }
    // No new change is made here. Saving again must be enough to bring the template added during
    // the failure to disk.
    store.save();
    verify_file_matches(store);
}

void TestDateStampTemplates::unwritable_store_still_loads()
{
    // A store whose file cannot be written works from memory.
    TempHome home;
    const QString path = home.file("stamps.json");
    // A non-empty folder where the file should be, so it can be neither read nor replaced.
    QVERIFY(QDir().mkpath(path + "/inside"));
    // Unlike add, which throws when saving fails, the constructor must not throw here.
    DateStampTemplateStore store(path);
    verify_defaults(store.all());
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(!QFileInfo::exists(store.temp_path()));
}

void TestDateStampTemplates::instance_carries_template_and_date()
{
    const Json stamp = Json::parse(R"({"id": "t1", "name": "受付印", "top_text": "受付", "bottom_text": "事務局",
        "date_format": "yyyy/mm/dd", "color": "#d32f2f", "diameter_mm": 21.0, "font_size": 10, "line_width": 1.3,
        "extra": true})");
    // The instance is the template with all its keys in order, the unknown one included, followed
    // by template_id, date_iso and date_text. The ISO date is independent of the template's
    // format, which shapes only date_text.
    const DateStampInstance instance = make_date_stamp_instance(stamp, QDate(2026, 1, 5));
    QCOMPARE(QString::fromStdString(json_format::to_line_text(instance)),
             QStringLiteral(R"({"id": "t1", "name": "受付印", "top_text": "受付", "bottom_text": "事務局", )"
                            R"("date_format": "yyyy/mm/dd", "color": "#d32f2f", "diameter_mm": 21.0, "font_size": 10, )"
                            R"("line_width": 1.3, "extra": true, "template_id": "t1", "date_iso": "2026-01-05", )"
                            R"("date_text": "2026/01/05"})"));
    // Without a date format the short year form is used.
    const DateStampInstance bare = make_date_stamp_instance(Json::parse(R"({"id": "t2"})"), QDate(2026, 1, 5));
    // Missing keys are not filled in, not even date_format. Leaving the key out gives 26.1.5,
    // whereas an empty code passed to format_stamp_date gives the Japanese long form.
    QCOMPARE(QString::fromStdString(json_format::to_compact_text(bare)),
             QStringLiteral(R"({"id":"t2","template_id":"t2","date_iso":"2026-01-05","date_text":"26.1.5"})"));
}

// Runs the tests with a core application only, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDateStampTemplates)
#include "test_date_stamp_templates.moc"
