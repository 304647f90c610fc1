// The folding that search, tags and name order compare by: width first, then case.

#include "core/text_fold.h"

#include <QtTest>

// Qt calls the slot ending in _data first, then runs the slot of the same name once for each row
// it added. A new case therefore needs only a row.
class TestTextFold : public QObject {
    Q_OBJECT
private slots:
    void folds_alike_data();
    void folds_alike();
    void search_finds_data();
    void search_finds();
};

void TestTextFold::folds_alike_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("alike");

    QTest::newRow("latin case") << "Report" << "REPORT" << true;
    QTest::newRow("full-width latin") << "Ｒｅｐｏｒｔ" << "report" << true;
    QTest::newRow("full-width capitals and small") << "ＲＥＰＯＲＴ" << "ｒｅｐｏｒｔ" << true;
    QTest::newRow("full-width digits") << "２０２４年度" << "2024年度" << true;
    QTest::newRow("ideographic space") << "議会　資料" << "議会 資料" << true;
    QTest::newRow("full-width punctuation") << "見積（案）" << "見積(案)" << true;
    // One letter becomes two here: six characters on the left must equal seven on the right, so
    // folding can change a text's length.
    QTest::newRow("sharp s, full folding") << "Straße" << "STRASSE" << true;
    // Lower-casing letter by letter would end the left side in σ and leave ς on the right. They
    // match only because folding brings both forms of sigma to one.
    QTest::newRow("greek final sigma") << "ΟΔΟΣ" << "οδος" << true;
    QTest::newRow("ligature") << "ﬁle" << "FILE" << true;
    QTest::newRow("half-width katakana") << "ｶﾀｶﾅ" << "カタカナ" << true;
    // Five half-width characters have to equal three full-width ones, so each voiced mark must
    // join the letter before it and not stay as a character of its own.
    QTest::newRow("half-width voiced mark composes") << "ｶﾞｲﾄﾞ" << "ガイド" << true;
    QTest::newRow("decomposed voiced mark composes") << QString::fromUtf8("カ\u3099") << "ガ" << true;
    QTest::newRow("circled digit") << "①" << "1" << true;
    QTest::newRow("square era name") << "㍻" << "平成" << true;

    QTest::newRow("hiragana and katakana stay apart") << "かたかな" << "カタカナ" << false;
    QTest::newRow("voiced and plain stay apart") << "ガ" << "カ" << false;
    QTest::newRow("kanji variants stay apart") << "見積" << "見積書" << false;
    QTest::newRow("accents are kept") << "résumé" << "resume" << false;
}

void TestTextFold::folds_alike()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, alike);
    // Comparing the two truth values lets one check serve both kinds of row, those that must match
    // and those that must stay apart.
    QCOMPARE(fold_case(a) == fold_case(b), alike);
    // Folding is settled after one pass.
    QCOMPARE(fold_case(fold_case(a)), fold_case(a));
}

void TestTextFold::search_finds_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("query");
    // The source parts found, as "begin-end" joined by ",".
    QTest::addColumn<QString>("found");

    QTest::newRow("full-width latin") << "ＰＤＦの保存" << "pdf" << "0-3";
    QTest::newRow("half-width query on full-width") << "ＰＤＦ" << "ｐdＦ" << "0-3";
    QTest::newRow("katakana and hiragana") << "ファイルを開く" << "ふぁいる" << "0-4";
    QTest::newRow("hiragana query finds katakana") << "ふぁいるを開く" << "ファイル" << "0-4";
    // Offsets count units of the source, and the end is exclusive. The folded hit has three
    // characters, but its range covers five, including the last voiced mark.
    QTest::newRow("half-width katakana with voiced mark") << "ｶﾞｲﾄﾞ本" << "ガイド" << "0-5";
    // The hit starts at 4 and ends at 9: four letters plus the line break, which is skipped in
    // matching but lies inside the range.
    QTest::newRow("japanese across a line break") << "契約書のファ\nイル一覧" << "ファイル" << "4-9";
    // Between Latin words the break counts as a space, so the range is 6 + 1 + 6 = 13 long.
    QTest::newRow("latin across a line break") << "annual\nreport" << "annual report" << "0-13";
    QTest::newRow("latin words stay apart") << "annual\nreport" << "annualreport" << "";
    QTest::newRow("runs of space are one") << "total   sum" << "total sum" << "0-11";
    QTest::newRow("every hit") << "Aa aA" << "aa" << "0-2,3-5";
    QTest::newRow("case") << "Invoice INVOICE" << "invoice" << "0-7,8-15";
    // The first character is a surrogate pair and takes two units, so two visible characters end
    // at 3.
    QTest::newRow("outside the BMP") << "𠮷野家" << "𠮷野" << "0-3";
    QTest::newRow("no hit") << "見積書" << "請求書" << "";
    // An empty query gives no hits, not one at every position.
    QTest::newRow("empty query") << "見積書" << "" << "";
}

// What the viewer's find and the full-text index match: hits are found
// across widths, kana and line breaks, and point at the source text.
void TestTextFold::search_finds()
{
    QFETCH(QString, page);
    QFETCH(QString, query);
    QFETCH(QString, found);
    const SearchText folded = fold_for_search(page);
    // There is one source entry for each unit of the folded text. Without that, a hit in the
    // folded text could not be traced back to the page.
    QCOMPARE(folded.source.size(), size_t(folded.text.size()));
    QStringList parts;
    for (const auto& [begin, end] : folded.find_all(fold_query(query))) {
        parts << QStringLiteral("%1-%2").arg(begin).arg(end);
    }
    QCOMPARE(parts.join(QLatin1Char(',')), found);
}

QTEST_GUILESS_MAIN(TestTextFold)
#include "test_text_fold.moc"
