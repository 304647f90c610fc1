#include "core/annotation_model.h"

#include <QtTest>

using namespace annotation_model;

using StringMap = QMap<QString, QString>;
Q_DECLARE_METATYPE(StringMap)

class TestAnnotationModel : public QObject {
    Q_OBJECT
private slots:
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
};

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
    QCOMPARE(text.toDouble(), value);
}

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

    AnnotationModel empty;
    empty.kind = "arrow";
    QTest::newRow("empty record takes defaults; no fill colour")
        << "arrow" << "#0000ff" << 12 << true << empty
        << "QuillFern|kind=arrow|color=#0000ff|font=12|line_color=#0000ff|fill_enabled=0|"
           "line_width=2.0|line_style=solid|opacity=100|highlight_color=#0000ff|"
           "highlight_width=14.0|arrow_style=end";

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
    QCOMPARE(_metadata_subject(kind, color, font, with_model ? &model : nullptr), subject);
}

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

void TestAnnotationModel::subject_round_trip()
{
    AnnotationModel m = styled_rect();
    m.line_width = 0.1 + 0.2;
    m.fill_enabled = true;
    const StringMap fields = _parse_subject(_metadata_subject("rect", "#d32f2f", 12, &m));
    QCOMPARE(fields.value("line_width").toDouble(), *m.line_width);
    QCOMPARE(fields.value("fill_enabled"), QString("1"));
    QCOMPARE(fields.value("fill_color"), QString("#fff2cc"));
    QCOMPARE(fields.size(), 12);
}

void TestAnnotationModel::clamp_percent_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("default_value");
    QTest::addColumn<int>("result");
    QTest::newRow("whole text") << QVariant("57") << 100 << 57;
    QTest::newRow("truncated, not rounded") << QVariant("57.9") << 100 << 57;
    QTest::newRow("0.57 scaled truncates to 56") << QVariant(0.57 * 100) << 100 << 56;
    QTest::newRow("negative clamps to 0") << QVariant("-5") << 100 << 0;
    QTest::newRow("small negative truncates to 0") << QVariant(-0.5) << 100 << 0;
    QTest::newRow("above 100 clamps") << QVariant(150) << 100 << 100;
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

using FloatList = std::vector<float>;
Q_DECLARE_METATYPE(FloatList)

void TestAnnotationModel::line_styles_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("pen");
    QTest::addColumn<FloatList>("dash");
    QTest::newRow("solid") << "solid" << int(Qt::SolidLine) << FloatList{};
    QTest::newRow("dash") << "dash" << int(Qt::DashLine) << FloatList{5, 3};
    QTest::newRow("dot") << "dot" << int(Qt::DotLine) << FloatList{1, 3};
    QTest::newRow("dashdot") << "dashdot" << int(Qt::DashDotLine) << FloatList{5, 3, 1, 3};
    QTest::newRow("unknown") << "wavy" << int(Qt::SolidLine) << FloatList{};
    QTest::newRow("case matters") << "Dash" << int(Qt::SolidLine) << FloatList{};
}

void TestAnnotationModel::line_styles()
{
    QFETCH(QString, style);
    QFETCH(int, pen);
    QFETCH(FloatList, dash);
    QCOMPARE(int(_qt_pen_style(style)), pen);
    QVERIFY(_pdf_dash_pattern(style) == dash);
}

void TestAnnotationModel::colors_data()
{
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
    QCOMPARE(_qcolor_from_pdf({rgb[0], rgb[1], rgb[2]}).name(), normalized);
    // Too few components and a missing array give the fallback.
    QCOMPARE(_qcolor_from_pdf({0.5f, 0.5f}).name(), QString(DEFAULT_COLOR));
    QCOMPARE(_qcolor_from_pdf({}, "#123456").name(), QString("#123456"));
    // Extra components are ignored; out-of-range ones are held to the range.
    QCOMPARE(_qcolor_from_pdf({1.0f, 0.0f, 2.0f, 0.3f}).name(), QString("#ff00ff"));
}

QTEST_GUILESS_MAIN(TestAnnotationModel)
#include "test_annotation_model.moc"
