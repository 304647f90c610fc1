// Text recognition of scanned A4 pages at 300 dpi: seconds per page of the
// program's own path (render, recognise) beside the `tesseract` command
// reading the same page pictures with the same languages in one run, and
// the peak memory of each.

#include "bench_measure.h"
#include "core/ocr.h"
#include "core/pdf_engine.h"
#include "core/text_recognition.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>


using bench::reset_peak;
using bench::status_kb;

namespace {

const QStringList TEXTS = {
    QStringLiteral("業務委託契約書。本契約は、甲と乙の間で締結される業務委託契約である。乙は、甲の指示に従い、"
                   "誠実に業務を遂行するものとする。第二条 委託料は別紙のとおりとし、請求書は毎月末日に発行する。"
                   "第三条 乙は、本契約の履行にあたり知り得た秘密を第三者に漏らしてはならない。"),
    QStringLiteral("The quarterly report of the Tokyo office shows revenue of 1,250 thousand yen. Invoices are issued "
                   "at the end of each month and paid within twenty days. The next review is planned for March."),
    QStringLiteral("稟議書 2026年12月 件名: 文書管理システムの導入について。目的: 紙の書類を電子化し、検索できるように"
                   "する。費用: 初年度 120万円。効果: 書類を探す時間を月40時間削減する。"),
    QStringLiteral("会議資料 Project Quill の進捗報告。スキャンした書類の文字認識 (OCR) と全文検索を実装した。"
                   "次の予定: 印刷とパスワード付きPDFへの対応。"),
};
constexpr int ROUNDS = 3;



long children_peak_kb()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QTemporaryDir work;
    const int pages = int(TEXTS.size());

    // The scan: each page's text set in the program's face, rendered at 300
    // dpi and kept as a picture (PNG) filling an A4 page.
    const QString scan = work.filePath(QStringLiteral("scan.pdf"));
    QStringList pictures;
    {
        PdfDocument doc = PdfDocument::create();
        for (int i = 0; i < pages; ++i) {
            PdfDocument text_page = PdfDocument::create();
            pdf_builders::append_text_page(text_page, pdf_fixtures::A4, TEXTS[i], QRectF(60, 70, 475, 700), 11);
            const QImage picture
                = text_page.page(0).render(ocr::PAGE_DPI / 72.0, false).convertToFormat(QImage::Format_Grayscale8);
            const QString png = work.filePath(QStringLiteral("page%1.png").arg(i));
            picture.save(png);
            pictures << png;
            QFile file(png);
            file.open(QIODevice::ReadOnly);
            doc.append_image_page(file.readAll(), pdf_fixtures::A4);
        }
        doc.save(scan);
    }
    const QString list = work.filePath(QStringLiteral("pages.txt"));
    {
        QFile file(list);
        file.open(QIODevice::WriteOnly);
        file.write(pictures.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    std::printf("input: %d scanned A4 pages at %.0f dpi, languages %s, %d rounds (medians)\n", pages, ocr::PAGE_DPI,
        ocr::LANGUAGES, ROUNDS);

    // Ours: the recogniser made once (as a worker keeps it), every page
    // rendered from the PDF and recognised.
    const bool peak = reset_peak();
    const long rss_before = status_kb("VmRSS");
    bench::Cost setup = bench::measure([] {
        ocr::Recogniser warm;
        return true;
    });
    ocr::Recogniser recogniser;
    const std::atomic_bool cancel { false };
    const bench::Cost ours = bench::median_cost(ROUNDS, {}, [&] {
        return bench::measure([&] {
            const text_recognition::FileResult result = text_recognition::recognise_pdf(scan, recogniser, cancel);
            return int(result.recognised.size()) == pages;
        });
    });
    const long ours_peak_kb = peak ? status_kb("VmHWM") - rss_before : -1;

    // The command, reading the same pictures in one run (its language data
    // loaded once, as ours).
    const bench::Cost theirs = bench::median_cost(ROUNDS, {}, [&] {
        return bench::run_tool(QStringLiteral("tesseract"),
            { list, QStringLiteral("stdout"), QStringLiteral("-l"), QString::fromLatin1(ocr::LANGUAGES),
                QStringLiteral("--psm"), QStringLiteral("3") });
    });
    const long theirs_peak_kb = children_peak_kb();

    std::printf("loading the language data once: %s ms (CPU / wall)\n", bench::format_cost(setup).constData());
    std::printf("%-34s %s ms per page (CPU / wall)\n", "ours: render + recognise",
        bench::format_cost({ ours.wall_ms / pages, ours.cpu_ms / pages }).constData());
    std::printf("%-34s %s ms per page (CPU / wall)\n", "tesseract command, same pictures",
        bench::format_cost({ theirs.wall_ms / pages, theirs.cpu_ms / pages }).constData());
    std::printf("ours / tesseract: CPU %s, wall %.2f\n", bench::format_ratio(ours, theirs).constData(),
        theirs.ok() ? ours.wall_ms / theirs.wall_ms : -1.0);
    std::printf("peak memory: ours %.0f MB above the start, tesseract %.0f MB\n", ours_peak_kb / 1024.0,
        theirs_peak_kb / 1024.0);
    return 0;
}
