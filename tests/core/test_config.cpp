/*
 * Checks which file paths count as supported, judged by the last extension without regard to case,
 * and where the data folder, database and thumbnails lie under the home folder. Qt Test runs
 * supported_extension once for each row that supported_extension_data adds; the folder test needs
 * its TempHome in place before it asks for the paths.
 */
#include "core/config.h"
#include "support/temp_home.h"

#include <QtTest>

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void supported_extension_data();
    void supported_extension();
    void data_folders_follow_home();
};

void TestConfig::supported_extension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("supported");
    QTest::newRow("upper-case pdf") << "/x/REPORT.PDF" << true;
    QTest::newRow("mixed-case jpeg") << "/x/photo.JPEG" << true;
    QTest::newRow("jpg") << "a.jpg" << true;
    QTest::newRow("png") << "a.png" << true;
    QTest::newRow("bmp") << "a.bmp" << true;
    QTest::newRow("webp") << "a.webp" << true;
    QTest::newRow("zip after pdf") << "archive.pdf.zip" << false;
    QTest::newRow("tiff") << "image.tiff" << false;
    QTest::newRow("gif") << "image.gif" << false;
    QTest::newRow("heic") << "image.HEIC" << false;
    // A leading dot marks a hidden name, not an extension, so ".pdf" is refused while ".scan.pdf"
    // passes.
    QTest::newRow("only leading dot") << "/x/.pdf" << false;
    QTest::newRow("no extension") << "/x/pdf" << false;
    QTest::newRow("hidden file with extension") << "/x/.scan.pdf" << true;
    // The dot belongs to the folder; the file name "readme" has no extension.
    QTest::newRow("dot in folder name") << "/x.pdf/readme" << false;
}

void TestConfig::supported_extension()
{
    QFETCH(QString, path);
    QFETCH(bool, supported);
    QCOMPARE(config::is_supported_file(path), supported);
}

void TestConfig::data_folders_follow_home()
{
    TempHome home;
    QCOMPARE(config::DATA_DIR(), home.path() + "/.quillfern_core");
    QCOMPARE(config::DB_PATH(), home.path() + "/.quillfern_core/quillfern.db");
    QCOMPARE(config::THUMBNAIL_DIR(), home.path() + "/.quillfern_core/thumbnails");
}

QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
