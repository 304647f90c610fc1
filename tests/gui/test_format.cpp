// The number texts the windows show.

#include "gui/widgets/format.h"

#include <QtTest>

class TestFormat : public QObject {
    Q_OBJECT
private slots:
    void human_size_data();
    void human_size();
};

void TestFormat::human_size_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0 B";
    QTest::newRow("half kilobyte") << 512.0 << "512 B";
    QTest::newRow("largest byte count") << 1023.0 << "1023 B";
    // Below 1024 the value is cut to whole bytes, so 1023.9 does not round up to 1024.
    QTest::newRow("fraction of a byte truncated") << 1023.9 << "1023 B";
    QTest::newRow("one kilobyte") << 1024.0 << "1.0 KB";
    QTest::newRow("one and a half kilobytes") << 1536.0 << "1.5 KB";
    // The unit is chosen before rounding: 1023.96 KB is still below 1024, so it stays in KB and
    // then rounds to 1024.0.
    QTest::newRow("rounds to one digit") << 1024.0 * 1023.96 << "1024.0 KB";
    QTest::newRow("one megabyte") << 1048576.0 << "1.0 MB";
    // 3.25 is exact in binary, a true tie, and goes to the even digit 2.
    QTest::newRow("half rounds as printf does") << 3.25 * 1024 * 1024 * 1024 << "3.2 GB";
    QTest::newRow("gigabytes") << 3.26 * 1024 * 1024 * 1024 << "3.3 GB";
    QTest::newRow("one terabyte") << 1024.0 * 1024 * 1024 * 1024 << "1.0 TB";
    QTest::newRow("beyond terabytes stays in TB") << 1024.0 * 1024 * 1024 * 1024 * 1024 << "1024.0 TB";
}

void TestFormat::human_size()
{
    QFETCH(double, size);
    QFETCH(QString, text);
    // The :: is needed, because the test method of the same name hides the free function.
    QCOMPARE(::human_size(size), text);
}

QTEST_MAIN(TestFormat)
#include "test_format.moc"
