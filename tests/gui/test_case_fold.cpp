// The folding that search, tags and name order compare by: width first, then case.

#include "gui/mainwindow/case_fold.h"

#include <QtTest>

class TestCaseFold : public QObject {
    Q_OBJECT
private slots:
    void folds_alike_data();
    void folds_alike();
};

// The rows that must not match count as much as the others: they stop a folding that merges too
// much from passing.
void TestCaseFold::folds_alike_data()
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
    // One letter becomes two here. A lower-casing that works letter by letter and keeps the length
    // would leave "straße" beside "strasse" and fail this row.
    QTest::newRow("sharp s, full folding") << "Straße" << "STRASSE" << true;
    QTest::newRow("greek final sigma") << "ΟΔΟΣ" << "οδος" << true;
    QTest::newRow("ligature") << "ﬁle" << "FILE" << true;
    QTest::newRow("half-width katakana") << "ｶﾀｶﾅ" << "カタカナ" << true;
    // Widening ｶﾞ first gives カ and a separate voiced mark, two characters where ガ is one, so the
    // fold must also compose them before the strings compare equal.
    QTest::newRow("half-width voiced mark composes") << "ｶﾞｲﾄﾞ" << "ガイド" << true;
    QTest::newRow("decomposed voiced mark composes") << QString::fromUtf8("カ\u3099") << "ガ" << true;
    QTest::newRow("circled digit") << "①" << "1" << true;
    QTest::newRow("square era name") << "㍻" << "平成" << true;

    QTest::newRow("hiragana and katakana stay apart") << "かたかな" << "カタカナ" << false;
    QTest::newRow("voiced and plain stay apart") << "ガ" << "カ" << false;
    QTest::newRow("kanji variants stay apart") << "見積" << "見積書" << false;
    QTest::newRow("accents are kept") << "résumé" << "resume" << false;
}

void TestCaseFold::folds_alike()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, alike);
    // Comparing the result of the equality with the flag lets one line check both kinds of row.
    QCOMPARE(fold_case(a) == fold_case(b), alike);
    // Folding is settled after one pass.
    QCOMPARE(fold_case(fold_case(a)), fold_case(a));
}

QTEST_MAIN(TestCaseFold)
#include "test_case_fold.moc"
