/*
 * Makes PDFs, pictures and broken files in a temporary home, asks create_thumbnail() for their
 * pictures, and checks both the picture and what lands in the cache folder. An entry's name is a
 * hash of the path text, modification time and size, so the tests control file times to the
 * nanosecond to force a hit or a miss. Failures give a placeholder card, which is cached like a
 * picture unless the file is missing. The tests count entries exactly, so each must start with an
 * empty cache.
 */
#include "core/config.h"
#include "core/pdf_engine.h"
#include "core/safe_write.h"
#include "core/thumbnails.h"
#include "support/pdf_builders.h"
#include "support/temp_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

using namespace thumbnails;

namespace {

// With the rotation left out the page is upright, so a page can be written as a size alone.
struct PageSpec {
    QSizeF size;
    int rotation = 0;
};

// An empty list is allowed and gives a PDF without pages, which the empty-PDF test needs.
void write_pdf(const QString& path, const QList<PageSpec>& pages)
{
    PdfDocument document = PdfDocument::create();
    for (const PageSpec& page : pages) {
        pdf_builders::append_test_page(document, page.size, page.rotation, QStringLiteral("Page"));
    }
    document.save(path);
}

// A failed check in here returns from this helper only. The calling test goes on, but is marked as
// failed.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The full timespec is kept, because the cache key uses nanoseconds and a time in whole seconds
// would not restore the same key. If stat fails, the zeroed struct gives time zero.
struct timespec mtime_of(const QString& path)
{
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mtim;
}

void set_mtime(const QString& path, struct timespec when)
{
    // The call takes the access time first and the modification time second; both are set to the
    // same moment.
    const struct timespec times[2] = {when, when};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QStringList cache_entries()
{
    // Hidden files are listed as well, so a temporary file left under a dotted name would be
    // noticed. A folder that does not exist gives an empty list.
    return QDir(config::THUMBNAIL_DIR()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QString sha256_hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The kind PdfDocument::open reports for the file, or empty when it opens.
QString open_failure_kind(const QString& path)
{
    // Counting the pages is part of the attempt, so a failure that shows only then is reported
    // too. Exceptions of other types pass through to the test.
    try {
        PdfDocument document = PdfDocument::open(path);
        (void)document.page_count();
        return {};
    } catch (const PdfEngineError& error) {
        return error.kind();
    }
}

} // namespace

class TestThumbnails : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cache_key_signature();
    void cache_hit_reads_no_pdf();
    void changed_file_gets_new_entry_data();
    void changed_file_gets_new_entry();
    void missing_file_is_not_cached();
    void empty_pdf_placeholder_is_cached();
    void page_shape_data();
    void page_shape();
    void tall_page_shows_its_top();
    void broken_pdf_placeholder_data();
    void broken_pdf_placeholder();
    void images_data();
    void images();
    void pictures_beyond_the_budget_data();
    void pictures_beyond_the_budget();
    void unreadable_cache_entry_is_replaced();
    void two_path_texts_two_entries();
    void pictures_at_device_pixel_ratio_data();
    void pictures_at_device_pixel_ratio();
    void unwritable_cache_folder_still_gives_picture();
    void entry_failing_midway_leaves_nothing();
    void placeholder_card();

private:
    std::unique_ptr<TempHome> m_home;
};

// Qt runs init() and cleanup() around each data row as well as each test, so every row starts with
// its own home.
void TestThumbnails::init()
{
    m_home = std::make_unique<TempHome>();
}

void TestThumbnails::cleanup()
{
    // This also runs after a failed test, so the temporary home is gone before the next one is
    // made.
    m_home.reset();
}

void TestThumbnails::cache_key_signature()
{
    const QString path = m_home->file("key.pdf");
    write_bytes(path, QByteArray(1234, 'x'));
    set_mtime(path, {1700000000, 123456789});
    // The key is the SHA-256 of path, time and size joined by bars. 1700000000 seconds and
    // 123456789 nanoseconds become the single number 1700000000123456789.
    QCOMPARE(_cache_key(path), sha256_hex((path + "|1700000000123456789|1234").toUtf8()));

    // Before 1970 the time is negative.
    set_mtime(path, {-2, 500000000});
    // Nanoseconds count forward even when the seconds are negative: -2,000,000,000 + 500,000,000 =
    // -1,500,000,000.
    QCOMPARE(_cache_key(path), sha256_hex((path + "|-1500000000|1234").toUtf8()));

    // Without a status the path alone; an unpaired surrogate is left out.
    const QString missing = m_home->file("gone") + QChar(0xD800) + ".pdf";
    // The surrogate cannot be written as UTF-8 and is dropped before hashing, so the key equals
    // that of plain gone.pdf.
    QCOMPARE(_cache_key(missing), sha256_hex(m_home->file("gone.pdf").toUtf8()));

    const QString cache = _cache_path(path);
    QCOMPARE(cache, QDir(config::THUMBNAIL_DIR()).filePath(_cache_key(path) + ".png"));
    // Asking for a cache path also creates the folder, so a caller can write the entry straight
    // away.
    QVERIFY(QFileInfo(config::THUMBNAIL_DIR()).isDir());
}

void TestThumbnails::cache_hit_reads_no_pdf()
{
    const QString path = m_home->file("doc.pdf");
    write_pdf(path, {{QSizeF(595, 842)}});
    const QPixmap first = create_thumbnail(path);
    QCOMPARE(first.width(), 180);
    QCOMPARE(cache_entries().size(), 1);

    // Same size and time, but no longer a PDF: a hit must not look at it.
    const struct timespec when = mtime_of(path);
    const qint64 size = QFileInfo(path).size();
    // Zeros of the same length, with the old time put back below, keep the key unchanged while the
    // content can no longer be rendered.
    write_bytes(path, QByteArray(size, '\0'));
    set_mtime(path, when);
    QCOMPARE(create_thumbnail(path).toImage(), first.toImage());
    QCOMPARE(cache_entries().size(), 1);

    // The proof holds: without the entry the same file now gives the error card.
    QVERIFY(QFile::remove(_cache_path(path)));
    const QPixmap fresh = create_thumbnail(path);
    // The card is 240 high, while the page came out about 255 high, so the size alone tells them
    // apart.
    QCOMPARE(fresh.size(), QSize(180, 240));
    QVERIFY(fresh.toImage() != first.toImage());
}

void TestThumbnails::changed_file_gets_new_entry_data()
{
    // One row changes only the time and the other only the size, which proves that each of them
    // alone changes the key.
    QTest::addColumn<bool>("touch");
    QTest::newRow("touched") << true;
    QTest::newRow("resized") << false;
}

void TestThumbnails::changed_file_gets_new_entry()
{
    QFETCH(bool, touch);
    const QString path = m_home->file("doc.pdf");
    write_pdf(path, {{QSizeF(595, 842)}});
    const struct timespec when = mtime_of(path);
    create_thumbnail(path);
    const QStringList before = cache_entries();
    QCOMPARE(before.size(), 1);

    if (touch) {
        // One nanosecond is enough for a new key. The remainder keeps the field in its valid
        // range: 999999999 wraps to 0 instead of making the call fail.
        set_mtime(path, {when.tv_sec, (when.tv_nsec + 1) % 1000000000});
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // A line starting with a percent sign is a PDF comment, so the file grows by 12 bytes and
        // still renders.
        file.write("\n% appended\n");
        // The file is closed before its time is set, since a buffered write flushed later would
        // change the time again.
        file.close();
        set_mtime(path, when);
    }
    QCOMPARE(create_thumbnail(path).width(), 180);
    const QStringList after = cache_entries();
    // The old entry stays in the folder; making a new one does not remove it.
    QCOMPARE(after.size(), 2);
    QVERIFY(after.contains(before.first()));
}

void TestThumbnails::missing_file_is_not_cached()
{
    const QString path = m_home->file("nowhere.pdf");
    const QImage expected = placeholder(QStringLiteral("元ファイルが\n見つかりません")).toImage();
    // The second round shows that the first left nothing behind that could answer for the file
    // later.
    for (int round = 0; round < 2; ++round) {
        const QPixmap picture = create_thumbnail(path);
        QCOMPARE(picture.size(), QSize(180, 240));
        QCOMPARE(picture.toImage(), expected);
        QVERIFY(cache_entries().isEmpty());
    }
}

void TestThumbnails::empty_pdf_placeholder_is_cached()
{
    const QString path = m_home->file("empty.pdf");
    write_pdf(path, {});
    QCOMPARE(pdf_page_count(path), std::optional<int>(0));
    const QPixmap picture = create_thumbnail(path);
    QCOMPARE(picture.toImage(), placeholder(QStringLiteral("空のPDF")).toImage());
    QCOMPARE(cache_entries().size(), 1);
    // PNG loses nothing, so the entry read back must equal the card exactly.
    QCOMPARE(QImage(_cache_path(path)), picture.toImage());
}

void TestThumbnails::page_shape_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("height");

    // PDF sizes are in points, 72 to the inch. The 80 mm receipt is therefore about 227 points
    // wide.
    const double mm = 72.0 / 25.4;
    // Height follows from the fixed width: 180 × 842 / 595 = 254.7, so 255.
    QTest::newRow("portrait") << QSizeF(595, 842) << 0 << 255;
    QTest::newRow("landscape") << QSizeF(842, 595) << 0 << 127;
    // A quarter turn swaps the sides before scaling: 180 × 595 / 842 = 127.2.
    QTest::newRow("portrait turned 90") << QSizeF(595, 842) << 90 << 127;
    QTest::newRow("portrait turned 270") << QSizeF(595, 842) << 270 << 127;
    QTest::newRow("landscape turned 180") << QSizeF(842, 595) << 180 << 127;
    // Exactly at the limit: 180 × 600 / 150 = 720, so the whole page still fits.
    QTest::newRow("four times as high") << QSizeF(150, 600) << 0 << 720;
    // Taller pages show their top part: 180 wide, 720 high.
    QTest::newRow("narrow strip") << QSizeF(20, 800) << 0 << 720;
    QTest::newRow("1 x 14400") << QSizeF(1, 14400) << 0 << 720;
    QTest::newRow("14400 x 1 turned 90") << QSizeF(14400, 1) << 90 << 720;
    QTest::newRow("2 x 14400") << QSizeF(2, 14400) << 0 << 720;
    QTest::newRow("receipt 80 mm x 3 m") << QSizeF(80 * mm, 3000 * mm) << 0 << 720;
    // By proportion the height would be 180 / 14400 = 0.0125 pixels; a picture is at least one
    // pixel high.
    QTest::newRow("14400 x 1") << QSizeF(14400, 1) << 0 << 1;
}

void TestThumbnails::page_shape()
{
    QFETCH(QSizeF, size);
    QFETCH(int, rotation);
    QFETCH(int, height);

    const QString path = m_home->file("shape.PDF");
    // The square second page would come out 180 high, a height no row expects, so taking the wrong
    // page would show. The capital extension checks that PDFs are recognised regardless of case.
    write_pdf(path, {{size, rotation}, {QSizeF(100, 100)}});
    QCOMPARE(pdf_page_count(path), std::optional<int>(2));
    const QPixmap picture = create_thumbnail(path);
    QCOMPARE(picture.width(), 180);
    QVERIFY2(qAbs(picture.height() - height) <= 1, qPrintable(QString::number(picture.height())));
    // A rendered page, not a card: the corner is white paper (a page one
    // pixel high mixes its text into that pixel).
    if (height > 1) {
        QCOMPARE(picture.toImage().pixelColor(0, 0), QColor(Qt::white));
    }
    // Kept in the cache, and read from there the next time.
    QCOMPARE(cache_entries().size(), 1);
    QCOMPARE(create_thumbnail(path).toImage(), picture.toImage());
}

void TestThumbnails::tall_page_shows_its_top()
{
    // The page's text lies near its top-left corner; scaled to fit, it would
    // shrink to a few pixels, while the top part shows it at the width's scale.
    const QString path = m_home->file("receipt.pdf");
    write_pdf(path, {{QSizeF(200, 5000)}});
    const QImage picture = create_thumbnail(path).toImage();
    // At the width's scale of 0.9 the page would be 4500 pixels high; the first 720 are kept.
    // Fitting the whole page into 720 would mean a scale of 0.144.
    QCOMPARE(picture.size(), QSize(180, 720));
    int dark_rows = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y).lightness() < 100) {
                // A row counts once, at its first dark pixel, so the number measures the height of
                // the text and not its amount of ink.
                ++dark_rows;
                break;
            }
        }
    }
    QVERIFY2(dark_rows >= 12, qPrintable(QString::number(dark_rows)));
}

void TestThumbnails::broken_pdf_placeholder_data()
{
    QTest::addColumn<QString>("kind_of_file");
    QTest::newRow("zero bytes") << "zero";
    QTest::newRow("not a PDF") << "text";
    QTest::newRow("damaged") << "damaged";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("encrypted") << "encrypted";
    // A viewer has the password: the card still must not show the page.
    QTest::newRow("encrypted, password granted") << "encrypted granted";
}

void TestThumbnails::broken_pdf_placeholder()
{
    QFETCH(QString, kind_of_file);
    const QString path = m_home->file("broken.pdf");
    const QString good = m_home->file("good.pdf");
    // Two pages, so that the page count read through the password grant below can be recognised as
    // this file's.
    write_pdf(good, {{QSizeF(595, 842)}, {QSizeF(595, 842)}});
    const QByteArray good_bytes = read_bytes(good);

    if (kind_of_file == "zero") {
        write_bytes(path, {});
    } else if (kind_of_file == "text") {
        write_bytes(path, "just some notes, not a document\n");
    } else if (kind_of_file == "damaged") {
        // A PDF header over a body with no readable object left.
        write_bytes(path, "%PDF-1.7\n" + QByteArray(4096, char(0xA5)) + "\n%%EOF\n");
    } else if (kind_of_file == "truncated") {
        write_bytes(path, good_bytes.left(40));
    } else if (kind_of_file.startsWith("encrypted")) {
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        if (qpdf.isEmpty()) {
            QSKIP("qpdf is not installed; it makes the encrypted file");
        }
        QProcess process;
        // qpdf expects the user password, the owner password and the key length in this order,
        // closed by a double dash, before the input and output files.
        process.start(qpdf, {"--encrypt", "user-secret", "owner-secret", "256", "--", good, path});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
    }

    // Asked before a grant exists, so both encrypted rows must fail for want of a password. For
    // the other rows the kind found here becomes part of the expected card.
    const QString kind = open_failure_kind(path);
    QVERIFY2(!kind.isEmpty(), "the file opened");
    const bool encrypted = kind_of_file.startsWith("encrypted");
    if (encrypted) {
        QCOMPARE(kind, QStringLiteral("PasswordError"));
    }
    // The grant lives until the end of the test, so it is in force during the page count and both
    // thumbnail calls below.
    std::optional<PdfPasswordGrant> grant;
    if (kind_of_file == "encrypted granted") {
        grant.emplace(path, QStringLiteral("user-secret"));
        QCOMPARE(PdfDocument::open(path).page_count(), 2); // the grant opens it
    }
    // The direct open above succeeded with the grant, yet this count still has no value:
    // thumbnails do not make use of a viewer's password.
    QCOMPARE(pdf_page_count(path), std::nullopt);

    const QPixmap picture = create_thumbnail(path);
    // A lock and a word, not the failure's kind.
    const QImage expected = encrypted ? locked_placeholder().toImage()
                                      : placeholder(QStringLiteral("PDF表示エラー\n") + kind).toImage();
    QCOMPARE(picture.toImage(), expected);
    // Cached like a rendered page.
    QCOMPARE(cache_entries().size(), 1);
    QCOMPARE(create_thumbnail(path).toImage(), picture.toImage());
}

void TestThumbnails::images_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("image_size");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<bool>("palette"); // written with a colour table of two entries

    QTest::newRow("small PNG scaled up") << "small.png" << QSize(90, 60) << QSize(180, 120) << false;
    QTest::newRow("large JPEG scaled down") << "photo.JPG" << QSize(900, 1200) << QSize(180, 240) << false;
    QTest::newRow("BMP") << "plain.bmp" << QSize(360, 90) << QSize(180, 45) << false;
    // The invalid size marks the row whose file holds text instead of a picture.
    QTest::newRow("not an image") << "broken.png" << QSize() << QSize(180, 240) << false;
    // Scaled to the width it would be 4000 × 180 / 40 = 18000 high, so only the first 720 rows are
    // shown.
    QTest::newRow("tall image shows its top") << "strip.png" << QSize(40, 4000) << QSize(180, 720) << false;
    QTest::newRow("two-colour palette PNG keeps its colour") << "flat.png" << QSize(400, 300) << QSize(180, 135)
                                                              << true;
}

void TestThumbnails::images()
{
    QFETCH(QString, name);
    QFETCH(QSize, image_size);
    QFETCH(QSize, expected);
    QFETCH(bool, palette);

    const QString path = m_home->file(name);
    if (image_size.isValid()) {
        QImage image(image_size, palette ? QImage::Format_Indexed8 : QImage::Format_RGB32);
        if (palette) {
            // The first entry is the colour used to fill the picture, so the check of the centre
            // holds for both formats.
            image.setColorTable({qRgb(30, 120, 200), qRgb(255, 255, 255)});
        }
        image.fill(QColor(30, 120, 200));
        QVERIFY(image.save(path));
    } else {
        write_bytes(path, "no picture here");
    }
    const QPixmap picture = create_thumbnail(path);
    QCOMPARE(picture.size(), expected);
    if (!image_size.isValid()) {
        QCOMPARE(picture.toImage(), placeholder(QStringLiteral("画像を表示\nできません")).toImage());
    } else {
        const QColor centre = picture.toImage().pixelColor(expected.width() / 2, expected.height() / 2);
        // The tolerance allows for small shifts from JPEG compression and scaling.
        QVERIFY(qAbs(centre.blue() - 200) < 12 && qAbs(centre.red() - 30) < 12);
    }
    // The card for an unreadable picture takes up an entry too, so a broken file is not decoded
    // again on each call.
    QCOMPARE(cache_entries().size(), 1);
}

void TestThumbnails::pictures_beyond_the_budget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("image_size");
    QTest::addColumn<QSize>("expected"); // empty: the placeholder

    // Beyond Qt's own allocation limit as well when decoded whole (432 MB).
    QTest::newRow("12000 × 9000 JPEG") << "huge.jpg" << QSize(12000, 9000) << QSize(180, 135);
    // Scaled to the width it would be 24000 × 180 / 2500 = 1728 high, so it is both over the
    // budget and cut to its top.
    QTest::newRow("tall JPEG shows its top") << "tall.jpg" << QSize(2500, 24000) << QSize(180, 720);
    QTest::newRow("PNG, read scaled row by row") << "huge.png" << QSize(8000, 7000) << QSize(180, 158);
    // BMP cannot be read scaled: never decoded beyond the budget.
    QTest::newRow("BMP beyond the budget") << "huge.bmp" << QSize(7200, 7000) << QSize();
}

void TestThumbnails::pictures_beyond_the_budget()
{
    QFETCH(QString, name);
    QFETCH(QSize, image_size);
    QFETCH(QSize, expected);
    // Guards the rows themselves: if the budget were raised above one of these sizes, that row
    // would no longer test the large-picture path.
    QVERIFY(qint64(image_size.width()) * image_size.height() > RENDER_PIXEL_BUDGET);
    const QString path = m_home->file(name);
    {
        // Left half red, right half blue.
        QImage image(image_size, QImage::Format_RGB888);
        image.fill(QColor(220, 30, 30));
        QPainter painter(&image);
        painter.fillRect(QRect(image_size.width() / 2, 0, image_size.width() / 2, image_size.height()),
                         QColor(30, 60, 220));
        // The painter has to let go of the image before it is saved.
        painter.end();
        // The block ends after this, which frees the source picture before the thumbnail is made.
        // At three bytes a pixel, 12000 × 9000 takes 324 MB.
        QVERIFY(image.save(path, nullptr, 70));
    }
    // Far below the whole picture's size: only a scaled read fits.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(32);
    const QPixmap picture = create_thumbnail(path);
    // The limit holds for the whole process, so it is put back before the checks, which can leave
    // the function early.
    QImageReader::setAllocationLimit(limit);

    if (expected.isEmpty()) {
        QCOMPARE(picture.toImage(), placeholder(QStringLiteral("画像を表示\nできません")).toImage());
        return;
    }
    QCOMPARE(picture.size(), expected);
    const QImage shown = picture.toImage();
    // Samples at a quarter and three quarters of the width show that both halves are present and
    // in order. A crop from one side would give the same colour twice.
    const QColor left = shown.pixelColor(expected.width() / 4, expected.height() / 2);
    const QColor right = shown.pixelColor(expected.width() * 3 / 4, expected.height() / 2);
    QVERIFY2(left.red() > 180 && left.blue() < 80, qPrintable(left.name()));
    QVERIFY2(right.blue() > 180 && right.red() < 80, qPrintable(right.name()));
    QCOMPARE(cache_entries().size(), 1);
}

void TestThumbnails::unreadable_cache_entry_is_replaced()
{
    const QString path = m_home->file("doc.pdf");
    write_pdf(path, {{QSizeF(842, 595)}});
    const QString cache = _cache_path(path);
    // The folder already exists because _cache_path() created it. An entry that does not decode
    // counts as a miss and is overwritten under the same name.
    write_bytes(cache, "not a PNG");
    const QPixmap picture = create_thumbnail(path);
    QCOMPARE(picture.width(), 180);
    QVERIFY(picture.height() < 180);
    QCOMPARE(QImage(cache), picture.toImage());
}

void TestThumbnails::two_path_texts_two_entries()
{
    const QString path = m_home->file("doc.pdf");
    write_pdf(path, {{QSizeF(595, 842)}});
    // Both texts lead to the same file, but the key hashes the text as given, so the picture is
    // made and stored twice.
    const QString other_text = m_home->path() + "/./doc.pdf";
    QCOMPARE(create_thumbnail(path).toImage(), create_thumbnail(other_text).toImage());
    QCOMPARE(cache_entries().size(), 2);
    // The requested width is not part of the key.
    QCOMPARE(create_thumbnail(path, 90).width(), 180);
}

void TestThumbnails::pictures_at_device_pixel_ratio_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("shown_height");
    QTest::newRow("PDF page at 1") << "pdf" << 1.0 << 255;
    QTest::newRow("PDF page at 2") << "pdf" << 2.0 << 255;
    QTest::newRow("PDF page at 1.5") << "pdf" << 1.5 << 255;
    QTest::newRow("image at 1") << "image" << 1.0 << 135;
    QTest::newRow("image at 2") << "image" << 2.0 << 135;
    QTest::newRow("missing file at 2") << "missing" << 2.0 << PLACEHOLDER_HEIGHT;
    QTest::newRow("broken PDF at 2") << "broken" << 2.0 << PLACEHOLDER_HEIGHT;
}

void TestThumbnails::pictures_at_device_pixel_ratio()
{
    QFETCH(QString, kind);
    QFETCH(qreal, ratio);
    QFETCH(int, shown_height);

    // The ratio multiplies the pixels, not the size on screen: at 1.5 the picture is 270 pixels
    // wide and still shown at 180.
    const int pixels_wide = int(std::lround(DEFAULT_WIDTH * ratio));
    QString path;
    QImage expected; // what the screen's pixels should hold, when known
    if (kind == "pdf") {
        path = m_home->file("doc.pdf");
        write_pdf(path, {{QSizeF(595, 842)}});
        // Rendered straight at the final scale, for instance 360 / 595 at a ratio of 2. A
        // thumbnail enlarged from 180 pixels would not match it.
        expected = PdfDocument::open(path).render_page(0, pixels_wide / 595.0);
    } else if (kind == "image") {
        path = m_home->file("photo.png");
        QImage photo(800, 600, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            for (int x = 0; x < photo.width(); ++x) {
                // Squares of two pixels are fine enough that scaling in two steps would give other
                // pixels than scaling once.
                photo.setPixel(x, y, ((x / 2 + y / 2) % 2) ? 0xff202020 : 0xffe0e0e0); // fine stripes
            }
        }
        QVERIFY(photo.save(path));
        expected = photo.scaledToWidth(pixels_wide, Qt::SmoothTransformation);
    } else if (kind == "broken") {
        path = m_home->file("broken.pdf");
        write_bytes(path, "%PDF-1.7\nnothing else");
    } else {
        path = m_home->file("gone.pdf");
    }

    const QPixmap picture = create_thumbnail(path, DEFAULT_WIDTH, ratio);
    QCOMPARE(picture.devicePixelRatio(), ratio);
    QCOMPARE(picture.width(), pixels_wide);
    // Shown at the same size on every screen, with every pixel of the screen.
    QCOMPARE(picture.deviceIndependentSize().width(), qreal(DEFAULT_WIDTH));
    QVERIFY2(qAbs(picture.deviceIndependentSize().height() - shown_height) <= 1.0,
             qPrintable(QString::number(picture.deviceIndependentSize().height())));
    if (!expected.isNull()) {
        // Made at the screen's resolution, not scaled up from a smaller picture.
        expected.setDevicePixelRatio(ratio);
        // Formats may differ after the trip through a pixmap, so both sides are converted before
        // their pixels are compared.
        QCOMPARE(picture.toImage().convertToFormat(QImage::Format_RGB32),
                 expected.convertToFormat(QImage::Format_RGB32));
    }
    if (kind == "missing") {
        QVERIFY(cache_entries().isEmpty());
        return;
    }
    // The cache gives the same picture for the same ratio, under its own entry.
    QCOMPARE(cache_entries(), QStringList{_cache_key(path, ratio) + ".png"});
    const QPixmap cached = create_thumbnail(path, DEFAULT_WIDTH, ratio);
    QCOMPARE(cached.devicePixelRatio(), ratio);
    QCOMPARE(cached.toImage(), picture.toImage());
    // Another ratio's picture is another entry: the two never mix.
    const qreal other = ratio == 1.0 ? 2.0 : 1.0;
    QVERIFY(_cache_key(path, other) != _cache_key(path, ratio));
    const QPixmap at_other = create_thumbnail(path, DEFAULT_WIDTH, other);
    QCOMPARE(at_other.devicePixelRatio(), other);
    QCOMPARE(at_other.width(), int(std::lround(DEFAULT_WIDTH * other)));
    QCOMPARE(cache_entries().size(), 2);
    // Writing the other ratio's entry must not have replaced the first one.
    QCOMPARE(create_thumbnail(path, DEFAULT_WIDTH, ratio).toImage(), picture.toImage());
}

void TestThumbnails::unwritable_cache_folder_still_gives_picture()
{
    // A file where the cache folder should be: no entry can be written.
    QVERIFY(QDir().mkpath(config::DATA_DIR()));
    // The parent folder has to exist first, otherwise this file could not be created and nothing
    // would block the cache.
    write_bytes(config::THUMBNAIL_DIR(), "in the way");
    const QString path = m_home->file("doc.pdf");
    write_pdf(path, {{QSizeF(595, 842)}});
    // The path function throws here, while create_thumbnail() below has to get past that failure
    // and return the rendered page.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, _cache_path(path));
    const QPixmap picture = create_thumbnail(path);
    QCOMPARE(picture.width(), 180);
    QVERIFY(picture.height() > 180);
}

// The disk fills up while an entry is written: the picture still comes,
// and no half entry or temporary file stays to be read next time.
void TestThumbnails::entry_failing_midway_leaves_nothing()
{
    const QString path = m_home->file("doc.pdf");
    write_pdf(path, {{QSizeF(595, 842)}});
    QPixmap picture;
    {
        safe_write::Faults faults;
        // The entry is cut off partway, after writing has begun, which is a different failure from
        // a folder that cannot be created.
        faults.fail_write_after = 100;
        safe_write::ScopedFaults scoped(faults);
        // The faults last only for this block, so the picture is declared outside it and the later
        // call writes normally.
        picture = create_thumbnail(path);
    }
    QCOMPARE(picture.width(), 180);
    QCOMPARE(cache_entries(), QStringList());
    // The failed write must not block a later try: this call stores a complete entry, and the last
    // check decodes it.
    create_thumbnail(path);
    QCOMPARE(cache_entries().size(), 1);
    QVERIFY(!QImage(config::THUMBNAIL_DIR() + "/" + cache_entries().front()).isNull());
}

void TestThumbnails::placeholder_card()
{
    const QImage card = placeholder(QStringLiteral("空のPDF"), 150, 100).toImage();
    QCOMPARE(card.size(), QSize(150, 100));
    // Row 5 lies inside the card and shows the background, while row 1 below lies on the frame.
    // Column 75 is the middle, away from the corners.
    QCOMPARE(card.pixelColor(75, 5), QColor(QStringLiteral("#fafafa")));
    QCOMPARE(card.pixelColor(75, 1), QColor(QStringLiteral("#b0b0b0")));
    // Some text in the middle.
    int dark = 0;
    // The area stays clear of the frame, so dark pixels found here can only come from the text.
    for (int y = 30; y < 70; ++y) {
        for (int x = 12; x < 138; ++x) {
            dark += card.pixelColor(x, y).lightness() < 160 ? 1 : 0;
        }
    }
    QVERIFY(dark > 10);
}

// QPixmap needs a GUI application, so the main function without one would not do here.
QTEST_MAIN(TestThumbnails)
#include "test_thumbnails.moc"
