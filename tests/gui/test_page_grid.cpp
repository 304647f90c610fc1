// The page grid's pictures on a long document, made on the GUI thread and a
// worker at once: each entry gets its own page's picture, also when the file
// is replaced half-way, and nothing holds the file once rendering stops.
#include "gui/viewer/page_organizer.h"

#include "core/pdf_engine.h"
#include "support/bulk_pdf_fixtures.h"
#include "support/recording_message_boxes.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <numeric>

namespace {

constexpr int PAGES = 300;

// The average colour of a picture, each channel 0 … 255.
std::array<double, 3> mean_colour(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::array<double, 3> sum{0, 0, 0};
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                sum[size_t(c)] += line[x * 3 + c];
            }
        }
    }
    const double n = std::max(1.0, double(rgb.width()) * rgb.height());
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// The source pages whose picture in the grid is not that page of `file`
// (each page's picture differs from every other's in its colours).
QList<int> mismatched_pictures(const PageOrganizerDialog& dialog, const QString& file)
{
    PdfDocument doc = PdfDocument::open(file);
    QList<int> wrong;
    for (int source = 0; source < doc.page_count(); ++source) {
        const QImage picture = dialog.base_pixmap(source);
        if (picture.isNull()) {
            wrong << source;
            continue;
        }
        const auto shown = mean_colour(picture);
        const auto page = mean_colour(doc.render_page(source, PageGrid::THUMBNAIL_SCALE));
        for (int c = 0; c < 3; ++c) {
            if (std::abs(shown[size_t(c)] - page[size_t(c)]) > 6.0) {
                wrong << source;
                break;
            }
        }
    }
    return wrong;
}

// Whether this process has `file` open (Linux: /proc/self/fd); nothing when
// that cannot be told.
std::optional<bool> holds_open(const QString& file)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    if (!fds.exists()) {
        return std::nullopt;
    }
    const QString target = QFileInfo(file).canonicalFilePath();
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) {
            return true;
        }
    }
    return false;
}

// Waits until the first screen shows and part of the rest is made, so the
// worker (where there is one) is rendering.
bool wait_until_half_way(const PageOrganizerDialog& dialog)
{
    return QTest::qWaitFor([&] {
        return dialog.visible_thumbnails_ready() && dialog.pending_thumbnails() < PAGES - 40;
    }) && dialog.pending_thumbnails() > 0;
}

} // namespace

class TestPageGrid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("pictures.pdf"));
        bulk_pdf_fixtures::write_image_pages(m_file, PAGES, 120);
    }

    void every_entry_gets_its_own_page();
    void nothing_holds_the_file_once_rendering_stops_data();
    void nothing_holds_the_file_once_rendering_stops();
    void pictures_follow_an_in_place_save_made_half_way();

private:
    QString copy(const QString& name)
    {
        const QString target = m_dir.filePath(name);
        QFile::remove(target);
        return QFile::copy(m_file, target) ? target : QString();
    }

    QTemporaryDir m_dir;
    QString m_file;
};

void TestPageGrid::every_entry_gets_its_own_page()
{
    PageOrganizerDialog dialog(m_file);
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.pending_thumbnails(), 0, 60000);
    QCOMPARE(mismatched_pictures(dialog, m_file), QList<int>());
}

void TestPageGrid::nothing_holds_the_file_once_rendering_stops_data()
{
    QTest::addColumn<std::function<void(PageOrganizerDialog&)>>("stop");
    QTest::newRow("rendering stopped") << std::function<void(PageOrganizerDialog&)>(
        [](PageOrganizerDialog& dialog) { dialog.page_list->stop_rendering(); });
    QTest::newRow("dialog closed") << std::function<void(PageOrganizerDialog&)>(
        [](PageOrganizerDialog& dialog) { dialog.reject(); });
}

// The file is replaced (or left to others) the moment rendering stops: on
// Windows an open file cannot be replaced.
void TestPageGrid::nothing_holds_the_file_once_rendering_stops()
{
    QFETCH(std::function<void(PageOrganizerDialog&)>, stop);
    const QString file = copy(QStringLiteral("held.pdf"));
    PageOrganizerDialog dialog(file);
    dialog.show();
    QVERIFY(wait_until_half_way(dialog));
    if (!holds_open(file)) {
        QSKIP("open files cannot be listed here");
    }
    QVERIFY(*holds_open(file));
    stop(dialog);
    QCOMPARE(holds_open(file), std::optional<bool>(false));
}

// Pictures of the old file still on their way when the file is replaced are
// not taken for the new file's pages.
void TestPageGrid::pictures_follow_an_in_place_save_made_half_way()
{
    const QString file = copy(QStringLiteral("reversed.pdf"));
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    PageOrganizerDialog dialog(file);
    dialog.show();
    QVERIFY(wait_until_half_way(dialog));
    std::vector<int> reversed(PAGES);
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    dialog.page_list->arrange(reversed, {});
    // The worker goes on meanwhile: its pictures wait as events.
    QThread::msleep(40);
    dialog.save_overwrite();
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown[1].title, QStringLiteral("保存完了"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.pending_thumbnails(), 0, 60000);
    QCOMPARE(mismatched_pictures(dialog, file), QList<int>());
    // The new file's first page is the old last one.
    const auto first = mean_colour(dialog.base_pixmap(0));
    const auto old_last = mean_colour(PdfDocument::open(m_file).render_page(PAGES - 1, PageGrid::THUMBNAIL_SCALE));
    QVERIFY(std::abs(first[0] - old_last[0]) + std::abs(first[1] - old_last[1]) + std::abs(first[2] - old_last[2]) < 12);
}

QTEST_MAIN(TestPageGrid)
#include "test_page_grid.moc"
