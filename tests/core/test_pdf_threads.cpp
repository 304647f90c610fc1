// MuPDF on several threads at once: each thread decodes and draws pages of
// its own documents while the others do the same, and gets what one thread
// alone gets.
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

using namespace pdf_fixtures;

namespace {

// A 512 × 512 RGB JPEG 2000 codestream (lossy, 8 bits a sample): a gradient
// with a disc. Decoding it takes a few milliseconds.
const char* const JPX_BASE64 =
    "/0//UQAvAAAAAAIAAAACAAAAAAAAAAAAAAACAAAAAgAAAAAAAAAAAAADBwEBBwEBBwEB/1IADAAAAAEBBQQEAAH/XAATQEBI"
    "SFBISFBISFBISFBISFD/ZAAlAAFDcmVhdGVkIGJ5IE9wZW5KUEVHIHZlcnNpb24gMi41LjD/kAAKAAAAAAc4AAH/k8+nVYAR"
    "UFHqqD8Q3AfUtuDkpMJfZsa4+Q3hOOLt1Rb+Bfd9iwnCTu9Gf1r4GjjRwg0W1sh+yZW2sM2atpzm/Y1/ac9jEEji+/kHy33M"
    "VzrlV7ps8OHdeUM0Y1eIn6I/NpU1ER7rQq5K7QUtDq0FLdy8ZyPzfPdE0jN283y4aCDsgbvhiSAbr5vsXDL5FhBX/249tGgE"
    "WHXD+oDk2qCa+Pg69IVYF2bwRpqz2TA0ilzfTqQ4gARuLI1NZThd0oNPMfl9hJ2IJohUXf4vga2K32Z8oh6GwVo6MXTE7c0K"
    "9ChFSsmSXIwoaAPhMKV6FLPtg6AYjOgmI70mMHen7MyWP+qK7r23EukBQqB38AfYTI4tdnOJa8YVLay61op44ic1FUebkBeP"
    "v7N7mqrk0Z7R0hQWCP660Ch/LMcXL/MBA1toBrzmu5jJ6xUymgnv3vR/qyZ8752Cvd9Oizv5ZvXNK0bHih0vzg5I+rMYl6Mq"
    "oBEea0uz2vM/2wKHTs1mI8tRda6lmd9BJ6lRh0FuxXbgAbgYA65OQziLc8ZvZ1Ur1N7a7m09VKvU3trJSa6qwNhERh2fRExh"
    "YmIBXDG4CcCYRtV1Sky43pb1DQ8FIv+JoLmCxhBVV34JvCPRvkpqh50B6jaM1UfD4z0PkRwfA6BxvummWoRdvWE70OhkIT5D"
    "qJqsG9L7tXUuQ08AWbQ3bakkEgQHMycimVJLZu55Qqm60VJEOGcjbvtOWXP53y7jZS5dKksTjhVf1fvXZBuCMfkqDE+bPpBP"
    "uvgBRV1Uz5lk+dnDz4BxvummWoRdvWE70OhkIT5eXWsG0QK9YEqgUH7Ygbq4+u9/EZnDtj9NVjGopDdtqSQSBAczJzv/V7b/"
    "PBZtClLlX2HCz5vD9t7vGWbMIZ067jHvmW5Jx37OmKs/i4GJQy5QVbdCxadphWVNpesg/tZd+1i4sdp9wCL4LfX65pXA+AWB"
    "woBfp8eIoJ2WqQEAw+Goh8FNAtzFYhvuklajovmVill2zyPuPZ6EdjCY8GZ0YQYHzH9FGBXr+7Bzj7xtmZ+K59Jayp6OJNR4"
    "MMcrjtoigXHAmaOpbN0IS1RyHo8gGWhaErmVKECVxRBOXq7cpAF674TM5YCaUY+aDzNomUsxz5H8+R9DmwDFYhvuklajovmV"
    "ill2znb5jN45Fb9Aww9PyrVpubkbN5/ldwwiRPlz116WceTvGPMbbKRcTcNmMqi+ueN/0ueZn4rn0lrKno4k1HgwxyuO2iKB"
    "ccCZo6ls3QhLVHIejyAZaFoSuX1QlKPm60T8xsUkCULKrBAl26xeyyWS4JUoQJXFZKULcrcvJOs1devA79O/FqpOmekHAlCa"
    "rhbtcXBmtgBD5IDChGguxj98IYDDtdDtvBa46KUBQzFI0RVG97+HTl79oZfJRPEfW8iJksgO1rTMVJ1Xb4v8MXZkGzqzlooU"
    "y9NjLWU01TL/OJ4j9ZBIfsstRFTmKPRMS829LbBqDl66pqbW4AVN3y08sMeDq6PXVU6JFWMELojgtw++pRihCFrWZRBroyBB"
    "MpEHSdS2X8+HSp8OlRzSAOik+abSLaaLveYFEBdDBjU6PTx7Sda/nX3ZuPr+6EnlG15DECKiBnSL1gwre549g6SgMAsoJ9UG"
    "HDNhiEJmlECTCOAbJmFyYe5f0/Ev9rDv5hW70gbezKB/W7rKdAVZoQgeP+bsEEEH6zzOiCngADlqnwlAPF7Mz6XaQcKyhIs2"
    "xxxpZL0F+0237CwyN3uFtcqKskPgtw++pRihCFrWZRBroyBBMpEHSdS2X5Uu9qIavoSFD89WKxiAgOeqeqeqeq56r6t6t6tR"
    "rNZrAPUNP1RufqAXpgUlM5pKdQjLcZxC9VGuUqWfUmw0sOck8iPSblgoFNDlJe0Laq3rW6j0qqhcL5Z3j+HmheYfSysekZiW"
    "Ewkf0LYMiWpgZfsIgO75thhLTgdLoepZ7dRfdhhsq4NoEu0G9zUnw5etLou/Fi13ZMtIbvdMhaPzLi6XE3Red+Knp9vR6lU1"
    "GtulT9Cx8qVPawekZguMfr0XBhPFmWnqWErUGO1eED7BkbwihJwVwemMGYMBkbwihJ18meohuPpsUOBZwuDPuoCA5J9oD5S/"
    "aBfaENPr/1oQSPlL7Qjw8JqpcmIXkru3SlvwdemN9itF4WPed4XnEkIUBnyspPBQ6u4ETCA7PAOtdgj0sWxrLe7wAzUcI9x7"
    "XQKC2aRsvoM+NknijOGuocgyQp+cWQrl7Q3i5MsbwPiOuPAbMNzKl7fs6dYewQyEGzZgFucYPgmV9T9a7QsHeL33MlBNJg5A"
    "ndEm78ECriywq6qb6Gj3GvUXprsZCIb6MUihaKL2q8iwqCBWAc4sQkrLcj6RMkcupeFuA95IjkiBb9K4oZ4J5ucz7OGwgcpt"
    "mrJORdvIZKpnzp6uPQudh+ZvVeGGxRIrrPg3P4D/2Q==";

// Paints a diagonal gradient, reddish at the top left and bluish at the bottom right, with a
// yellow disc in the middle. Only fills and shapes are drawn on a QImage, which needs no GUI
// application; text or a QPixmap would.
QImage sample_picture(int size)
{
    // Format_RGB888 stores red, green, blue, one byte each and no alpha, which is the sample
    // layout that /DeviceRGB with 8 bits per component describes.
    QImage picture(size, size, QImage::Format_RGB888);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0, QColor(200, 40, 40));
    gradient.setColorAt(1, QColor(30, 90, 220));
    painter.fillRect(picture.rect(), gradient);
    painter.setBrush(Qt::yellow);
    // For size 512 the centre is 256 and the radius 170, so the disc spans 86 to 426 and leaves
    // the corners to the gradient.
    painter.drawEllipse(QPoint(size / 2, size / 2), size / 3, size / 3);
    return picture;
}

// One page filled by one image XObject of `size` pixels across, its samples
// in `data` under `filter`.
void write_image_page(const QString& path, int size, const QByteArray& filter, const QByteArray& data)
{
    // An image XObject is drawn into the unit square, so the matrix scales it to 500 by 500
    // points, exactly the MediaBox, whatever its pixel size.
    const QByteArray content = "q 500 0 0 500 0 0 cm /Im0 Do Q\n";
    // The references count on the bodies being numbered from 1 in list order: 2 is the page tree,
    // 3 the page, 4 its content and 5 the image. Moving an entry means changing the references to
    // it.
    write_raw_pdf(path,
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Contents 4 0 R"
                   " /Resources << /XObject << /Im0 5 0 R >> >> >>",
                   "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                   "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(size) + " /Height "
                       + QByteArray::number(size) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /" + filter
                       + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream"});
}

// Copies the pixel buffer, including any padding at row ends, so the result outlives the image and
// two renderings can be compared byte for byte.
QByteArray bytes_of(const QImage& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

} // namespace

// QtTest runs images_decode_on_several_threads once for each row that the slot with the _data
// suffix adds.
class TestPdfThreads : public QObject {
    Q_OBJECT
private slots:
    void images_decode_on_several_threads_data();
    void images_decode_on_several_threads();

private:
    // Holds the PDFs written by the test and deletes them when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestPdfThreads::images_decode_on_several_threads_data()
{
    // Column names and types must match the QFETCH lines in the test body.
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("size");
    // OpenJPEG allocates through a context MuPDF keeps in a global while it
    // decodes: the threads must take turns there.
    QTest::newRow("JPEG 2000") << QByteArray("JPXDecode") << QByteArray::fromBase64(JPX_BASE64) << 512;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    sample_picture(512).save(&buffer, "JPG", 85);
    QTest::newRow("JPEG") << QByteArray("DCTDecode") << jpeg << 512;
    const QImage raw = sample_picture(256);
    QByteArray samples;
    // QImage pads each scan line to a multiple of four bytes, while PDF samples follow on without
    // such padding. Copying width * 3 bytes per row drops it: at 256 pixels a row is 768 bytes and
    // has none, but at 250 it would be 750 bytes stored as 752.
    for (int y = 0; y < raw.height(); ++y) {
        samples.append(reinterpret_cast<const char*>(raw.constScanLine(y)), raw.width() * 3);
    }
    // qCompress puts a four-byte length before the zlib stream; FlateDecode expects the stream
    // alone, so those bytes are cut off.
    QTest::newRow("deflated samples") << QByteArray("FlateDecode") << qCompress(samples).mid(4) << 256;
}

void TestPdfThreads::images_decode_on_several_threads()
{
    QFETCH(QByteArray, filter);
    QFETCH(QByteArray, data);
    QFETCH(int, size);
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 40;
    const QString path = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    write_image_page(path, size, filter, data);
    // Each round decodes the image again: the cache of decoded images is
    // emptied between rounds.
    const auto render_rounds = [path](int rounds) {
        // Each call opens its own document, so the threads share the file but no PdfDocument.
        PdfDocument doc = PdfDocument::open(path);
        std::vector<QByteArray> pictures;
        for (int round = 0; round < rounds; ++round) {
            shrink_render_cache(0);
            pictures.push_back(bytes_of(doc.render_page(0, 1.0)));
        }
        return pictures;
    };
    // The reference comes from the same lambda, run before any thread starts.
    const QByteArray alone = render_rounds(1).front();
    // Not white: the image was decoded and drawn.
    const QImage check = PdfDocument::open(path).render_page(0, 1.0);
    // Pixel (250, 250) is the middle of the page, inside the disc.
    QVERIFY(check.pixelColor(250, 250) != QColor(Qt::white));
    // These points lie near opposite ends of the gradient, outside the disc, so a page of one flat
    // colour fails here.
    QVERIFY(check.pixelColor(10, 10) != check.pixelColor(490, 490));
    std::vector<std::future<std::vector<QByteArray>>> runs;
    for (int t = 0; t < THREADS; ++t) {
        // The async policy forces a thread of its own for each run; the default policy may defer
        // the work until get() and so run it one after another.
        runs.push_back(std::async(std::launch::async, render_rounds, ROUNDS));
    }
    for (auto& run : runs) {
        // get() waits for the thread and rethrows what it threw. If a check returns early, the
        // destructors of the remaining futures still wait for their threads.
        const std::vector<QByteArray> pictures = run.get();
        QCOMPARE(pictures.size(), size_t(ROUNDS));
        for (const QByteArray& picture : pictures) {
            QVERIFY(picture == alone);
        }
    }
}

QTEST_GUILESS_MAIN(TestPdfThreads)
#include "test_pdf_threads.moc"
