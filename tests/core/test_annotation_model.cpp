/*
 * Checks how annotation records become PDF annotations and come back, first through the text and
 * number helpers alone, then through real PDF files. The file tests follow one path: make_pdf or
 * another fixture writes a page, save_models_in_place or load_models_from_pdf handles it, and the
 * result is compared both as records and as the annotations PdfDocument finds. The records
 * returned by a save carry the object numbers and date stamp group ids of the saved file, so later
 * rounds are fed with them. External tools such as qpdf and pdftoppm give a second opinion when
 * they are installed.
 */
#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/json_format.h"
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace annotation_model;

using StringMap = QMap<QString, QString>;
// The alias is needed here: the comma in QMap<QString, QString> would split the macro argument in
// two. The declaration lets the map serve as a column type in the data tables.
Q_DECLARE_METATYPE(StringMap)

class TestAnnotationModel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: a slot ending in _data fills a table, and the slot without
    // that ending then runs once for each row. Renaming one of a pair without the other breaks the
    // link.
    void subject_number_data();
    void subject_number();
    void metadata_subject_data();
    void metadata_subject();
    void parse_subject_data();
    void parse_subject();
    void subject_round_trip();
    void clamp_percent_data();
    void clamp_percent();
    void float_value_data();
    void float_value();
    void line_styles_data();
    void line_styles();
    void colors_data();
    void colors();

    // From here on the tests work with file names and PDF files, using the helpers of the
    // anonymous namespaces further down.
    void temporary_path_data();
    void temporary_path();
    void round_trip_every_kind();
    void nothing_to_write_data();
    void nothing_to_write();
    void arrow_endings_data();
    void arrow_endings();
    void foreign_annotations_data();
    void foreign_annotations();
    void foreign_annotations_kept_until_edited_data();
    void foreign_annotations_kept_until_edited();
    void headings_survive_saves();
    void headings_engine_and_editor_keep_apart();
    void orphan_date_stamp_parts_removed();
    void date_stamp_saved_twice();
    void saving_again_replaces_every_record();
    void saved_again_data();
    void saved_again();
    void saved_again_over_annotations_without_appearances();
    void date_stamp_contents_not_json();
    void independent_readers();
    void failed_save_leaves_pdf_unchanged_data();
    void failed_save_leaves_pdf_unchanged();
    void damaged_pdf_data();
    void damaged_pdf();
    void annotations_listed_twice();
    void hostile_values_data();
    void hostile_values();
    void date_stamp_font_size_at_integer_limit();
};

// The text is the shortest decimal that reads back as the same double, with ".0" added to whole
// numbers. So 0.1 stays "0.1", while 0.1 + 0.2 needs all of 0.30000000000000004 to differ from
// 0.3.
void TestAnnotationModel::subject_number_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 2.0 << "2.0";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("twelve and a half") << 12.5 << "12.5";
    QTest::newRow("fourteen") << 14.0 << "14.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("1.3") << 1.3 << "1.3";
    QTest::newRow("negative") << -1.5 << "-1.5";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("third") << 1.0 / 3.0 << "0.3333333333333333";
    QTest::newRow("float rounding") << 0.1 + 0.2 << "0.30000000000000004";
}

void TestAnnotationModel::subject_number()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(format_subject_number(value), text);
    // Checks that the expected text itself stands for the value. QCOMPARE treats doubles as equal
    // within a small relative difference, so the exact digits are pinned by the text comparison
    // above.
    QCOMPARE(text.toDouble(), value);
}

// A rect record with every style field set. The fill colour is present although the fill is off,
// which shows that the subject keeps both facts apart. Rows that need another value change a copy.
static AnnotationModel styled_rect()
{
    AnnotationModel m;
    m.kind = "rect";
    m.color = "#d32f2f";
    m.font_size = 12;
    m.line_color = "#d32f2f";
    m.fill_color = "#fff2cc";
    m.fill_enabled = false;
    m.line_width = 2.0;
    m.line_style = "solid";
    m.opacity = 30;
    m.highlight_color = "#fff200";
    m.highlight_width = 14.0;
    m.arrow_style = "end";
    return m;
}

// Each row gives the whole subject string, so the order of the fields and the number format are
// fixed as well as the values. A change to either shows up here as a text difference.
void TestAnnotationModel::metadata_subject_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("color");
    QTest::addColumn<int>("font");
    QTest::addColumn<bool>("with_model");
    QTest::addColumn<AnnotationModel>("model");
    QTest::addColumn<QString>("subject");

    QTest::newRow("rect at start values")
        << "rect" << "#d32f2f" << 12 << true << styled_rect()
        << "QuillFern|kind=rect|color=#d32f2f|font=12|line_color=#d32f2f|fill_color=#fff2cc|"
           "fill_enabled=0|line_width=2.0|line_style=solid|opacity=30|highlight_color=#fff200|"
           "highlight_width=14.0|arrow_style=end";

    QTest::newRow("no record: three fields only")
        << "text" << "#112233" << 9 << false << AnnotationModel{}
        << "QuillFern|kind=text|color=#112233|font=9";

    // Only the kind is set, so each other field comes from a default. Line and highlight colour
    // fall back to the colour argument #0000ff, not to a fixed colour, and fill_color is left out
    // because there is nothing to fall back to.
    AnnotationModel empty;
    empty.kind = "arrow";
    QTest::newRow("empty record takes defaults; no fill colour")
        << "arrow" << "#0000ff" << 12 << true << empty
        << "QuillFern|kind=arrow|color=#0000ff|font=12|line_color=#0000ff|fill_enabled=0|"
           "line_width=2.0|line_style=solid|opacity=100|highlight_color=#0000ff|"
           "highlight_width=14.0|arrow_style=end";

    // An unknown arrow style such as "sideways" goes into the subject as it stands. Whether the
    // fill is on does not matter for leaving out an empty fill colour: fill_enabled=1 is still
    // written.
    AnnotationModel odd = styled_rect();
    odd.fill_color = "";
    odd.fill_enabled = true;
    odd.line_width = 0.75;
    odd.highlight_width = 12.5;
    odd.line_style = "dashdot";
    odd.opacity = 57;
    odd.arrow_style = "sideways";
    QTest::newRow("non-default styles, empty fill colour left out")
        << "rect" << "#d32f2f" << 20 << true << odd
        << "QuillFern|kind=rect|color=#d32f2f|font=20|line_color=#d32f2f|fill_enabled=1|"
           "line_width=0.75|line_style=dashdot|opacity=57|highlight_color=#fff200|"
           "highlight_width=12.5|arrow_style=sideways";
}

void TestAnnotationModel::metadata_subject()
{
    QFETCH(QString, kind);
    QFETCH(QString, color);
    QFETCH(int, font);
    QFETCH(bool, with_model);
    QFETCH(AnnotationModel, model);
    QFETCH(QString, subject);
    // A null record pointer is a valid input and gives the short form with kind, color and font
    // only.
    QCOMPARE(_metadata_subject(kind, color, font, with_model ? &model : nullptr), subject);
}

// The prefix must be followed by "|" or ":" to count. "QuillFernHPN|top" begins with the same
// letters but belongs to the headings, so it has to give no fields, or headings would be taken for
// records.
void TestAnnotationModel::parse_subject_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<StringMap>("fields");
    QTest::newRow("empty") << "" << StringMap{};
    QTest::newRow("old colon form") << "QuillFern:rect" << StringMap{{"kind", "rect"}};
    QTest::newRow("old form keeps everything after the first colon")
        << "QuillFern:a:b|c=d" << StringMap{{"kind", "a:b|c=d"}};
    QTest::newRow("other program") << "Comment" << StringMap{};
    QTest::newRow("prefix only as word") << "QuillFern" << StringMap{};
    QTest::newRow("headings") << "QuillFernHPN|top" << StringMap{};
    QTest::newRow("date stamp part") << "QuillFernDateStampPart|group=x" << StringMap{};
    QTest::newRow("fields")
        << "QuillFern|kind=text|color=#112233|font=9"
        << StringMap{{"kind", "text"}, {"color", "#112233"}, {"font", "9"}};
    // The pieces are kind=rect, junk, an empty piece, kind=ellipse, expr=a=b and empty=. The
    // second kind replaces the first, junk and the empty piece have no "=", and "expr=a=b" splits
    // at its first "=" into expr and a=b. A key with nothing after "=" is kept with an empty
    // value.
    QTest::newRow("later piece wins, pieces without = ignored, first = splits")
        << "QuillFern|kind=rect|junk||kind=ellipse|expr=a=b|empty="
        << StringMap{{"kind", "ellipse"}, {"expr", "a=b"}, {"empty", ""}};
    QTest::newRow("prefix alone") << "QuillFern|" << StringMap{};
}

void TestAnnotationModel::parse_subject()
{
    QFETCH(QString, subject);
    QFETCH(StringMap, fields);
    QCOMPARE(_parse_subject(subject), fields);
}

// Joins the writer and the parser, which the tables above test apart. The width 0.1 + 0.2 is a
// value that a shorter number format would lose.
void TestAnnotationModel::subject_round_trip()
{
    AnnotationModel m = styled_rect();
    m.line_width = 0.1 + 0.2;
    m.fill_enabled = true;
    const StringMap fields = _parse_subject(_metadata_subject("rect", "#d32f2f", 12, &m));
    QCOMPARE(fields.value("line_width").toDouble(), *m.line_width);
    QCOMPARE(fields.value("fill_enabled"), QString("1"));
    QCOMPARE(fields.value("fill_color"), QString("#fff2cc"));
    // kind, color and font plus the nine style fields make twelve. The count is twelve only
    // because the fill colour is not empty here.
    QCOMPARE(fields.size(), 12);
}

// The value is cut towards zero first and then held to 0 to 100. Text that is no finite number
// gives the default instead.
void TestAnnotationModel::clamp_percent_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("default_value");
    QTest::addColumn<int>("result");
    QTest::newRow("whole text") << QVariant("57") << 100 << 57;
    QTest::newRow("truncated, not rounded") << QVariant("57.9") << 100 << 57;
    // 0.57 * 100 is 56.99999999999999 in double arithmetic, so cutting gives 56 where rounding
    // would give 57. The opacity read from a /CA of 0.57 in foreign_annotations_data depends on
    // the same result.
    QTest::newRow("0.57 scaled truncates to 56") << QVariant(0.57 * 100) << 100 << 56;
    QTest::newRow("negative clamps to 0") << QVariant("-5") << 100 << 0;
    QTest::newRow("small negative truncates to 0") << QVariant(-0.5) << 100 << 0;
    QTest::newRow("above 100 clamps") << QVariant(150) << 100 << 100;
    // The default is handed back as it is, without being held to the range: 250 stays 250.
    QTest::newRow("not a number: default unchanged") << QVariant("abc") << 250 << 250;
    QTest::newRow("empty text: default") << QVariant("") << 40 << 40;
    QTest::newRow("missing: default") << QVariant() << 100 << 100;
    QTest::newRow("nan: default") << QVariant("nan") << 70 << 70;
    QTest::newRow("spaces around") << QVariant(" 30 ") << 100 << 30;
}

void TestAnnotationModel::clamp_percent()
{
    QFETCH(QVariant, value);
    QFETCH(int, default_value);
    QFETCH(int, result);
    QCOMPARE(_clamp_percent(value, default_value), result);
}

// Unlike the percent helper, this one sets no range: -1 passes through. Only missing, unreadable
// and infinite values are replaced by the default.
void TestAnnotationModel::float_value_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<double>("default_value");
    QTest::addColumn<double>("result");
    QTest::newRow("text") << QVariant("2.5") << 2.0 << 2.5;
    QTest::newRow("number") << QVariant(0.75) << 2.0 << 0.75;
    QTest::newRow("negative stays") << QVariant("-1") << 2.0 << -1.0;
    QTest::newRow("not a number") << QVariant("wide") << 14.0 << 14.0;
    QTest::newRow("missing") << QVariant() << 14.0 << 14.0;
    QTest::newRow("infinite") << QVariant("inf") << 2.0 << 2.0;
}

void TestAnnotationModel::float_value()
{
    QFETCH(QVariant, value);
    QFETCH(double, default_value);
    QFETCH(double, result);
    QCOMPARE(_float_value(value, default_value), result);
}

using DashList = std::vector<double>;
// Makes the vector usable as a table column, so that addColumn and QFETCH can carry a dash
// pattern.
Q_DECLARE_METATYPE(DashList)

void TestAnnotationModel::line_styles_data()
{
    // The same style name has to lead to a matching pen for the screen and dash array for the PDF,
    // so both are tested in one row. An empty array means an unbroken line.
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("pen");
    QTest::addColumn<DashList>("dash");
    QTest::newRow("solid") << "solid" << int(Qt::SolidLine) << DashList{};
    QTest::newRow("dash") << "dash" << int(Qt::DashLine) << DashList{5, 3};
    QTest::newRow("dot") << "dot" << int(Qt::DotLine) << DashList{1, 3};
    // The array alternates drawn and blank lengths: 5 drawn, 3 blank, 1 drawn, 3 blank.
    QTest::newRow("dashdot") << "dashdot" << int(Qt::DashDotLine) << DashList{5, 3, 1, 3};
    QTest::newRow("unknown") << "wavy" << int(Qt::SolidLine) << DashList{};
    QTest::newRow("case matters") << "Dash" << int(Qt::SolidLine) << DashList{};
}

void TestAnnotationModel::line_styles()
{
    QFETCH(QString, style);
    QFETCH(int, pen);
    QFETCH(DashList, dash);
    QCOMPARE(int(_qt_pen_style(style)), pen);
    QVERIFY(_pdf_dash_pattern(style) == dash);
}

void TestAnnotationModel::colors_data()
{
    // Any accepted spelling ends as lower case #rrggbb. Text that names no colour, and empty text
    // too, gives black rather than the default red.
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("default red") << "#d32f2f" << "#d32f2f";
    QTest::newRow("upper case") << "#FFF2CC" << "#fff2cc";
    QTest::newRow("named") << "white" << "#ffffff";
    QTest::newRow("short form") << "#abc" << "#aabbcc";
    QTest::newRow("not a colour") << "bogus" << "#000000";
    QTest::newRow("empty") << "" << "#000000";
}

void TestAnnotationModel::colors()
{
    QFETCH(QString, color);
    QFETCH(QString, normalized);
    QCOMPARE(normalized_color(color), normalized);
    // The PDF fraction form returns to the same #rrggbb.
    const auto rgb = _rgb_tuple(normalized);
    // Each channel goes through a fraction of 255 and back. For example d3 is 211, stored as
    // 211/255, and must come back as 211 and not 210, or colours would drift with repeated saves.
    QCOMPARE(_qcolor_from_pdf({rgb[0], rgb[1], rgb[2]}).name(), normalized);
    // Too few components and a missing array give the fallback.
    QCOMPARE(_qcolor_from_pdf({0.5f, 0.5f}).name(), QString(DEFAULT_COLOR));
    QCOMPARE(_qcolor_from_pdf({}, "#123456").name(), QString("#123456"));
    // Extra components are ignored; out-of-range ones are held to the range.
    QCOMPARE(_qcolor_from_pdf({1.0f, 0.0f, 2.0f, 0.3f}).name(), QString("#ff00ff"));
}

// --- PDF encoding ---

namespace {

using Json = nlohmann::ordered_json;

// A4 pages, with annotations written by another program on page 0.
void make_pdf(const QString& path, int pages = 1, const QList<QByteArray>& foreign = {})
{
    pdf_fixtures::DocSpec layout;
    layout.pages.resize(static_cast<size_t>(pages));
    for (const QByteArray& dictionary : foreign) {
        // The first member is the page index, and the dictionary text goes into the fixture as
        // given, so a test controls each key another program would have written.
        layout.raw_annotations.emplace_back(0, dictionary);
    }
    pdf_fixtures::write_pdf(path, layout);
}

// Reads the raw bytes so that two states of a file can be compared exactly. A file that cannot be
// opened gives an empty array.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Plain values copied from an annotation, so they can be used after the document they came from is
// gone.
struct Found {
    PdfAnnotType type;
    QString subject;
    QString contents;
    QRectF rect;
    int xref;
};

// Reads through the PDF layer and not through load_models_from_pdf. This also shows annotations
// that do not become records, such as headings, date stamp parts and highlight markup.
std::vector<Found> annotations_of(const QString& path, int page_index = 0)
{
    std::vector<Found> found;
    PdfDocument doc = PdfDocument::open(path);
    for (const PdfAnnotation& a : doc.page(page_index).annotations()) {
        found.push_back({a.type(), a.subject(), a.contents(), a.bounds(), a.xref()});
    }
    return found;
}

// The order of the insertions matters: ordered_json keeps it, and check_same compares the dumped
// text, where a different order would count as a difference. The group_id is absent because the
// first save adds it.
Json sample_stamp()
{
    Json stamp = Json::object();
    stamp["id"] = "0b6c8a44-9f0e-4b7e-9d7e-6a3c1f0d2e11";
    stamp["name"] = "承認印";
    stamp["top_text"] = "承認";
    stamp["bottom_text"] = "担当者";
    stamp["date_format"] = "yyyy年m月d日";
    stamp["color"] = "#d32f2f";
    stamp["diameter_mm"] = 21.0;
    stamp["font_size"] = 10;
    stamp["line_width"] = 1.3;
    stamp["template_id"] = "0b6c8a44-9f0e-4b7e-9d7e-6a3c1f0d2e11";
    stamp["date_iso"] = "2026-07-11";
    stamp["date_text"] = "2026年7月11日";
    return stamp;
}

// A record of the kind with styles that differ from every default.
AnnotationModel styled(const QString& kind, const QRectF& rect, const QString& text = {})
{
    AnnotationModel m;
    m.id = new_model_id();
    m.page = 0;
    m.kind = kind;
    m.rect = rect;
    m.color = "#1565c0";
    m.font_size = 15;
    m.text = text;
    m.line_color = "#2e7d32";
    m.fill_color = "#fff2cc";
    m.fill_enabled = true;
    m.line_width = 3.5;
    m.line_style = "dash";
    m.opacity = 80;
    m.highlight_color = "#ffeb3b";
    m.highlight_width = 9.5;
    m.arrow_style = "both";
    return m;
}

// The colour #1976d2 and font size 12 differ on purpose from the #d32f2f and 10 inside
// sample_stamp, so a test can tell which of the two was written. The page is left at its default.
AnnotationModel date_stamp_model(const QRectF& rect, const Json& stamp)
{
    AnnotationModel m;
    m.id = new_model_id();
    m.kind = "date_stamp";
    m.rect = rect;
    m.color = "#1976d2";
    m.font_size = 12;
    m.line_color = "#1976d2";
    m.fill_color = "";
    m.fill_enabled = false;
    m.line_width = 1.3;
    m.line_style = "solid";
    m.opacity = 100;
    m.highlight_color = "#fff200";
    m.highlight_width = 14.0;
    m.arrow_style = "end";
    m.text = "";
    m.date_stamp = stamp;
    return m;
}

// Where a record lies on the page, in scene units: an arrow's two ends, a
// stroked record's points, otherwise its rectangle's corners.
QList<QPointF> scene_geometry(const AnnotationModel& m)
{
    // Points are stored as fractions of the record's rectangle. In a rectangle at (100, 300) of
    // size 200 x 40, the fraction (0.1, 0.5) lies at (120, 320).
    auto at = [&m](const QPointF& f) {
        return QPointF(m.rect.x() + f.x() * m.rect.width(), m.rect.y() + f.y() * m.rect.height());
    };
    QList<QPointF> points;
    if (m.kind == "arrow" && m.line_points) {
        for (const QPointF& f : *m.line_points) {
            points << at(f);
        }
    } else if (m.strokes && !m.strokes->isEmpty()) {
        for (const QList<QPointF>& stroke : *m.strokes) {
            for (const QPointF& f : stroke) {
                points << at(f);
            }
        }
    } else {
        points << m.rect.topLeft() << m.rect.bottomRight();
    }
    return points;
}

// The limit applies to x and y separately and is inclusive. It is in scene units, because the
// points passed in come from scene geometry.
bool near(const QPointF& a, const QPointF& b, double tolerance = 0.05)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QString point_text(const QPointF& p)
{
    return QString("(%1, %2)").arg(p.x()).arg(p.y());
}

// Compares every key but the id (fresh at every reading) and the object
// number; geometry within float precision.
void check_same(const AnnotationModel& got, const AnnotationModel& want)
{
    QCOMPARE(got.page, want.page);
    QCOMPARE(got.kind, want.kind);
    QCOMPARE(got.color, want.color);
    QCOMPARE(got.font_size, want.font_size);
    QCOMPARE(got.text, want.text);
    QCOMPARE(got.line_color, want.line_color);
    QCOMPARE(got.fill_color, want.fill_color);
    QCOMPARE(got.fill_enabled, want.fill_enabled);
    QCOMPARE(got.line_width, want.line_width);
    QCOMPARE(got.line_style, want.line_style);
    QCOMPARE(got.opacity, want.opacity);
    QCOMPARE(got.highlight_color, want.highlight_color);
    QCOMPARE(got.highlight_width, want.highlight_width);
    QCOMPARE(got.arrow_style, want.arrow_style);
    // Whether strokes are present at all is part of the record: a highlight without them is a
    // filled block. Only the number of points is compared here, since their positions are checked
    // further down in scene units.
    QCOMPARE(got.strokes.has_value(), want.strokes.has_value());
    if (got.strokes) {
        QCOMPARE(got.strokes->size(), want.strokes->size());
        for (qsizetype i = 0; i < got.strokes->size(); ++i) {
            QCOMPARE(got.strokes->at(i).size(), want.strokes->at(i).size());
        }
    }
    QCOMPARE(got.line_points.has_value(), want.line_points.has_value());
    QCOMPARE(got.date_stamp.has_value(), want.date_stamp.has_value());
    if (got.date_stamp) {
        // Compares the dumped text, so key order and the form of numbers count too: 21.0 and 21
        // would differ.
        QCOMPARE(QString::fromStdString(got.date_stamp->dump()), QString::fromStdString(want.date_stamp->dump()));
    }
    // A record that came from a file must know its PDF object, otherwise a later save could not
    // tie the two together.
    QVERIFY(got.source_xref.has_value());
    // The ids themselves differ between readings, so only their form is checked: a random (version
    // 4) UUID.
    QVERIFY(QUuid::fromString(got.id).version() == QUuid::Random);
    const QList<QPointF> got_points = scene_geometry(got);
    const QList<QPointF> want_points = scene_geometry(want);
    QCOMPARE(got_points.size(), want_points.size());
    for (qsizetype i = 0; i < got_points.size(); ++i) {
        QVERIFY2(near(got_points.at(i), want_points.at(i)),
                 qPrintable(QString("point %1: %2, expected %3")
                                .arg(i)
                                .arg(point_text(got_points.at(i)), point_text(want_points.at(i)))));
    }
    // Arrows and stroked records are left out because their rectangle is rebuilt around the points
    // when read. The rectangle and the fractions may then both change while the points on the page
    // stay where they were, which was checked above.
    if (got.kind != "arrow" && !(got.strokes && !got.strokes->isEmpty())) {
        QVERIFY2(std::abs(got.rect.width() - want.rect.width()) < 0.05
                     && std::abs(got.rect.height() - want.rect.height()) < 0.05,
                 qPrintable(QString("size %1 x %2, expected %3 x %4")
                                .arg(got.rect.width())
                                .arg(got.rect.height())
                                .arg(want.rect.width())
                                .arg(want.rect.height())));
    }
}

} // namespace

// The temporary file stays in the PDF's folder, starts with a dot and loses only the last
// extension. "a.b.PDF" therefore becomes ".a.b.quillfern_tmp.pdf", with the inner dot kept and the
// extension in lower case.
void TestAnnotationModel::temporary_path_data()
{
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<QString>("temp");
    QTest::newRow("plain") << "/docs/report.pdf" << "/docs/.report.quillfern_tmp.pdf";
    QTest::newRow("dots in name") << "/docs/a.b.PDF" << "/docs/.a.b.quillfern_tmp.pdf";
    QTest::newRow("japanese name") << "/docs/請求書.pdf" << "/docs/.請求書.quillfern_tmp.pdf";
}

void TestAnnotationModel::temporary_path()
{
    QFETCH(QString, pdf);
    QFETCH(QString, temp);
    QCOMPARE(temporary_save_path(pdf), temp);
}

// Writes each case alone into a new PDF and compares the returned record with what is expected
// back. Where writing loses or adds something, the case holds a separate expected record;
// otherwise the written one is used for both.
void TestAnnotationModel::round_trip_every_kind()
{
    // Written record, the record expected back, and whether the PDF
    // annotation carries an interior colour.
    struct Case {
        const char* name;
        AnnotationModel written;
        AnnotationModel expected;
        bool interior;
    };
    std::vector<Case> cases;

    AnnotationModel text = styled("text", QRectF(100, 120, 220, 80), "日本語のテキスト\n二行目");
    cases.push_back({"text", text, text, false});

    AnnotationModel note = styled("note", QRectF(60, 500, 300, 40), "付箋のメモ");
    AnnotationModel note_back = note;
    // The position of a note survives but its size does not: 300 x 40 comes back as the minimum
    // note size with the same top left corner.
    note_back.rect = QRectF(60, 500, NOTE_MIN_WIDTH, NOTE_MIN_HEIGHT);
    cases.push_back({"note keeps its corner at the minimum size", note, note_back, false});

    AnnotationModel stroked = styled("highlight", QRectF(100, 300, 200, 40));
    stroked.strokes = QList<QList<QPointF>>{{{0.1, 0.5}, {0.5, 0.4}, {0.9, 0.5}}, {{0.2, 0.8}, {0.7, 0.8}}};
    cases.push_back({"highlight strokes", stroked, stroked, false});

    AnnotationModel block = styled("highlight", QRectF(100, 400, 120, 30));
    cases.push_back({"highlight without strokes is a filled square", block, block, true});

    // An empty stroke list means the same as no list. The record is written as a filled square and
    // comes back without strokes, so the expected record is the plain block.
    AnnotationModel empty_strokes = block;
    empty_strokes.strokes = QList<QList<QPointF>>{};
    cases.push_back({"highlight with an empty stroke list", empty_strokes, block, true});

    AnnotationModel rect = styled("rect", QRectF(350, 100, 150, 90));
    // With the fill off the annotation has no interior colour, so the fill colour can only come
    // back from the subject. This lets the colour reappear when the fill is switched on again.
    rect.fill_enabled = false;
    rect.fill_color = "#abcdef";
    rect.line_style = "dot";
    cases.push_back({"rect without fill keeps its fill colour", rect, rect, false});

    AnnotationModel ellipse = styled("ellipse", QRectF(350, 250, 160, 100));
    ellipse.line_style = "dashdot";
    ellipse.opacity = 45;
    cases.push_back({"ellipse with fill", ellipse, ellipse, true});

    AnnotationModel arrow = styled("arrow", QRectF(300, 420, 220, 120));
    arrow.line_points = QList<QPointF>{{0.1, 0.9}, {0.8, 0.2}};
    cases.push_back({"arrow", arrow, arrow, false});

    AnnotationModel bare_arrow = styled("arrow", QRectF(300, 600, 100, 80));
    AnnotationModel bare_arrow_back = bare_arrow;
    // The ends are set in by 4 % of each side. In a rectangle at (300, 600) of size 100 x 80 they
    // lie at (304, 603.2) and (396, 676.8).
    bare_arrow_back.line_points = QList<QPointF>{{0.04, 0.04}, {0.96, 0.96}};
    cases.push_back({"arrow without line points runs corner to corner", bare_arrow, bare_arrow_back, false});

    AnnotationModel freehand = styled("freehand", QRectF(80, 620, 200, 150));
    freehand.line_style = "solid";
    freehand.line_width = 1.25;
    // The second stroke has a single point, which draws no line. It is left out at writing, so
    // only the first stroke is expected back.
    freehand.strokes = QList<QList<QPointF>>{{{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.2}}, {{0.5, 0.5}}};
    AnnotationModel freehand_back = freehand;
    freehand_back.strokes = QList<QList<QPointF>>{freehand.strokes->first()};
    cases.push_back({"freehand drops a one-point stroke", freehand, freehand_back, false});

    AnnotationModel stamp = styled("stamp", QRectF(550, 100, 150, 60), "承認");
    cases.push_back({"stamp", stamp, stamp, false});

    // A width of 80.36 scene units is the stamp's 21 mm: 21 / 25.4 * 72 is 59.53 points, times
    // 1.35 units per point.
    AnnotationModel date = date_stamp_model(QRectF(560, 300, 80.36, 80.36), sample_stamp());
    AnnotationModel date_back;
    date_back.page = 0;
    date_back.kind = "date_stamp";
    date_back.rect = date.rect;
    date_back.color = date.color;
    date_back.font_size = date.font_size;
    date_back.text = "";
    Json stamp_back = sample_stamp();
    // The record's own colour and font size win over those inside the stamp object and are written
    // into it. The line, fill, highlight and arrow fields stay unset in the expected record
    // because a date stamp does not bring them back.
    stamp_back["color"] = "#1976d2";
    stamp_back["font_size"] = 12;
    date_back.date_stamp = stamp_back;
    cases.push_back({"date stamp", date, date_back, false});

    for (Case& c : cases) {
        TempHome home;
        const QString path = home.file("round.pdf");
        make_pdf(path, 2);
        // The second page is used so that a page index lost on the way, which would read as 0,
        // shows up as a difference.
        c.written.page = 1;
        c.expected.page = 1;
        const std::vector<AnnotationModel> back = save_models_in_place(path, {c.written});
        QVERIFY2(back.size() == 1, c.name);
        AnnotationModel want = c.expected;
        if (want.kind == "date_stamp") {
            // The group id is made at writing and comes last.
            QVERIFY(back[0].date_stamp && back[0].date_stamp->contains("group_id"));
            // The new group id is appended, so the first key has to be "id" still. It is random,
            // which is why it is copied into the expected object before the comparison.
            QCOMPARE(back[0].date_stamp->items().begin().key(), std::string("id"));
            (*want.date_stamp)["group_id"] = (*back[0].date_stamp)["group_id"];
            QVERIFY(!QUuid::fromString(QString::fromStdString((*want.date_stamp)["group_id"].get<std::string>())).isNull());
        }
        check_same(back[0], want);
        // A failing QCOMPARE inside check_same returns from that helper only. Without this check
        // the loop would go on to the next case and the message would not say which one failed.
        if (QTest::currentTestFailed()) {
            qWarning("case: %s", c.name);
            return;
        }
        PdfDocument doc = PdfDocument::open(path);
        // Looks the annotation up by the number the save returned, which proves that the number is
        // valid in the finished file.
        const std::optional<PdfAnnotation> a = doc.page(1).annotation_by_xref(*back[0].source_xref);
        QVERIFY(a);
        QVERIFY2(a->interior_color().has_value() == c.interior, c.name);
        QCOMPARE(a->title(), QString("QuillFern"));
        // The opacity is in the appearance, for fills and highlights only:
        // a /CA would dim the whole annotation in readers.
        QVERIFY2(!a->opacity(), c.name);
    }
}

// Records that cannot be drawn: a stroke needs at least two points, and a kind the writer does not
// know has no annotation type. They are skipped without an error.
void TestAnnotationModel::nothing_to_write_data()
{
    QTest::addColumn<AnnotationModel>("model");
    AnnotationModel freehand = styled("freehand", QRectF(10, 10, 50, 50));
    QTest::newRow("freehand without strokes") << freehand;
    freehand.strokes = QList<QList<QPointF>>{{{0.5, 0.5}}, {}};
    QTest::newRow("freehand with only one-point strokes") << freehand;
    QTest::newRow("unknown kind") << styled("sticker", QRectF(10, 10, 50, 50));
}

void TestAnnotationModel::nothing_to_write()
{
    QFETCH(AnnotationModel, model);
    TempHome home;
    const QString path = home.file("empty.pdf");
    make_pdf(path);
    // A record that can be written goes along, so the test also shows that skipping one record
    // does not stop the ones after it.
    AnnotationModel kept = styled("rect", QRectF(100, 100, 50, 50));
    const std::vector<AnnotationModel> back = save_models_in_place(path, {model, kept});
    QCOMPARE(back.size(), size_t(1));
    QCOMPARE(back[0].kind, QString("rect"));
    QCOMPARE(annotations_of(path).size(), size_t(1));
}

// The style decides which end of the PDF line has an open arrow head. Start and end follow the
// order of the line's points.
void TestAnnotationModel::arrow_endings_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("end") << "end" << "None" << "OpenArrow";
    QTest::newRow("start") << "start" << "OpenArrow" << "None";
    QTest::newRow("both") << "both" << "OpenArrow" << "OpenArrow";
    QTest::newRow("none") << "none" << "None" << "None";
    // An unknown style is drawn like "end", yet the record keeps the word: the test expects both
    // the end head and "sideways" after reading.
    QTest::newRow("unknown gives an end head") << "sideways" << "None" << "OpenArrow";
}

void TestAnnotationModel::arrow_endings()
{
    QFETCH(QString, style);
    QFETCH(QString, start);
    QFETCH(QString, end);
    TempHome home;
    const QString path = home.file("arrow.pdf");
    make_pdf(path);
    AnnotationModel arrow = styled("arrow", QRectF(100, 100, 200, 100));
    arrow.arrow_style = style;
    const std::vector<AnnotationModel> back = save_models_in_place(path, {arrow});
    QCOMPARE(back.size(), size_t(1));
    QCOMPARE(back[0].arrow_style, std::optional<QString>(style));
    PdfDocument doc = PdfDocument::open(path);
    const std::optional<PdfAnnotation> a = doc.page(0).annotation_by_xref(*back[0].source_xref);
    QVERIFY(a);
    QCOMPARE(a->line_ending_styles(), std::make_pair(start, end));
}

// Each row is an annotation dictionary as another program might write it, followed by the values
// the reader must derive. An empty kind marks annotations that must not become records, and the
// other columns of such a row are not looked at.
void TestAnnotationModel::foreign_annotations_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("kind"); // empty: not read
    QTest::addColumn<QString>("color");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<bool>("fill_enabled");
    QTest::addColumn<double>("line_width");

    // Shared start of the square rows. With it, the kind depends only on what is added: a square
    // with an interior colour and an opacity of at most 0.6 reads as a highlight, otherwise as a
    // rect. The colour is taken from /C, blue here, and not from the yellow interior.
    const QByteArray square = "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /C [0 0 1] ";
    QTest::newRow("square, interior, CA 0.5: highlight")
        << square + "/IC [1 1 0] /CA 0.5 >>" << "highlight" << "#0000ff" << 50 << true << 2.0;
    QTest::newRow("square, interior, CA 0.6: highlight (inclusive)")
        << square + "/IC [1 1 0] /CA 0.6 >>" << "highlight" << "#0000ff" << 60 << true << 2.0;
    QTest::newRow("square, interior, CA 0: highlight")
        << square + "/IC [1 1 0] /CA 0 >>" << "highlight" << "#0000ff" << 0 << true << 2.0;
    // 0.7 is above the limit of 0.6, so the square is a rect with a translucent fill and the
    // opacity stays 70.
    QTest::newRow("square, interior, CA 0.7: rect")
        << square + "/IC [1 1 0] /CA 0.7 >>" << "rect" << "#0000ff" << 70 << true << 2.0;
    QTest::newRow("square, interior, no CA: rect")
        << square + "/IC [1 1 0] >>" << "rect" << "#0000ff" << 100 << true << 2.0;
    QTest::newRow("square, CA 0.5, no interior: rect")
        << square + "/CA 0.5 /BS << /W 4 >> >>" << "rect" << "#0000ff" << 50 << false << 4.0;
    QTest::newRow("square, interior only: colour from interior")
        << QByteArray("<< /Type /Annot /Subtype /Square /Rect [10 10 90 50] /IC [0 1 0] /CA 0.3 >>")
        << "highlight" << "#00ff00" << 30 << true << 2.0;
    // The fraction is multiplied by 100 and cut, and 0.57 * 100 lies just below 57. An ellipse
    // remains an ellipse whatever its opacity, since the highlight rule is for squares.
    QTest::newRow("circle, CA 0.57 truncates to 56")
        << QByteArray("<< /Type /Annot /Subtype /Circle /Rect [10 10 90 50] /C [1 0 0] /CA 0.57 >>")
        << "ellipse" << "#ff0000" << 56 << false << 2.0;
    // A negative opacity counts as not given and yields 100. It is not held to the range, which
    // would give 0 and make the annotation invisible. Without /C the default red is used.
    QTest::newRow("negative CA: 100")
        << QByteArray("<< /Type /Annot /Subtype /Circle /Rect [10 10 90 50] /CA -0.5 >>")
        << "ellipse" << "#d32f2f" << 100 << false << 2.0;
    // The colon form carries only a kind, and that kind beats the annotation's type: a Circle
    // becomes a rect. Colour, width and opacity still come from /C, /BS and /CA, so 0.25 gives 25.
    QTest::newRow("old QuillFern:rect subject: styles from the annotation")
        << QByteArray("<< /Type /Annot /Subtype /Circle /Rect [10 10 90 50] /Subj (QuillFern:rect) "
                      "/C [1 0 0] /BS << /W 3 >> /CA 0.25 >>")
        << "rect" << "#ff0000" << 25 << false << 3.0;
    // The subject has the same shape but another prefix, so its kind=rect and opacity=10 are
    // ignored and the type Line decides. The width 1.5 is the third number of /Border, used where
    // there is no /BS.
    QTest::newRow("another program's subject")
        << QByteArray("<< /Type /Annot /Subtype /Line /Rect [90 90 310 210] /L [100 100 300 200] "
                      "/Subj (Comment|kind=rect|opacity=10) /C [0 0 0] /Border [0 0 1.5] >>")
        << "arrow" << "#000000" << 100 << false << 1.5;
    // Each unreadable field falls back on its own while kind=text is still used. The black in /DA
    // is not taken over as the record's colour, which is the default red.
    QTest::newRow("subject font that is not a number")
        << QByteArray("<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 50] /Contents (hello) "
                      "/DA (/Helv 12 Tf 0 g) /Subj (QuillFern|kind=text|font=large|opacity=x|line_width=y) >>")
        << "text" << "#d32f2f" << 100 << false << 2.0;
    // The second path of /InkList is empty on purpose. It has to be dropped without spoiling the
    // first.
    QTest::newRow("ink: freehand")
        << QByteArray("<< /Type /Annot /Subtype /Ink /Rect [100 100 200 200] /C [0 0 1] "
                      "/InkList [[100 100 150 200 200 150] []] >>")
        << "freehand" << "#0000ff" << 100 << false << 2.0;
    QTest::newRow("text: note")
        << QByteArray("<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (memo) /C [1 1 0] >>")
        << "note" << "#ffff00" << 100 << false << 2.0;
    QTest::newRow("highlight markup: not read")
        << QByteArray("<< /Type /Annot /Subtype /Highlight /Rect [10 10 90 50] "
                      "/QuadPoints [10 50 90 50 10 10 90 10] /C [1 1 0] >>")
        << "" << "" << 0 << false << 0.0;
    // Headings are ordinary FreeText annotations, so the subject is all that separates them from
    // text records. If they were read as records, the user could edit or delete them as such.
    QTest::newRow("heading: not read")
        << QByteArray("<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 40] /Contents (Heading) "
                      "/DA (/Helv 10 Tf 0 g) /Subj (QuillFernHPN|top) >>")
        << "" << "" << 0 << false << 0.0;
    QTest::newRow("date stamp part: not read")
        << QByteArray("<< /Type /Annot /Subtype /Line /Rect [10 10 200 40] /L [10 20 200 20] "
                      "/Subj (QuillFernDateStampPart|group=abc) >>")
        << "" << "" << 0 << false << 0.0;
}

void TestAnnotationModel::foreign_annotations()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, kind);
    QFETCH(QString, color);
    QFETCH(int, opacity);
    QFETCH(bool, fill_enabled);
    QFETCH(double, line_width);
    TempHome home;
    const QString path = home.file("foreign.pdf");
    make_pdf(path, 1, {source});
    PdfDocument doc = PdfDocument::open(path);
    const std::vector<AnnotationModel> models = load_models_from_pdf(doc);
    if (kind.isEmpty()) {
        QVERIFY(models.empty());
        return;
    }
    QCOMPARE(models.size(), size_t(1));
    const AnnotationModel& m = models[0];
    QCOMPARE(m.kind, kind);
    QCOMPARE(*m.color, color);
    QCOMPARE(*m.opacity, opacity);
    QCOMPARE(*m.fill_enabled, fill_enabled);
    QCOMPARE(*m.line_width, line_width);
    // Without a subject there is a single colour to go by, so the line and highlight colours take
    // the same one.
    QCOMPARE(*m.line_color, color);
    QCOMPARE(*m.highlight_color, color);
    QCOMPARE(*m.line_style, QString("solid"));
    QCOMPARE(*m.arrow_style, QString("end"));
    QCOMPARE(*m.font_size, 12);
    // For a highlight the border width also serves as the marker width; the other kinds get the
    // default of 14.
    QCOMPARE(*m.highlight_width, kind == "highlight" ? line_width : 14.0);
    // The fill colour is empty exactly when the fill is off. Reading has no place to find a colour
    // for a fill that is not drawn, unless a subject names it.
    QCOMPARE(m.fill_color->isEmpty(), !fill_enabled);
    // Even a small foreign annotation must come out large enough to be handled as an item.
    QVERIFY(m.rect.width() >= MIN_ITEM_SIZE && m.rect.height() >= MIN_ITEM_SIZE);
    if (kind == "note") {
        // /Rect [20 20 40 40] from the bottom of an 842 pt page; the library
        // may draw the icon up to a point inside it.
        QVERIFY(near(m.rect.topLeft(), QPointF(20, 802) * SCALE, 1.0 * SCALE + 1e-6));
        QCOMPARE(m.rect.size(), QSizeF(NOTE_MIN_WIDTH, NOTE_MIN_HEIGHT));
        QCOMPARE(*m.text, QString("memo"));
    } else if (kind == "arrow") {
        // Bounding box of the line grown by 12 on every side.
        QVERIFY(m.line_points);
        // /L [100 100 300 200] from the bottom of the page.
        const QRectF want(100 * SCALE - 12, 642 * SCALE - 12, 200 * SCALE + 24, 100 * SCALE + 24);
        // The line runs from x 100 to 300 and, seen from the top, from y 642 to 742. At 1.35 units
        // per point that is 135 to 405 and 866.7 to 1001.7, so the grown box starts at (123,
        // 854.7) and measures 294 x 159.
        QVERIFY(near(m.rect.topLeft(), want.topLeft(), 1e-3) && near(m.rect.bottomRight(), want.bottomRight(), 1e-3));
        QVERIFY(near(scene_geometry(m).at(0), QPointF(100, 742) * SCALE, 1e-3));
        QVERIFY(near(scene_geometry(m).at(1), QPointF(300, 642) * SCALE, 1e-3));
    } else if (kind == "freehand") {
        QVERIFY(m.strokes);
        QCOMPARE(m.strokes->size(), 1); // the empty path is dropped
        for (const QPointF& p : m.strokes->first()) {
            QVERIFY(p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1);
        }
    } else if (kind == "highlight") {
        QVERIFY(!m.strokes); // read from a Square
    }
}

// The same file is saved twice over: once with the record as read and once with the record moved.
// Only a change may cause the other program's annotation to be replaced.
void TestAnnotationModel::foreign_annotations_kept_until_edited_data()
{
    QTest::addColumn<bool>("edited");
    QTest::newRow("left as read: kept as the other program wrote it") << false;
    QTest::newRow("moved: rewritten with the editor's subject") << true;
}

// Recognises a rewritten annotation by its subject. An untouched one still says "Marker", a
// rewritten one has the editor's full field list.
void TestAnnotationModel::foreign_annotations_kept_until_edited()
{
    QFETCH(bool, edited);
    TempHome home;
    const QString path = home.file("foreign.pdf");
    // The second annotation is highlight markup, which is not read as a record. It must outlive
    // the save in both rows, so a save may not simply clear the page.
    make_pdf(path, 1, {"<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /IC [1 1 0] /CA 0.5 /Subj (Marker) >>",
                       "<< /Type /Annot /Subtype /Highlight /Rect [10 10 90 50] "
                       "/QuadPoints [10 50 90 50 10 10 90 10] /C [1 1 0] >>"});
    std::vector<AnnotationModel> models;
    {
        PdfDocument doc = PdfDocument::open(path);
        models = load_models_from_pdf(doc);
    }
    QCOMPARE(models.size(), size_t(1));
    if (edited) {
        // 13.5 scene units are 10 points. The left edge, 100 points or 135 units from the page's
        // side, is therefore expected at 148.5 afterwards.
        models[0].rect.translate(13.5, 0);
    }
    const std::vector<AnnotationModel> back = save_models_in_place(path, models);
    QCOMPARE(back.size(), size_t(1));
    QCOMPARE(back[0].kind, QString("highlight"));
    QCOMPARE(*back[0].opacity, 50);
    QCOMPARE(back[0].rect.x(), edited ? 148.5 : 135.0);
    const std::vector<Found> found = annotations_of(path);
    // One square and one markup. If the edit were added without removing the old square there
    // would be three.
    QCOMPARE(found.size(), size_t(2));
    int ours = 0;
    int markup = 0;
    for (const Found& f : found) {
        if (f.type == PdfAnnotType::Highlight) {
            ++markup;
        } else if (edited) {
            QVERIFY(f.subject.startsWith("QuillFern|kind=highlight|"));
            ++ours;
        } else {
            QCOMPARE(f.subject, QString("Marker"));
            ++ours;
        }
    }
    QCOMPARE(ours, 1);
    QCOMPARE(markup, 1);
}

// Builds headings by hand, then saves records three times and compares the headings after each
// round. Text, subject and position must all stay, as well as the document keywords that hold the
// heading settings.
void TestAnnotationModel::headings_survive_saves()
{
    TempHome home;
    const QString path = home.file("headings.pdf");
    make_pdf(path, 2);
    {
        PdfDocument doc = PdfDocument::open(path);
        for (int p = 0; p < 2; ++p) {
            PdfPage page = doc.page(p);
            for (const char* section : {"top", "page"}) {
                PdfAnnotation a = page.create_annotation(PdfAnnotType::FreeText);
                // Wrapping the literal in QByteArray compares the characters. Comparing two const
                // char pointers would compare addresses.
                a.set_rect(QRectF(42.52, section == QByteArray("top") ? 22.68 : 795.32, 510, 24));
                a.set_default_appearance("japan", 10, QColor("#222222"));
                a.set_border_width(0);
                a.set_quadding(1);
                a.set_title("QuillFern");
                a.set_subject(QString("QuillFernHPN|") + section);
                a.set_contents(section == QByteArray("top") ? "見出し" : QString::number(p + 1));
                a.update();
            }
        }
        // The keywords must be saved together with the headings, since the last check reads them
        // back after the three saves.
        doc.set_keywords("QuillFernHPN=e30=");
        doc.save_in_place(path, ".fixture.tmp");
    }
    // Turns each heading into one line of text with page, subject, contents and top edge. Whole
    // lists can then be compared at once, and two decimals keep tiny differences in the numbers
    // from counting.
    auto headings = [&path]() {
        QStringList list;
        PdfDocument doc = PdfDocument::open(path);
        for (int p = 0; p < 2; ++p) {
            for (const PdfAnnotation& a : doc.page(p).annotations()) {
                if (a.subject().startsWith(HEADING_PAGE_PREFIX)) {
                    list << QString("%1:%2:%3:%4").arg(p).arg(a.subject(), a.contents()).arg(a.bounds().top(), 0, 'f', 2);
                }
            }
        }
        return list;
    };
    const QStringList before = headings();
    QCOMPARE(before.size(), 4);

    std::vector<AnnotationModel> models = {styled("rect", QRectF(100, 200, 80, 80))};
    for (int round = 0; round < 3; ++round) {
        // The result is fed into the next round, so from the second round on the rect is already
        // in the file and the save has to deal with it beside the headings.
        models = save_models_in_place(path, models);
        QCOMPARE(models.size(), size_t(1));
        QCOMPARE(models[0].kind, QString("rect"));
        QCOMPARE(headings(), before);
    }
    QCOMPARE(PdfDocument::open(path).keywords(), QString("QuillFernHPN=e30="));
}

// Lets the real heading code and the record code take turns on one file: save records, add
// headings, read, save again, remove the headings. After each step the other side's annotations
// must still be there.
void TestAnnotationModel::headings_engine_and_editor_keep_apart()
{
    namespace hpn = heading_page_number_pdf;
    TempHome home;
    const QString path = home.file("both.pdf");
    make_pdf(path, 3);
    std::vector<AnnotationModel> models = {styled("rect", QRectF(100, 200, 80, 80)),
                                           date_stamp_model(QRectF(300, 300, 80.36, 80.36), sample_stamp())};
    // The list is replaced by the returned one because the date stamp gets its group id only in
    // the save, and the id is compared further down.
    models = save_models_in_place(path, models);

    hpn::HeadingPageNumberSettings settings = hpn::default_settings(3);
    settings["top"]["enabled"] = true;
    settings["top"]["text"] = "社外秘";
    settings["page"]["enabled"] = true;
    hpn::overwrite_settings(path, settings);

    auto count_headings = [&path]() {
        int count = 0;
        PdfDocument doc = PdfDocument::open(path);
        for (int p = 0; p < doc.page_count(); ++p) {
            for (const PdfAnnotation& a : doc.page(p).annotations()) {
                count += a.subject().startsWith(HEADING_PAGE_PREFIX) ? 1 : 0;
            }
        }
        return count;
    };
    // One heading and one page number on each of three pages.
    QCOMPARE(count_headings(), 6);
    {
        PdfDocument doc = PdfDocument::open(path);
        const std::vector<AnnotationModel> read = load_models_from_pdf(doc);
        QCOMPARE(read.size(), size_t(2));
        QCOMPARE(read[0].kind, QString("rect"));
        QCOMPARE(read[1].kind, QString("date_stamp"));
        // The group id ties the stamp's circle to its parts. It must not change when the headings
        // are written, or the parts would no longer be found as belonging to it.
        QCOMPARE(read[1].date_stamp->value("group_id", std::string()),
                 models[1].date_stamp->value("group_id", std::string()));
    }
    models = save_models_in_place(path, models);
    QCOMPARE(count_headings(), 6);
    QCOMPARE(hpn::load_settings(path)["top"]["text"].get<std::string>(), std::string("社外秘"));

    // Removing goes by the heading subject. The date stamp also has FreeText annotations by the
    // same program, and these must not be taken along.
    hpn::remove_all(path);
    QCOMPARE(count_headings(), 0);
    PdfDocument doc = PdfDocument::open(path);
    QCOMPARE(load_models_from_pdf(doc).size(), size_t(2));
    // The date stamp keeps its parts: one Circle, two Lines, three FreeTexts.
    QCOMPARE(doc.page(0).annotations().size(), size_t(7));
}

// Two parts name a group for which there is no circle. Reading gives no record for them and leaves
// the file alone; the next save takes them away, even when there is nothing to write.
void TestAnnotationModel::orphan_date_stamp_parts_removed()
{
    TempHome home;
    const QString path = home.file("parts.pdf");
    make_pdf(path, 1, {"<< /Type /Annot /Subtype /Line /Rect [10 10 200 40] /L [10 20 200 20] "
                       "/T (QuillFern) /Subj (QuillFernDateStampPart|group=gone) >>",
                       "<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 40] /Contents (26.7.11) "
                       "/DA (/Helv 10 Tf 0 g) /T (QuillFern) /Subj (QuillFernDateStampPart|group=gone) >>"});
    {
        PdfDocument doc = PdfDocument::open(path);
        QVERIFY(load_models_from_pdf(doc).empty());
    }
    QCOMPARE(annotations_of(path).size(), size_t(2));
    // The empty list is a real request: it stands for a document without records, and the page is
    // cleaned to match.
    const std::vector<AnnotationModel> back = save_models_in_place(path, {});
    QVERIFY(back.empty());
    QCOMPARE(annotations_of(path).size(), size_t(0));
}

// Checks the annotations that make up a stamp in detail, and that saving again leaves one set of
// them with the same group id.
void TestAnnotationModel::date_stamp_saved_twice()
{
    TempHome home;
    const QString path = home.file("stamp.pdf");
    make_pdf(path);
    Json stamp = sample_stamp();
    // An empty band of text must not create an annotation, so two FreeTexts are expected instead
    // of three.
    stamp["bottom_text"] = "";
    std::vector<AnnotationModel> models = {date_stamp_model(QRectF(200, 200, 80.36, 80.36), stamp)};
    QString group;
    for (int round = 0; round < 2; ++round) {
        models = save_models_in_place(path, models);
        QCOMPARE(models.size(), size_t(1));
        const Json& back = *models[0].date_stamp;
        const QString id = json_format::text_value(back, "group_id");
        QVERIFY(!id.isEmpty());
        if (round == 0) {
            group = id;
        }
        // In the first round this compares the id with itself; the second round proves that the id
        // is kept and not made anew.
        QCOMPARE(id, group);

        int circles = 0;
        int lines = 0;
        QStringList texts;
        for (const Found& f : annotations_of(path)) {
            if (f.type == PdfAnnotType::Circle) {
                ++circles;
                // The circle is the annotation that stands for the record. Its subject has a short
                // form of its own, with the group at the end and no style fields.
                QCOMPARE(f.subject, QString("QuillFern|kind=date_stamp|color=#1976d2|font=12|group=") + group);
                // The circle's contents hold the whole stamp object as one line of JSON, with
                // Japanese text written as it is. It is what the record is rebuilt from when the
                // file is read.
                QCOMPARE(f.contents, QString::fromStdString(json_format::to_line_text(back)));
                QVERIFY(f.contents.endsWith(QString("\"group_id\": \"%1\"}").arg(group)));
                QVERIFY(f.contents.contains("\"diameter_mm\": 21.0, \"font_size\": 12, \"line_width\": 1.3"));
                QVERIFY(f.contents.contains("\"top_text\": \"承認\""));
                continue;
            }
            QCOMPARE(f.subject, QString("QuillFernDateStampPart|group=") + group);
            if (f.type == PdfAnnotType::Line) {
                ++lines;
            } else if (f.type == PdfAnnotType::FreeText) {
                texts << f.contents;
            } else {
                QFAIL("unexpected annotation type");
            }
        }
        QCOMPARE(circles, 1);
        QCOMPARE(lines, 2);
        // The order is part of the check: the top text comes before the date.
        QCOMPARE(texts, QStringList({"承認", "2026年7月11日"}));
    }
}

void TestAnnotationModel::saving_again_replaces_every_record()
{
    // Thirty records piled on the first page, none on the second, ten on the
    // third; saved, saved again from what was read back, then saved empty.
    TempHome home;
    const QString path = home.file("pile.pdf");
    make_pdf(path, 3);
    std::vector<AnnotationModel> models;
    // Thirty slots run through every kind three times, so the first page has several records of
    // the same kind next to each other.
    for (int slot = 0; slot < 30; ++slot) {
        models.push_back(pdf_fixtures::sample_annotation(0, slot));
    }
    for (int slot = 0; slot < 10; ++slot) {
        models.push_back(pdf_fixtures::sample_annotation(2, slot));
    }
    // Reduces the records to their kinds in order, one list per page. Comparing these finds lost,
    // doubled, reordered and misplaced records in one step. The page index must be 0 to 2, as it
    // is used directly.
    const auto kinds_by_page = [](const std::vector<AnnotationModel>& records) {
        QList<QStringList> pages(3);
        for (const AnnotationModel& m : records) {
            pages[m.page] << m.kind;
        }
        return pages;
    };
    const QList<QStringList> expected = kinds_by_page(models);
    std::vector<AnnotationModel> back = models;
    for (int round = 0; round < 2; ++round) {
        back = save_models_in_place(path, back);
        QCOMPARE(kinds_by_page(back), expected);
        // The file is read anew because the returned list could be right while the file is not.
        QCOMPARE(kinds_by_page(load_models_from_pdf(PdfDocument::open(path))), expected);
    }
    QVERIFY(save_models_in_place(path, {}).empty());
    if (pdf_fixtures::have_tool("qpdf")) {
        const auto subjects = pdf_fixtures::annotation_subjects(path);
        QVERIFY(subjects);
        // Three empty lists, one per page. qpdf reads the subjects independently of the PDF
        // library used for writing, so leftovers that the library hides would still be seen.
        QCOMPARE(*subjects, QList<QStringList>(3));
    }
}

void TestAnnotationModel::saved_again_data()
{
    // Which of the twenty records (two of each kind) to move by a point, or
    // to drop; the date stamps are 8 and 18.
    QTest::addColumn<QList<int>>("moved");
    QTest::addColumn<QList<int>>("dropped");
    QTest::newRow("nothing changed") << QList<int>{} << QList<int>{};
    QTest::newRow("one record moved") << QList<int>{3} << QList<int>{};
    QTest::newRow("one date stamp moved") << QList<int>{8} << QList<int>{};
    QTest::newRow("every record moved")
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19} << QList<int>{};
    // The numbers are positions in the list read back, before anything is dropped. Here 19 records
    // with one date stamp remain, which makes 19 + 5 = 24 annotations on the page.
    QTest::newRow("a date stamp dropped, another moved") << QList<int>{18} << QList<int>{8};
    // Nothing has changed in the remaining 17 records, so all of them must keep their old dates
    // although the page does change. With both date stamps kept, 17 + 10 = 27 annotations are
    // expected.
    QTest::newRow("records dropped") << QList<int>{} << QList<int>{0, 6, 19};
}

// Finds out which annotations a save really rewrites. All of them get an old date first; after the
// edit and the save, an old date means left alone and any other date means written again.
void TestAnnotationModel::saved_again()
{
    QFETCH(QList<int>, moved);
    QFETCH(QList<int>, dropped);
    TempHome home;
    const QString path = home.file("again.pdf");
    make_pdf(path, 1);
    std::vector<AnnotationModel> models;
    for (int slot = 0; slot < 20; ++slot) {
        models.push_back(pdf_fixtures::sample_annotation(0, slot));
    }
    std::vector<AnnotationModel> back = save_models_in_place(path, models);
    QCOMPARE(back.size(), models.size());

    // Every annotation dated long ago: a record written again is dated now.
    const QString long_ago = QStringLiteral("D:20000101000000Z");
    {
        // Declared before the document, so it is released after it: the lock covers everything
        // from opening the file to the end of the save.
        const safe_write::UpdateLock lock(path);
        PdfDocument doc = PdfDocument::open(path);
        {
            // The page and its annotations live in a block of their own, so these handles are gone
            // before the document is saved.
            PdfPage page = doc.page(0);
            for (PdfAnnotation& a : page.annotations()) {
                a.set_text_entry("M", long_ago);
            }
        }
        doc.save_in_place(path, QStringLiteral(".dated.tmp"));
    }
    // The records are read again because the file was saved in between. The object numbers used
    // below must be those of the file as it is now.
    back = load_models_from_pdf(PdfDocument::open(path));
    QCOMPARE(back.size(), models.size());

    std::vector<AnnotationModel> edited;
    // Holds the object numbers, as they were before the save, of the records that are passed on
    // unchanged.
    QSet<int> kept_xrefs;
    for (int i = 0; i < int(back.size()); ++i) {
        if (dropped.contains(i)) {
            continue;
        }
        AnnotationModel m = back[size_t(i)];
        if (moved.contains(i)) {
            m.rect.translate(1.0, 0.0);
        } else {
            kept_xrefs.insert(*m.source_xref);
        }
        edited.push_back(m);
    }
    const std::vector<AnnotationModel> saved = save_models_in_place(path, edited);

    // What the save returns is what the file holds.
    const std::vector<AnnotationModel> reread = load_models_from_pdf(PdfDocument::open(path));
    QCOMPARE(saved.size(), edited.size());
    QCOMPARE(reread.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        QVERIFY2(same_record(saved[i], reread[i]), qPrintable(saved[i].kind));
    }
    // Each record as edited, the unchanged ones as they were.
    const auto key = [](const AnnotationModel& m) {
        // Kind and position identify a record across the save. The id is made anew at each reading
        // and the object number may change, so neither can be used for this.
        return QStringLiteral("%1 %2 %3").arg(m.kind).arg(m.rect.x()).arg(m.rect.y());
    };
    QStringList expected_keys;
    for (const AnnotationModel& m : edited) {
        expected_keys << key(m);
    }
    QStringList saved_keys;
    for (const AnnotationModel& m : saved) {
        saved_keys << key(m);
    }
    expected_keys.sort();
    saved_keys.sort();
    QCOMPARE(saved_keys, expected_keys);

    // Untouched records keep their annotations' dates; written ones are
    // dated now; a date stamp's five parts go with it, none left over.
    int stamps = 0;
    for (const AnnotationModel& m : edited) {
        stamps += m.kind == QLatin1String("date_stamp");
    }
    PdfDocument doc = PdfDocument::open(path);
    const PdfPage page = doc.page(0);
    const std::vector<PdfAnnotation> annotations = page.annotations();
    // A record has one annotation, a date stamp five more for its two lines and three texts.
    // Twenty records with two stamps give 20 + 10 = 30; any part left behind would raise the
    // number.
    QCOMPARE(int(annotations.size()), int(edited.size()) + 5 * stamps);
    for (const AnnotationModel& m : saved) {
        const auto found = std::find_if(annotations.begin(), annotations.end(),
                                        [&m](const PdfAnnotation& a) { return a.xref() == *m.source_xref; });
        QVERIFY(found != annotations.end());
        // Goes from the saved record to the edited one by key, then looks up the edited record's
        // old object number. The saved record's own number belongs to the new file and would not
        // fit the set.
        const bool untouched = std::any_of(edited.begin(), edited.end(), [&](const AnnotationModel& e) {
            return key(e) == key(m) && kept_xrefs.contains(*e.source_xref);
        });
        // Tests both directions at once: an untouched record must have the old date, and a written
        // one must not.
        QCOMPARE(found->text_entry("M").value_or(QString()) == long_ago, untouched);
    }
    if (pdf_fixtures::have_tool("qpdf")) {
        QVERIFY(pdf_fixtures::qpdf_check(path));
    }
}

// Annotations without an appearance get one from MuPDF when their page is
// loaded, kept on the side under numbers of before the save: what the save
// returns is still what the file holds.
void TestAnnotationModel::saved_again_over_annotations_without_appearances()
{
    TempHome home;
    const QString path = home.file("bare.pdf");
    pdf_fixtures::DocSpec fixture;
    fixture.pages = {{pdf_fixtures::A4, 0, "one"}, {pdf_fixtures::A4, 0, "two"}, {pdf_fixtures::A4, 0, "three"}};
    // The dictionaries have no /AP entry, and their subjects name only some of the fields. Three
    // pages are used so that the save also meets pages on which nothing changes.
    fixture.raw_annotations = {
        {0, "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [1 0 0] /T (QuillFern) "
            "/Subj (QuillFern|kind=rect|color=#ff0000|font=12|line_color=#ff0000|line_width=2.0) >>"},
        {0, "<< /Type /Annot /Subtype /FreeText /Rect [300 600 450 650] /Contents (hello) /DA (/Helv 12 Tf 0 0 1 rg) "
            "/T (QuillFern) /Subj (QuillFern|kind=text|color=#0000ff|font=14) >>"},
        {1, "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [0 0 1] /T (QuillFern) "
            "/Subj (QuillFern|kind=rect|color=#0000ff|opacity=90) >>"},
        {2, "<< /Type /Annot /Subtype /Circle /Rect [50 50 150 150] /C [0 1 0] >>"},
    };
    pdf_fixtures::write_pdf(path, fixture);
    std::vector<AnnotationModel> records = load_models_from_pdf(PdfDocument::open(path));
    QCOMPARE(records.size(), size_t(4));
    for (int round = 0; round < 3; ++round) {
        // The first dropped; the others as they are, then the last moved.
        records.erase(records.begin());
        if (round > 0) {
            // Round 0 only drops a record, so the three that remain are unchanged. From round 1
            // on, a drop and a move happen in the same save.
            records.back().rect.translate(2.0, 0.0);
        }
        records = save_models_in_place(path, records);
        const std::vector<AnnotationModel> reread = load_models_from_pdf(PdfDocument::open(path));
        // Four records were read and one is dropped in each round before saving: 3, 2 and then 1
        // remain.
        QCOMPARE(records.size(), size_t(3 - round));
        QCOMPARE(reread.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            QVERIFY2(same_record(records[i], reread[i]),
                     qPrintable(QStringLiteral("round %1, %2 on page %3").arg(round).arg(records[i].kind).arg(records[i].page)));
        }
    }
}

// The subject says date_stamp but the contents are text that is no JSON, JSON that is no object,
// and an object with only two keys. In each case the record must still be read, with an object for
// the stamp that may be empty.
void TestAnnotationModel::date_stamp_contents_not_json()
{
    TempHome home;
    const QString path = home.file("stamp.pdf");
    make_pdf(path, 1, {"<< /Type /Annot /Subtype /Circle /Rect [10 10 70 70] /Contents (not json) "
                       "/Subj (QuillFern|kind=date_stamp|color=#112233|font=9|group=g) >>",
                       "<< /Type /Annot /Subtype /Circle /Rect [100 10 160 70] /Contents ([1, 2]) "
                       "/Subj (QuillFern|kind=date_stamp) >>",
                       "<< /Type /Annot /Subtype /Circle /Rect [200 10 260 70] "
                       "/Contents ({\"color\": \"#00ff00\", \"font_size\": 14.7}) /Subj (QuillFern|kind=date_stamp) >>"});
    PdfDocument doc = PdfDocument::open(path);
    const std::vector<AnnotationModel> models = load_models_from_pdf(doc);
    QCOMPARE(models.size(), size_t(3));
    for (const AnnotationModel& m : models) {
        QCOMPARE(m.kind, QString("date_stamp"));
        QVERIFY(m.date_stamp && m.date_stamp->is_object());
        QCOMPARE(*m.text, QString());
        // The fields a date stamp does not use stay unset when it is read; they are not filled
        // with defaults as for the other kinds.
        QVERIFY(!m.line_color && !m.opacity);
    }
    QVERIFY(models[0].date_stamp->empty());
    QCOMPARE(*models[0].color, QString("#112233"));
    QCOMPARE(*models[0].font_size, 9);
    QVERIFY(models[1].date_stamp->empty());
    QCOMPARE(*models[1].color, QString(DEFAULT_COLOR));
    // With no size in the subject or the contents, a date stamp takes 10, not the 12 of other
    // records.
    QCOMPARE(*models[1].font_size, 10);
    QCOMPARE(*models[2].color, QString("#00ff00"));
    // The size in the contents is cut to a whole number, so 14.7 gives 14.
    QCOMPARE(*models[2].font_size, 14);
    // The y axis is turned over: the top edge is at 70 from the bottom of the 842 point page,
    // which is 772 from the top. In scene units that gives (270, 1042.2) and a side of 81.
    QCOMPARE(models[2].rect, QRectF(200 * SCALE, 772 * SCALE, 60 * SCALE, 60 * SCALE));
}

namespace {

// Renders page 1 of a PDF with poppler at 72 dpi.
QImage poppler_render(const QString& pdf, const QString& prefix)
{
    QProcess process;
    // With -singlefile the output is named exactly prefix.png, without a page number. At 72 dpi
    // one pixel is one PDF point, which page_box relies on.
    process.start("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, prefix});
    process.waitForFinished(60000);
    // If the program fails there is no picture to load and the result is a null image, which the
    // caller checks for. The fixed format makes pixels of two pictures directly comparable.
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

// The box is cut to the first image only, so both images must have the same size. The caller
// checks this before the first call.
int differing_pixels(const QImage& a, const QImage& b, const QRect& box)
{
    int count = 0;
    const QRect area = box.intersected(a.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++count;
            }
        }
    }
    return count;
}

// Pixels close to `color` inside the box.
int pixels_like(const QImage& image, const QRect& box, const QColor& color)
{
    int count = 0;
    const QRect area = box.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds up the differences of the three channels, which lets slightly blended edge
            // pixels count. Against pure blue, (40, 40, 255) differs by 80 and counts, while (50,
            // 50, 255) differs by 100 and does not.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green())
                    + std::abs(c.blue() - color.blue()) < 90) {
                ++count;
            }
        }
    }
    return count;
}

// Converts scene units to points, which are also pixels at 72 dpi, and widens outwards to whole
// pixels. The scene rectangle (40, 40, 300 x 60) becomes a box at (29, 29) of 223 x 46 pixels.
QRect page_box(const QRectF& scene_rect)
{
    const QRectF r(scene_rect.x() / SCALE, scene_rect.y() / SCALE, scene_rect.width() / SCALE,
                   scene_rect.height() / SCALE);
    return r.toAlignedRect();
}

} // namespace

void TestAnnotationModel::independent_readers()
{
    // Skipped and not failed when a tool is absent, because the whole test depends on programs
    // outside the build.
    if (!pdf_fixtures::have_tool("qpdf") || !pdf_fixtures::have_tool("pdftoppm")) {
        QSKIP("qpdf or pdftoppm (poppler-utils) is not installed");
    }
    TempHome home;
    const QString plain = home.file("plain.pdf");
    const QString path = home.file("all.pdf");
    make_pdf(plain);
    QVERIFY(QFile::copy(plain, path));

    // Every kind, apart from each other; texts in blue on white so glyphs can
    // be told from borders and fills.
    std::vector<AnnotationModel> models;
    AnnotationModel text = styled("text", QRectF(40, 40, 300, 60), "日本語テキスト");
    // Blue is the colour searched for below, so the styles of this record must not bring blue in
    // anywhere else. The line colour from styled is green and the fill is a pale yellow.
    text.color = "#0000ff";
    text.opacity = 100;
    models.push_back(text);
    AnnotationModel note = styled("note", QRectF(500, 40, 180, 110), "メモ");
    models.push_back(note);
    AnnotationModel highlight = styled("highlight", QRectF(40, 200, 250, 40));
    highlight.strokes = QList<QList<QPointF>>{{{0.05, 0.5}, {0.95, 0.5}}};
    highlight.highlight_color = "#ff00ff";
    models.push_back(highlight);
    AnnotationModel block = styled("highlight", QRectF(350, 200, 150, 40));
    models.push_back(block);
    models.push_back(styled("rect", QRectF(40, 300, 150, 100)));
    models.push_back(styled("ellipse", QRectF(250, 300, 150, 100)));
    AnnotationModel arrow = styled("arrow", QRectF(450, 300, 200, 100));
    arrow.line_width = 4;
    models.push_back(arrow);
    AnnotationModel freehand = styled("freehand", QRectF(40, 450, 200, 150));
    freehand.strokes = QList<QList<QPointF>>{{{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}}};
    models.push_back(freehand);
    AnnotationModel stamp = styled("stamp", QRectF(300, 450, 200, 80), "承認済");
    stamp.color = "#0000ff";
    stamp.opacity = 100;
    // A white fill and full opacity keep the blue letters from being mixed with a background,
    // which would move them away from the colour searched for.
    stamp.fill_color = "#ffffff";
    stamp.font_size = 28;
    models.push_back(stamp);
    AnnotationModel date = date_stamp_model(QRectF(550, 450, 160, 160), sample_stamp());
    date.color = "#0000ff";
    models.push_back(date);

    const std::vector<AnnotationModel> back = save_models_in_place(path, models);
    QCOMPARE(back.size(), models.size());

    QString check_output;
    QVERIFY2(pdf_fixtures::qpdf_check(path, &check_output), qPrintable(check_output));

    const QImage before = poppler_render(plain, home.file("before"));
    const QImage after = poppler_render(path, home.file("after"));
    QVERIFY(!before.isNull() && !after.isNull());
    QCOMPARE(after.size(), before.size());
    for (const AnnotationModel& m : models) {
        QRect box = page_box(m.rect);
        if (m.kind == "note") {
            // A note appears on the page as a small icon at its corner, not as a box of the
            // record's size. Only the corner is therefore searched for changes.
            box.setSize(QSize(20, 20));
        }
        // Compared with the same page without annotations, so that anything drawn counts whatever
        // its colour. More than 20 pixels are required, so a few stray ones are not enough.
        QVERIFY2(differing_pixels(before, after, box) > 20, qPrintable(m.kind + " not rendered by poppler"));
    }

    // Japanese glyphs: blue pixels inside the text boxes, where nothing else
    // is drawn in blue.
    const QColor blue("#0000ff");
    QVERIFY2(pixels_like(after, page_box(text.rect), blue) > 40, "text annotation shows no glyphs in poppler");
    // Six pixels are taken off each side so that the stamp's border is outside the area counted.
    QVERIFY2(pixels_like(after, page_box(stamp.rect).adjusted(6, 6, -6, -6), blue) > 40,
             "stamp shows no glyphs in poppler");
    // The middle band of the date stamp, inside the circle and off the lines.
    const QRect d = page_box(date.rect);
    // The circle and the lines are blue like the text, so the area must avoid them. The box
    // measures 119 x 119 pixels here, which gives a middle area 71 wide and 33 high, starting 42
    // below the top.
    const QRect middle(d.left() + d.width() / 5, d.top() + int(d.height() * 0.36), d.width() * 3 / 5,
                       int(d.height() * 0.28));
    QVERIFY2(pixels_like(after, middle, blue) > 20, "date stamp shows no date in poppler");
    // The same for the upper band: half the width, where the circle is high enough, and a few
    // pixels away from both the circle's top and the upper line.
    const QRect top_band(d.left() + d.width() / 4, d.top() + 4, d.width() / 2, int(d.height() * 0.34) - 8);
    QVERIFY2(pixels_like(after, top_band, blue) > 20, "date stamp shows no top text in poppler");
}

// The two failures come from different places: one from the file system, where the temporary file
// cannot be put, the other from the records themselves.
void TestAnnotationModel::failed_save_leaves_pdf_unchanged_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("temporary path taken by a folder") << "folder";
    QTest::newRow("record on a page that does not exist") << "page";
}

// A save that fails has to throw and leave the PDF byte for byte as it was, with no temporary file
// behind it.
void TestAnnotationModel::failed_save_leaves_pdf_unchanged()
{
    QFETCH(QString, failure);
    TempHome home;
    const QString path = home.file("keep.pdf");
    make_pdf(path, 1, {"<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /C [0 0 1] >>"});
    const QByteArray before = file_bytes(path);
    const QString temp = temporary_save_path(path);

    std::vector<AnnotationModel> models = {styled("rect", QRectF(10, 10, 50, 50))};
    if (failure == "folder") {
        // A folder with something in it cannot be replaced by a file.
        QVERIFY(QDir().mkpath(temp + "/inside"));
    } else {
        models.push_back(styled("ellipse", QRectF(10, 10, 50, 50)));
        // The first record is valid and the second names page index 5 of a one-page file. The
        // first must not reach the PDF either.
        models.back().page = 5;
    }
    bool failed = false;
    try {
        save_models_in_place(path, models);
    } catch (const std::exception& e) {
        failed = true;
        QVERIFY(*e.what() != '\0');
    }
    QVERIFY(failed);
    QCOMPARE(file_bytes(path), before);
    QVERIFY(!QFileInfo(temp).isFile());
    // The Hidden flag is needed because the temporary name begins with a dot. In the folder case
    // the blocking folder is still there, but only files are listed.
    QStringList files = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, QStringList({"keep.pdf"}));
}

// A file marked as repairable may be saved, while the others must be refused. The mark permits a
// repair and does not demand one.
void TestAnnotationModel::damaged_pdf_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("repairable");
    QTest::newRow("not a PDF") << "not_pdf" << false;
    QTest::newRow("empty file") << "zero_byte" << false;
    QTest::newRow("objects destroyed") << "damaged" << false;
    QTest::newRow("cut short") << "truncated" << true;
    QTest::newRow("annotation offset three bytes off") << "bad_offset" << true;
    QTest::newRow("page count below zero") << "count_negative" << false;
    QTest::newRow("page count beyond the objects") << "count_huge" << false;
}

void TestAnnotationModel::damaged_pdf()
{
    QFETCH(QString, damage);
    QFETCH(bool, repairable);
    TempHome home;
    const QString path = home.file("broken.pdf");
    if (damage == "not_pdf") {
        pdf_fixtures::write_not_pdf(path);
    } else if (damage == "zero_byte") {
        pdf_fixtures::write_zero_byte(path);
    } else if (damage == "damaged") {
        pdf_fixtures::write_damaged(path);
    } else if (damage == "bad_offset") {
        pdf_fixtures::write_annotation_with_bad_offset(path);
    } else if (damage.startsWith("count_")) {
        // 2147483647 is the largest 32-bit signed integer. Code that trusts the count could try to
        // reserve or visit that many pages, although the file has one.
        const QByteArray count = damage == "count_negative" ? "-5" : "2147483647";
        // The objects are numbered by their place in the list, which is why the catalog refers to
        // 2 0 R and the page tree to 3 0 R.
        pdf_fixtures::write_raw_pdf(path, {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count " + count + " >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
    } else {
        pdf_fixtures::write_truncated(path);
    }
    // Taken after the damage is done: a refused save must leave the damaged file as it was, not
    // turn it into something else.
    const QByteArray before = file_bytes(path);
    try {
        // Only PdfEngineError is caught below. An exception of another type leaves the function
        // and makes the test fail.
        const std::vector<AnnotationModel> back =
            save_models_in_place(path, {styled("rect", QRectF(10, 10, 50, 50))});
        // The library may repair a file; the result must then be sound.
        QVERIFY2(repairable, "a file beyond repair was saved");
        QCOMPARE(back.size(), size_t(1));
        if (pdf_fixtures::have_tool("qpdf")) {
            QString output;
            QVERIFY2(pdf_fixtures::qpdf_check(path, &output), qPrintable(output));
        }
    } catch (const PdfEngineError& e) {
        // A refusal must come with a message for the user, and the file must be unchanged.
        QVERIFY(!e.message().isEmpty());
        QCOMPARE(file_bytes(path), before);
    }
    // Holds for both outcomes: neither a repair nor a refusal may leave a temporary file in the
    // folder.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"broken.pdf"}));
}

// An annotation listed twice in /Annots is one record, and a save leaves
// exactly the records written; saving the result again changes nothing.
void TestAnnotationModel::annotations_listed_twice()
{
    TempHome home;
    const QString path = home.file("twice.pdf");
    pdf_fixtures::write_annotations_listed_twice(path);
    // The file has two annotations, but at least one of them is listed twice. Two records are
    // expected, so repeated entries are left out when reading.
    std::vector<AnnotationModel> models = load_models_from_pdf(PdfDocument::open(path));
    QCOMPARE(models.size(), size_t(2));
    const auto kinds = [](const std::vector<Found>& found) {
        QStringList names;
        for (const Found& f : found) {
            // Type number and contents in one string, such as the number of Square followed by
            // "box". This tells the annotations apart without their object numbers, which a save
            // may change.
            names << QString::number(int(f.type)) + f.contents;
        }
        return names;
    };
    models = save_models_in_place(path, models);
    QCOMPARE(models.size(), size_t(2));
    const std::vector<Found> first = annotations_of(path);
    QCOMPARE(first.size(), size_t(2));
    QCOMPARE(kinds(first), QStringList({QString::number(int(PdfAnnotType::Square)) + "box",
                                        QString::number(int(PdfAnnotType::Circle)) + "ring"}));
    // Saves the records just returned, without any change. The page must keep the same two
    // annotations in the same order.
    const std::vector<AnnotationModel> again = save_models_in_place(path, models);
    QCOMPARE(again.size(), size_t(2));
    QCOMPARE(kinds(annotations_of(path)), kinds(first));
    if (pdf_fixtures::have_tool("qpdf")) {
        QString output;
        QVERIFY2(pdf_fixtures::qpdf_check(path, &output), qPrintable(output));
    }
}

// Values another program may have written: whatever they are, reading, saving
// and reading again works and writes a sound file with finite numbers.
void TestAnnotationModel::hostile_values_data()
{
    QTest::addColumn<QByteArray>("source");
    // A 1 followed by 49 zeros is 1e49, far above the largest float of about 3.4e38. Held in a
    // float it would turn into infinity.
    const QByteArray huge = "1" + QByteArray(49, '0');
    QTest::newRow("huge line width in subject")
        << QByteArray("<< /Type /Annot /Subtype /Square /Rect [10 10 90 50] /Subj (QuillFern|kind=rect|line_width=1e300) >>");
    QTest::newRow("huge highlight width in subject")
        << QByteArray("<< /Type /Annot /Subtype /Ink /Rect [10 10 90 50] /InkList [[10 10 90 50]] "
                      "/Subj (QuillFern|kind=highlight|highlight_width=1e300) >>");
    // 1e39 is just beyond the float range while it is an ordinary double. It catches a conversion
    // to float that is made without a limit.
    QTest::newRow("huge arrow width in subject")
        << QByteArray("<< /Type /Annot /Subtype /Line /Rect [10 10 90 50] /L [10 10 90 50] "
                      "/Subj (QuillFern|kind=arrow|line_width=1e39) >>");
    QTest::newRow("huge font")
        << QByteArray("<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 50] /Contents (x) /DA (/Helv 12 Tf 0 g) "
                      "/Subj (QuillFern|kind=text|font=1e300) >>");
    QTest::newRow("negative font")
        << QByteArray("<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 50] /Contents (x) /DA (/Helv 12 Tf 0 g) "
                      "/Subj (QuillFern|kind=stamp|font=-40) >>");
    // These words are read as numbers by common conversion functions, so a check for unreadable
    // text alone would let them through to the drawing code.
    QTest::newRow("nan and inf")
        << QByteArray("<< /Type /Annot /Subtype /Circle /Rect [10 10 90 50] "
                      "/Subj (QuillFern|kind=ellipse|line_width=nan|opacity=inf|highlight_width=-inf|font=nan) >>");
    QTest::newRow("huge numbers in the annotation")
        << QByteArray("<< /Type /Annot /Subtype /Ink /Rect [10 10 " + huge + " 50] /CA " + huge + " /InkList [[10 10 " + huge + " 50]] /BS << /W " + huge + " >> >>");
    QTest::newRow("huge line")
        << QByteArray("<< /Type /Annot /Subtype /Line /Rect [10 10 90 50] /L [-" + huge + " 10 " + huge + " 50] >>");
    QTest::newRow("date stamp with huge numbers")
        << QByteArray("<< /Type /Annot /Subtype /Circle /Rect [10 10 90 90] /Subj (QuillFern|kind=date_stamp|font=1e300) "
                      "/Contents ({\"line_width\": 1e300, \"font_size\": 1e300, \"date_text\": \"26.1.1\"}) >>");
    // The contents are valid JSON, but a function that calls itself once per level would run out
    // of stack at this depth.
    QTest::newRow("date stamp contents nested 100000 deep")
        << QByteArray("<< /Type /Annot /Subtype /Circle /Rect [10 10 90 90] /Subj (QuillFern|kind=date_stamp) "
                      "/Contents ({\"x\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}) >>");
}

// Each row goes through reading, a first save and a second save of the result. A value that got
// through once but harmed the file would show in the later steps.
void TestAnnotationModel::hostile_values()
{
    QFETCH(QByteArray, source);
    TempHome home;
    const QString path = home.file("foreign.pdf");
    make_pdf(path, 1, {source});
    std::vector<AnnotationModel> models;
    {
        PdfDocument doc = PdfDocument::open(path);
        models = load_models_from_pdf(doc);
    }
    QCOMPARE(models.size(), size_t(1));
    const std::vector<AnnotationModel> back = save_models_in_place(path, models);
    QCOMPARE(back.size(), size_t(1));
    // Works on what the first save returned, so numbers changed while writing are put to the test
    // again.
    const std::vector<AnnotationModel> again = save_models_in_place(path, back);
    QCOMPARE(again.size(), size_t(1));
    const AnnotationModel& m = again[0];
    QVERIFY(std::isfinite(m.rect.x()) && std::isfinite(m.rect.width()) && std::isfinite(m.rect.height()));
    if (m.line_width) {
        QVERIFY2(std::isfinite(*m.line_width), qPrintable(QString::number(*m.line_width)));
    }
    if (m.highlight_width) {
        QVERIFY2(std::isfinite(*m.highlight_width), qPrintable(QString::number(*m.highlight_width)));
    }
    const QByteArray bytes = file_bytes(path);
    // Looks for inf or nan standing alone between PDF separators, in any letter case. A name such
    // as /Info is no match, because the letter after "inf" is not a separator.
    const QRegularExpression bad_number(QStringLiteral("[\\s\\[/(](-?inf|-?nan)[\\s\\]/>]"), QRegularExpression::CaseInsensitiveOption);
    // Latin-1 turns each byte into one character, so the binary parts of the file can be searched
    // too without the conversion failing.
    QVERIFY2(!bad_number.match(QString::fromLatin1(bytes)).hasMatch(), "a number the PDF syntax has not");
    if (pdf_fixtures::have_tool("qpdf")) {
        QString output;
        QVERIFY2(pdf_fixtures::qpdf_check(path, &output), qPrintable(output));
    }
}

// The outer bands are one point larger than the middle one; a font size at
// the integer limit must not wrap around when that point is added.
void TestAnnotationModel::date_stamp_font_size_at_integer_limit()
{
    TempHome home;
    const QString path = home.file("stamp.pdf");
    // 2147483647 + 1 does not fit into an int and would commonly come out as a large negative
    // size. There is a top text and a date but no bottom text, so each of the two sizes belongs to
    // one annotation.
    make_pdf(path, 1,
             {"<< /Type /Annot /Subtype /Circle /Rect [10 10 90 90] /Subj (QuillFern|kind=date_stamp) "
              "/Contents ({\"font_size\": 2147483647, \"top_text\": \"A\", \"date_text\": \"B\"}) >>"});
    std::vector<AnnotationModel> models;
    {
        PdfDocument doc = PdfDocument::open(path);
        models = load_models_from_pdf(doc);
    }
    QCOMPARE(models.size(), size_t(1));
    save_models_in_place(path, models);
    PdfDocument doc = PdfDocument::open(path);
    double top = 0.0;
    double middle = 0.0;
    for (const PdfAnnotation& a : doc.page(0).annotations()) {
        // The conditional picks the variable to assign to: the text "A" is the top band, the other
        // FreeText is the date in the middle. The size is read from the annotation's default
        // appearance.
        if (a.type() == PdfAnnotType::FreeText) {
            (a.contents() == "A" ? top : middle) = a.default_appearance().size;
        }
    }
    // The top band must still be the larger one, which fails if its size wraps around. The lower
    // limit of 6 makes sure that the middle size is a usable one as well.
    QVERIFY2(top > middle && middle >= 6.0, qPrintable(QStringLiteral("%1 %2").arg(top).arg(middle)));
}

// Starts the tests without a GUI application object, so no display is needed; QImage and QColor
// work without one. The moc file is included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestAnnotationModel)
#include "test_annotation_model.moc"
