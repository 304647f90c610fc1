// Texts written into PDFs as other readers see them: line breaking and
// fitting, the embedded font's glyphs, and every kind of written text read
// back by poppler (pdftoppm, pdftotext -bbox, pdffonts), MuPDF and pdf.js.

#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/json_format.h"
#include "core/pdf_engine.h"
#include "core/text_appearance.h"
#include "core/text_font.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"

#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace text_appearance;
using Json = nlohmann::ordered_json;

namespace {

// PDF points per millimetre: 72 points to the inch, 25.4 mm to the inch.
constexpr double MM = 72.0 / 25.4;
// About 59.5 points, the same 21 mm that date_stamp_record() writes as diameter_mm.
constexpr double STAMP_DIAMETER = 21.0 * MM;

// qpdf finds nothing wrong with the file (when qpdf is there).
void check_with_qpdf(const QString& path)
{
    // QVERIFY2 returns only from this helper. A failure is recorded against the running test, but
    // the caller carries on.
    QString report;
    if (pdf_fixtures::have_tool(QStringLiteral("qpdf"))) {
        QVERIFY2(pdf_fixtures::qpdf_check(path, &report), qPrintable(report));
    }
}

// A fixed measure for the line breaking table: CJK a full em, other
// characters half, spaces a quarter.
int test_advance(char32_t c)
{
    // Widths are in thousandths of an em, so a line of 3000 holds three CJK characters or six
    // letters.
    if (c == U' ') {
        return 250;
    }
    // The ideographic space U+3000 and the byte order mark U+FEFF lie above this bound too and
    // measure 1000.
    return c >= 0x2E80 ? 1000 : 500;
}

// A page without content, small so that renders stay quick.
void write_blank(const QString& path, int rotation = 0)
{
    pdf_fixtures::DocSpec layout;
    layout.pages.push_back({QSizeF(400, 300), rotation, QString()});
    pdf_fixtures::write_pdf(path, layout);
}

// date_text is set on its own while date_iso stays fixed, so the middle text can be anything a row
// asks for, even a whole sentence.
Json date_stamp_record(const QString& top, const QString& date, const QString& bottom)
{
    Json stamp = json_format::parse(
        R"({"id":"t","name":"承認印","top_text":"","bottom_text":"","date_format":"yyyy年m月d日",)"
        R"("color":"#d32f2f","diameter_mm":21.0,"font_size":10,"line_width":1.3,"template_id":"t",)"
        R"("date_iso":"2026-07-11","date_text":""})");
    stamp["top_text"] = top.toStdString();
    stamp["date_text"] = date.toStdString();
    stamp["bottom_text"] = bottom.toStdString();
    return stamp;
}

// Takes the rectangle in points and multiplies it by SCALE into the model's units. For a date
// stamp the text becomes the middle of three, between two fixed ones that
// texts_inside_their_boxes() counts on when it reads the page back.
AnnotationModel model_of(const QString& kind, const QRectF& points, const QString& text)
{
    AnnotationModel model;
    model.id = annotation_model::new_model_id();
    model.kind = kind;
    model.rect = QRectF(points.topLeft() * annotation_model::SCALE, points.size() * annotation_model::SCALE);
    model.color = QStringLiteral("#1a3c8c");
    model.font_size = 12;
    if (kind == QLatin1String("date_stamp")) {
        model.color = QStringLiteral("#d32f2f");
        model.font_size = 10;
        model.date_stamp = date_stamp_record(QStringLiteral("承認"), text, QStringLiteral("担当者"));
    } else {
        model.text = text;
    }
    // The dashed border is ink as well, so ink_around() holds it to the rectangle along with the
    // text.
    if (kind == QLatin1String("stamp")) {
        model.line_color = QStringLiteral("#d32f2f");
        model.line_width = 2.0;
        model.line_style = QStringLiteral("dash");
    }
    return model;
}

// Pixels that are not paper.
bool is_ink(QRgb c)
{
    // One channel below 225 is enough, so coloured text counts: #d32f2f has red 211 but green and
    // blue 47. The faintest smoothing, nearly white, does not.
    return qRed(c) < 225 || qGreen(c) < 225 || qBlue(c) < 225;
}

struct InkCount {
    int inside = 0;
    int outside = 0;
};

// Ink inside and outside `area` (points) of a page rendered at `scale`
// pixels per point; a pixel and a half of slack for smoothing.
InkCount ink_around(const QImage& page, const QRectF& area, double scale)
{
    // The readers' images may differ in format; RGB32 is what lets a scan line be read as QRgb
    // below.
    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    // For a left edge at 80 points and scale 2 the edge lies at pixel 160, and the slack moves it
    // to 158.5.
    const QRectF slack = QRectF(area.topLeft() * scale, area.size() * scale).adjusted(-1.5, -1.5, 1.5, 1.5);
    InkCount count;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The pixel's centre is tested, half a pixel in from its corner, so with that edge
            // column 158 is the first to count as inside.
            if (is_ink(row[x])) {
                (slack.contains(QPointF(x + 0.5, y + 0.5)) ? count.inside : count.outside) += 1;
            }
        }
    }
    return count;
}

QString without_spaces(QString text)
{
    // Meant for both sides of a comparison, since text extraction may add or lose spaces between
    // words. Line breaks stay.
    return text.remove(QLatin1Char(' ')).remove(QChar(0x3000));
}

// The bounding box of the dark pixels of an image.
QRect ink_box(const QImage& image)
{
    // United with a null rectangle, the first dark pixel gives itself. An image without dark
    // pixels leaves the box null, and QImage::copy() then takes the whole image.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < 128) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

// How much of two ink shapes overlap once each is scaled to 64 x 64.
double overlap(const QImage& a, const QImage& b)
{
    const auto mask = [](const QImage& image) {
        // Cropping to the ink and stretching to a square removes position, size and proportions,
        // so only the shape is compared.
        return image.copy(ink_box(image)).scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage ma = mask(a);
    const QImage mb = mask(b);
    int both = 0;
    int either = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool ia = ma.pixelColor(x, y).lightness() < 128;
            const bool ib = mb.pixelColor(x, y).lightness() < 128;
            // Counts the pixels dark in both and those dark in at least one; 900 of the first and
            // 1000 of the second give 0.9.
            both += ia && ib;
            either += ia || ib;
        }
    }
    // Two images without ink have nothing to divide by and count as not overlapping.
    return either ? double(both) / either : 0.0;
}

// The rows' middle of the pixels that differ between two renders, inside
// the rows [top, bottom) and the columns [left, right).
std::optional<double> difference_middle(const QImage& a, const QImage& b, int left, int right, int top, int bottom)
{
    int first = -1;
    int last = -1;
    // Clamped to the image, so a band that reaches past the page does not read outside it.
    for (int y = std::max(0, top); y < std::min(bottom, a.height()); ++y) {
        for (int x = std::max(0, left); x < std::min(right, a.width()); ++x) {
            const QColor ca = a.pixelColor(x, y);
            const QColor cb = b.pixelColor(x, y);
            // The three channel differences are added up, so slight smoothing differences stay
            // below the limit, while a stamp's red on white gives 44 + 208 + 208 = 460.
            if (std::abs(ca.red() - cb.red()) + std::abs(ca.green() - cb.green()) + std::abs(ca.blue() - cb.blue()) > 90) {
                first = first < 0 ? y : first;
                last = y;
                // One differing pixel is enough to mark the row.
                break;
            }
        }
    }
    if (first < 0) {
        return std::nullopt;
    }
    // The last row's lower edge is last + 1: rows 10 to 19 span 10 to 20 and give 15.
    return (first + last + 1) / 2.0;
}

} // namespace

// initTestCase() runs before the other slots and loads the face they share. The line breaking
// tests use the fixed measure test_advance() instead, so their expected lines do not depend on a
// font.
class TestTextAppearance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void break_paragraph_rules_data();
    void break_paragraph_rules();
    void break_paragraph_invariants_data();
    void break_paragraph_invariants();
    void fitting_data();
    void fitting();
    void drawn_glyphs_are_the_characters();
    void one_embedded_subset_per_save();
    void without_a_face_the_library_draws();
    void texts_inside_their_boxes_data();
    void texts_inside_their_boxes();
    void date_stamp_texts_centred_in_bands_data();
    void date_stamp_texts_centred_in_bands();

private:
    // Removed with its files when the test object goes. A test with several rows writes the same
    // file name again for each row.
    QTemporaryDir m_dir;
    std::shared_ptr<const TextFont> m_font;
};

void TestTextAppearance::initTestCase()
{
    // When a check here fails, Qt Test runs none of the tests, so the later ones may dereference
    // m_font and write into m_dir.
    QVERIFY(m_dir.isValid());
    m_font = TextFont::japanese();
    QVERIFY2(m_font, "the PDF library has no built-in Japanese font");
}

void TestTextAppearance::break_paragraph_rules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("lines"); // joined by "|"

    QTest::newRow("Japanese between characters") << "日本語の文章" << 3000.0 << "日本語|の文章";
    // Three characters fit, but breaking after them would put 。 at the start of the next line, so
    // は moves down with it.
    QTest::newRow("no line starts with 。") << "これは。テスト" << 3000.0 << "これ|は。テ|スト";
    // Only one character fits, and a line always takes at least one, so here ょ and っ do start
    // lines: the width goes before the rule.
    QTest::newRow("no line starts with small kana") << "ちょっと" << 1000.0 << "ち|ょ|っ|と";
    // ああ「 would fit but end in the opening bracket, which therefore moves down. 「いい would fit as
    // well, but leave 」 to start a line, so one い goes with it.
    QTest::newRow("no line ends with 「") << "ああ「いい」" << 3000.0 << "ああ|「い|い」";
    // The date is 10 x 500 = 5000 wide. With "see" or "now" and a space it comes to 6750, over
    // 6000, so it stands alone and is not broken at its slashes.
    QTest::newRow("Latin words stay whole") << "see 2026/07/11 now" << 6000.0 << "see|2026/07/11|now";
    // A word that no line can hold is broken by width, here four letters of 500 to a line.
    QTest::newRow("a word wider than the line") << "abcdefghij" << 2000.0 << "abcd|efgh|ij";
    // 合計123 is 2000 + 1500 = 3500 wide, and 円 would make it 4500. The break falls after the
    // digits, not within them.
    QTest::newRow("digits stay with their word") << "合計123円です" << 4000.0 << "合計123|円です";
    // "ab" with two of the spaces fills 1500 exactly. The third goes beyond it, and none of them
    // is kept at the end of the line or the start of the next.
    QTest::newRow("spaces at the end dropped") << "ab   cd" << 1500.0 << "ab|cd";
    QTest::newRow("fits on one line") << "承認" << 5000.0 << "承認";
    QTest::newRow("narrower than one character") << "日本" << 300.0 << "日|本";
    QTest::newRow("empty") << "" << 1000.0 << "";
    // The whole text is 500 + 250 + 500 = 1250 wide. Moving "d" down to join the full stop would
    // not fit either, so the full stop starts a line.
    QTest::newRow("spaces before a character that cannot start a line") << "d ." << 1000.0 << "d|.";
    QTest::newRow("leading byte order mark kept") << QStringLiteral("\ufeffab") << 5000.0
                                                << QStringLiteral("\ufeffab");
}

void TestTextAppearance::break_paragraph_invariants_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");

    // Mostly spaces just before characters that may not start a line, where dropping spaces and
    // carrying a character down meet.
    const QStringList texts = {
        "d .", "a ,b c .d", "x  、y  。z", "ab  )cd  ]ef", "日本 。語 」の 、文", QStringLiteral("\ufeff \ufeff."), "a\u3000\u3000。b",
    };
    for (const QString& text : texts) {
        // 400 is narrower than a letter, 700 holds one letter, 1000 one CJK character or two
        // letters; the larger widths leave a remainder. Seven texts at five widths make 35 rows.
        for (const double width : {400.0, 700.0, 1000.0, 1300.0, 2500.0}) {
            QTest::addRow("%s at %g", qPrintable(text), width) << text << width;
        }
    }
}

// Every line within the width unless it holds one character; every character
// other than a dropped space kept, in order.
void TestTextAppearance::break_paragraph_invariants()
{
    QFETCH(QString, text);
    QFETCH(double, width);
    const QStringList lines = break_paragraph(text, width, test_advance);
    QString kept;
    for (const QString& line : lines) {
        // Counted in code points, so a character outside the basic plane is one and not two.
        const std::u32string chars = line.toStdU32String();
        double w = 0;
        for (const char32_t c : chars) {
            w += test_advance(c);
        }
        QVERIFY2(chars.size() <= 1 || w <= width, qPrintable(QStringLiteral("「%1」 is %2 wide").arg(line).arg(w)));
        kept += line;
    }
    // Hides the helper of the same name on purpose of the check: only U+0020 is taken out here, so
    // a lost ideographic space makes the comparison fail.
    const auto without_spaces = [](QString t) { return t.remove(QLatin1Char(' ')); };
    QCOMPARE(without_spaces(kept), without_spaces(text));
}

void TestTextAppearance::break_paragraph_rules()
{
    QFETCH(QString, text);
    QFETCH(double, width);
    QFETCH(QString, lines);
    QCOMPARE(break_paragraph(text, width, test_advance).join(QLatin1Char('|')), lines);
}

void TestTextAppearance::fitting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<double>("wanted");
    QTest::addColumn<bool>("smaller"); // made smaller than wanted
    // -1 leaves the number of lines unchecked, for a text whose final size depends on the face.
    QTest::addColumn<int>("lines");

    QTest::newRow("room to spare") << "承認済み" << QSizeF(100, 40) << true << 12.0 << false << 1;
    // Sixteen characters an em wide need 192 points at size 12. Eight take 96 of the 100 points,
    // so two lines hold them at full size.
    QTest::newRow("wraps, then fits") << "吾輩は猫である。名前はまだ無い。" << QSizeF(100, 60) << true << 12.0 << false << 2;
    QTest::newRow("too long for the box") << QString(QStringLiteral("吾輩は猫である。")).repeated(8) << QSizeF(100, 40)
                                          << true << 12.0 << true << -1;
    QTest::newRow("line breaks kept") << "一行目\n二行目\n三行目" << QSizeF(100, 80) << true << 12.0 << false << 3;
    // 19 points is about the height of the date's band in a 21 mm stamp, 0.32 of 59.5. Without
    // wrapping a text that is too wide can only be made smaller, and stays on one line.
    QTest::newRow("date in a stamp's band") << "2026年7月11日" << QSizeF(55, 19) << false << 10.0 << true << 1;
    QTest::newRow("short date in a band") << "26.7.11" << QSizeF(55, 19) << false << 10.0 << false << 1;
    // Two characters fit the width easily; here the height of 6 points alone forces the smaller
    // size.
    QTest::newRow("band too low for the size") << "承認" << QSizeF(55, 6) << false << 10.0 << true << 1;
}

void TestTextAppearance::fitting()
{
    QFETCH(QString, text);
    QFETCH(QSizeF, box);
    QFETCH(bool, wrap);
    QFETCH(double, wanted);
    QFETCH(bool, smaller);
    QFETCH(int, lines);

    TextStyle style;
    style.font_size = wanted;
    style.wrap = wrap;
    const Layout layout = lay_out(text, box, style, *m_font);
    // True for the rows made smaller as well: it says that a fitting size was found, not that the
    // wanted one was kept.
    QVERIFY(layout.fits);
    QCOMPARE(layout.font_size < wanted, smaller);
    if (lines >= 0) {
        QCOMPARE(int(layout.lines.size()), lines);
    }
    // The small allowance takes up rounding in the floating point sums.
    QVERIFY2(layout.height <= box.height() + 1e-6, qPrintable(QString::number(layout.height)));
    QString joined;
    for (const Line& line : layout.lines) {
        QVERIFY2(line.width <= box.width() + 1e-6, qPrintable(line.text));
        joined += line.text;
    }
    // No row has spaces that a break could drop, so the lines joined must give the whole text
    // except its line breaks.
    QCOMPARE(joined, QString(text).remove(QLatin1Char('\n')));
}

void TestTextAppearance::drawn_glyphs_are_the_characters()
{
    // Each character, drawn large in a text box, is rendered by poppler in
    // the shape the face itself gives it (Qt reading the same face).
    const std::optional<std::pair<QByteArray, int>> builtin = builtin_japanese_font();
    QVERIFY(builtin);
    if (builtin->second != 0) {
        QSKIP("the Japanese face is not the collection's first; Qt reads only that one");
    }
    // 100 pixels to the em matches the font size of 100 points set below, as the page is rendered
    // at 72 dpi, one pixel per point.
    QRawFont raw(builtin->first, 100.0);
    QVERIFY(raw.isValid());

    const QString characters = QStringLiteral("永あ7カ");
    std::vector<QImage> drawn;
    std::vector<QImage> reference;
    for (const QChar ch : characters) {
        const QString path = m_dir.filePath(QStringLiteral("glyph_%1.pdf").arg(ch.unicode()));
        write_blank(path);
        annotation_model::save_models_in_place(
            path, {[&] {
                AnnotationModel m = model_of(QStringLiteral("text"), QRectF(50, 50, 150, 150), QString(ch));
                m.font_size = 100;
                m.color = QStringLiteral("#000000");
                return m;
            }()});
        const QImage page = pdf_fixtures::poppler_render(path, 0, 72);
        QVERIFY(!page.isNull());
        // The text box with a margin of 10: pixels 40 to 210 around 50 to 200.
        drawn.push_back(page.copy(40, 40, 170, 170));

        const std::optional<TextFont::Glyph> glyph = m_font->glyph(ch.unicode());
        QVERIFY(glyph);
        QImage image(170, 170, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The glyph's path starts at its baseline, so it is moved down to be wholly in the image.
        // The exact place does not matter, since overlap() crops to the ink.
        painter.translate(20, 130);
        painter.fillPath(raw.pathForGlyph(quint32(glyph->index)), Qt::black);
        // Drawing has to be finished before the image is copied into the list.
        painter.end();
        reference.push_back(image);
    }
    for (size_t i = 0; i < drawn.size(); ++i) {
        // Below 1 even for the right glyph, because poppler and Qt smooth edges differently.
        const double same = overlap(drawn[i], reference[i]);
        QVERIFY2(same > 0.8, qPrintable(QStringLiteral("%1: %2").arg(characters[qsizetype(i)]).arg(same)));
        // And not the shape of another character.
        const double other = overlap(drawn[i], reference[(i + 1) % reference.size()]);
        QVERIFY2(other < same - 0.2, qPrintable(QStringLiteral("%1: %2").arg(characters[qsizetype(i)]).arg(other)));
    }
}

void TestTextAppearance::one_embedded_subset_per_save()
{
    if (!pdf_fixtures::have_tool(QStringLiteral("pdffonts"))) {
        QSKIP("pdffonts (poppler-utils) is not installed");
    }
    const QString path = m_dir.filePath(QStringLiteral("fonts.pdf"));
    write_blank(path);
    // All three kinds go into one save, five texts in all, because sharing the font between them
    // is what is tested.
    annotation_model::save_models_in_place(
        path, {model_of(QStringLiteral("text"), QRectF(20, 20, 150, 60), QStringLiteral("本文の文字")),
               model_of(QStringLiteral("stamp"), QRectF(20, 120, 120, 40), QStringLiteral("承認済み")),
               model_of(QStringLiteral("date_stamp"), QRectF(220, 40, STAMP_DIAMETER, STAMP_DIAMETER),
                        QStringLiteral("2026年7月11日"))});
    // The library regenerates nothing it was not asked to: a page update
    // and another save keep the written appearances and their font.
    {
        // The inner block lets go of the page before the document is saved, and the outer one
        // closes the document before other programs read the file.
        PdfDocument document = PdfDocument::open(path);
        {
            PdfPage page = document.page(0);
            page.update();
        }
        document.save_in_place(path, QStringLiteral(".fixture.tmp"));
    }
    check_with_qpdf(path);

    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {path});
    QVERIFY(fonts.waitForFinished(60000));
    // The fixture's page brings an unused Helvetica; besides it, one font: a
    // subset, embedded, with a ToUnicode map, and no font left to the reader.
    QStringList ours;
    for (const QString& row : QString::fromUtf8(fonts.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // UniJIS begins the names of PDF's predefined Japanese character maps; a row with one
        // would be a font that the reader has to supply.
        QVERIFY2(!row.contains(QStringLiteral("UniJIS")), qPrintable(row));
        // Six capital letters and a plus sign before the name mark a font subset in PDF.
        if (QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")).match(row).hasMatch()) {
            ours << row.simplified();
        }
    }
    // A subset for each annotation, or for each save, would give more rows.
    QCOMPARE(ours.size(), 1);
    // simplified() reduces the column padding to single spaces so that the row can be matched. The
    // three yes stand for embedded, subset and ToUnicode.
    QVERIFY2(ours.first().contains(QStringLiteral("CID Type 0C Identity-H yes yes yes")), qPrintable(ours.first()));

    const std::optional<QStringList> texts = pdf_fixtures::page_texts(path);
    QVERIFY(texts);
    // 担当者 is the stamp's bottom text from model_of(). Reading the texts back shows that the
    // ToUnicode map names the right characters.
    for (const char* text : {"本文の文字", "承認済み", "2026年7月11日", "担当者"}) {
        QVERIFY2(without_spaces(texts->first()).contains(QString::fromUtf8(text)), qPrintable(texts->first()));
    }
}

void TestTextAppearance::without_a_face_the_library_draws()
{
    // A library built without its Japanese face: the texts are still
    // written, with the library's own appearances.
    PdfDocument document = PdfDocument::create();
    pdf_builders::append_test_page(document, QSizeF(400, 300));
    PdfPage page = document.page(0);
    // Without a face the writer cannot draw. The models are added one by one here, since this call
    // takes the writer as an argument.
    AppearanceWriter writer(nullptr);
    QVERIFY(!writer.can_draw());
    annotation_model::_add_model_to_pdf(
        page, model_of(QStringLiteral("text"), QRectF(20, 20, 150, 60), QStringLiteral("本文")), &writer);
    annotation_model::_add_model_to_pdf(page,
                                        model_of(QStringLiteral("date_stamp"),
                                                 QRectF(220, 40, STAMP_DIAMETER, STAMP_DIAMETER),
                                                 QStringLiteral("26.7.11")),
                                        &writer);
    writer.finish();
    const QString path = m_dir.filePath(QStringLiteral("plain.pdf"));
    document.save(path);
    const std::vector<PdfAnnotation> annotations = PdfDocument::open(path).page(0).annotations();
    int free_texts = 0;
    for (const PdfAnnotation& annotation : annotations) {
        if (annotation.type() == PdfAnnotType::FreeText) {
            ++free_texts;
            // AP is the annotation's appearance entry, which readers draw from, so the text does
            // not depend on their making one up.
            QVERIFY(annotation.has_entry("AP"));
        }
    }
    // One for the text and three for the date stamp: its top text, date and bottom text.
    QCOMPARE(free_texts, 4);
}

void TestTextAppearance::texts_inside_their_boxes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rotation");
    // pdf.js takes seconds to start: it reads a sample of the rows.
    QTest::addColumn<bool>("with_pdfjs");

    const QStringList texts = {
        QStringLiteral("承認済み"),
        QStringLiteral("合計 1,234円 (税込)"),
        QStringLiteral("0123456789"),
        QStringLiteral("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
                       "ニャーニャー泣いていた事だけは記憶している。"),
        QStringLiteral("26.7.11"),
        QStringLiteral("2026.7.11"),
        QStringLiteral("2026/07/11"),
        QStringLiteral("2026年7月11日"),
    };
    const QStringList names = {"Japanese", "mixed", "digits", "long sentence", "yy.m.d", "yyyy.m.d", "yyyy/mm/dd",
                               "yyyy年m月d日"};
    for (const QString kind : {"text", "stamp", "date_stamp", "heading"}) {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // Texts 0, 3 and 7 go to pdf.js for each of the four kinds; with the two turned pages
            // that makes 14 of the 34 rows.
            QTest::addRow("%s, %s", qPrintable(kind), qPrintable(names[i]))
                << kind << texts[i] << 0 << (i == 0 || i == 3 || i == 7);
        }
    }
    QTest::newRow("text, turned page") << "text" << texts[1] << 90 << true;
    QTest::newRow("date_stamp, turned page") << "date_stamp" << texts[7] << 90 << true;
}

void TestTextAppearance::texts_inside_their_boxes()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, rotation);
    QFETCH(bool, with_pdfjs);

    const QString path = m_dir.filePath(QStringLiteral("box.pdf"));
    // Written afresh for each row, so no annotation of the row before is left in it.
    write_blank(path, rotation);
    QRectF box;      // the annotation's rectangle, points, as displayed
    QRectF text_box; // where the text under test lies
    QString written = text;
    if (kind == QLatin1String("heading")) {
        Json settings = json_format::parse(R"({"top":{"enabled":true,"font_size":12}})");
        settings["top"]["text"] = text.toStdString();
        heading_page_number_pdf::overwrite_settings(path, settings);
        // The rectangle comes from the heading code's own calculation, with the settings merged as
        // for writing, so the text is held against the box meant for it and not against numbers
        // copied here.
        const heading_page_number_pdf::Box b = heading_page_number_pdf::_annotation_rect(
            PdfDocument::open(path).page_rect(0).size(), heading_page_number_pdf::merge_settings(settings, 1)["top"],
            QStringLiteral("top"));
        box = QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1));
        text_box = box;
    } else {
        const QSizeF size = kind == QLatin1String("text")        ? QSizeF(170, 80)
                            : kind == QLatin1String("stamp")     ? QSizeF(120, 45)
                                                                 : QSizeF(STAMP_DIAMETER, STAMP_DIAMETER);
        box = QRectF(QPointF(80, 120), size);
        annotation_model::save_models_in_place(path, {model_of(kind, box, text)});
        text_box = box;
        if (kind == QLatin1String("date_stamp")) {
            // The date's band, and all three texts.
            text_box = QRectF(box.left(), box.top() + 0.34 * box.height(), box.width(), 0.32 * box.height());
            // In reading order from top to bottom, as the words are joined below.
            written = QStringLiteral("承認") + text + QStringLiteral("担当者");
        }
    }
    check_with_qpdf(path);

    // Every character, and only those, inside the rectangle.
    const std::optional<std::vector<pdf_fixtures::WordBox>> words = pdf_fixtures::word_boxes(path);
    // Ends the row here, so without pdftotext the renders are not looked at either.
    if (!words) {
        QSKIP("pdftotext (poppler-utils) is not installed");
    }
    QString read;
    QString read_in_text_box;
    for (const pdf_fixtures::WordBox& word : *words) {
        read += word.text;
        // Half a point of slack for rounding in the reported word boxes.
        const QRectF slack = box.adjusted(-0.5, -0.5, 0.5, 0.5);
        QVERIFY2(slack.contains(word.box),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(word.text).arg(word.box.x()).arg(word.box.y())
                                .arg(word.box.width()).arg(word.box.height())));
        // For the other kinds text_box is the whole box and this gathers the same words again. For
        // a date stamp it leaves out the words of the outer bands.
        if (text_box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(word.box)) {
            read_in_text_box += word.text;
        }
    }
    // Equality finds missing characters and extra ones alike, which a search for the text would
    // not.
    QCOMPARE(without_spaces(read), without_spaces(written));
    // The date reads back whole from its band.
    QCOMPARE(without_spaces(read_in_text_box), without_spaces(text));

    // Drawn inside the rectangle by each reader.
    const double scale = 2.0;
    // 144 dpi is two pixels per point, the same as scale, so one box serves all the renders.
    const QImage poppler = pdf_fixtures::poppler_render(path, 0, 144);
    QVERIFY(!poppler.isNull());
    const QImage mupdf = PdfDocument::open(path).render_page(0, scale);
    QString why;
    const QImage pdfjs = with_pdfjs ? pdf_fixtures::pdfjs_render(path, 0, scale, &why) : QImage();
    const std::vector<std::pair<const char*, QImage>> renders = {{"poppler", poppler}, {"MuPDF", mupdf}, {"pdf.js", pdfjs}};
    for (const auto& [reader, image] : renders) {
        // pdf.js gives a null image when the row does not ask for it or it could not run.
        if (image.isNull()) {
            continue;
        }
        const InkCount ink = ink_around(image, box, scale);
        // The page has no content of its own, so a single pixel of ink outside comes from the
        // annotation.
        QVERIFY2(ink.outside == 0, qPrintable(QStringLiteral("%1: %2 pixels outside").arg(reader).arg(ink.outside)));
        // An empty appearance would pass the check above; this asks that something was drawn.
        QVERIFY2(ink.inside > 40, qPrintable(QStringLiteral("%1: %2 pixels inside").arg(reader).arg(ink.inside)));
    }
    // Comes last, so that a failure in poppler's or MuPDF's render is reported first and a missing
    // pdf.js only marks the row as skipped.
    if (with_pdfjs && pdfjs.isNull()) {
        QSKIP(qPrintable(QStringLiteral("poppler and MuPDF checked; pdf.js not: ") + why));
    }
}

void TestTextAppearance::date_stamp_texts_centred_in_bands_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<double>("diameter");

    QTest::newRow("yyyy年m月d日, 21 mm") << "2026年7月11日" << STAMP_DIAMETER;
    QTest::newRow("yy.m.d, 21 mm") << "26.7.11" << STAMP_DIAMETER;
    // Only the rectangle grows, to about 85 points; date_stamp_record() still says 21 mm. The
    // bands have to follow the rectangle.
    QTest::newRow("yyyy/mm/dd, 30 mm") << "2026/07/11" << 30 * MM;
}

void TestTextAppearance::date_stamp_texts_centred_in_bands()
{
    // Each band's text lies as far from the line above it as from the line
    // below it, in every reader: the pixels a stamp's texts add to a stamp
    // without texts are centred in their bands.
    QFETCH(QString, date);
    QFETCH(double, diameter);

    const QRectF box(80, 120, diameter, diameter);
    const QString with_texts = m_dir.filePath(QStringLiteral("centred.pdf"));
    const QString without_texts = m_dir.filePath(QStringLiteral("bare.pdf"));
    write_blank(with_texts);
    write_blank(without_texts);
    annotation_model::save_models_in_place(with_texts, {model_of(QStringLiteral("date_stamp"), box, date)});
    AnnotationModel bare = model_of(QStringLiteral("date_stamp"), box, QString());
    // An empty date alone would leave the top and bottom texts that model_of() puts in, so the
    // record is replaced by one with three empty texts. The ring and lines stay the same in both
    // files and cancel out in the comparison.
    bare.date_stamp = date_stamp_record(QString(), QString(), QString());
    annotation_model::save_models_in_place(without_texts, {bare});

    const double scale = 4.0;
    QString why;
    struct Reader {
        const char* name;
        QImage full;
        QImage empty;
    };
    // 288 dpi is four pixels per point, equal to scale. pdf.js has to stay the third entry, since
    // the end of the test looks it up by position.
    std::vector<Reader> readers = {
        {"poppler", pdf_fixtures::poppler_render(with_texts, 0, 288), pdf_fixtures::poppler_render(without_texts, 0, 288)},
        {"MuPDF", PdfDocument::open(with_texts).render_page(0, scale),
         PdfDocument::open(without_texts).render_page(0, scale)},
        {"pdf.js", pdf_fixtures::pdfjs_render(with_texts, 0, scale, &why),
         pdf_fixtures::pdfjs_render(without_texts, 0, scale)},
    };
    const double h = box.height();
    // The four edges bound three bands of 34, 32 and 34 % of the height.
    const double edges[] = {box.top(), box.top() + 0.34 * h, box.top() + 0.66 * h, box.bottom()};
    for (const Reader& reader : readers) {
        if (reader.full.isNull() || reader.empty.isNull()) {
            continue;
        }
        for (int band = 0; band < 3; ++band) {
            const double top = edges[band] * scale;
            const double bottom = edges[band + 1] * scale;
            // Rounded outwards so that rows partly in the band count: the middle band of a 21 mm
            // stamp, about 561.0 to 637.2, is searched from row 560 up to 638.
            const std::optional<double> middle =
                difference_middle(reader.full, reader.empty, int(box.left() * scale), int(box.right() * scale),
                                  int(top), int(std::ceil(bottom)));
            QVERIFY2(middle, qPrintable(QStringLiteral("%1: band %2 shows no text").arg(reader.name).arg(band)));
            // Measured against the band's height, so one limit serves both diameters: 0.08 of the
            // 76 pixels in that band is about 6 pixels.
            const double off = std::abs(*middle - (top + bottom) / 2) / (bottom - top);
            QVERIFY2(off < 0.08, qPrintable(QStringLiteral("%1: band %2 text %3 of the band's height off its middle")
                                                 .arg(reader.name)
                                                 .arg(band)
                                                 .arg(off)));
        }
    }
    // Reached only when the readers that did run have passed each band; why holds the reason given
    // by the first pdf.js render.
    if (readers[2].full.isNull()) {
        QSKIP(qPrintable(QStringLiteral("poppler and MuPDF checked; pdf.js not: ") + why));
    }
}

// Sets up a GUI application, unlike the guiless main, because QRawFont and the painting need Qt's
// font and graphics support.
QTEST_MAIN(TestTextAppearance)
#include "test_text_appearance.moc"
