// The editor's record rules without the dialog: each kind's traits, what a
// drag, a click or a date stamp placement makes, and what a restyle changes.

#include "core/json_format.h"
#include "core/units.h"
#include "gui/annotation/annotation_records.h"

#include <QtTest>

using json_format::Json;

// Checks how annotation records are made and changed, by calling free functions directly with no
// window or dialog. Each test pairs a table of named rows with a body that Qt Test runs once per
// row, so a new case is usually just a new row. Records made from a drag, a click or a date stamp
// are compared with exact geometry and style. The tests that edit a record start from one filled
// with known old values. The style checks turn a record's fields into a map of text, which lets
// fields of different types be compared in one step.
Q_DECLARE_METATYPE(AnnotationKind)

namespace {

constexpr double SCALE = annotation_model::SCALE;

// Every style field of a record as text, by key.
QMap<QString, QString> style_fields(const AnnotationModel& m)
{
    // The fields are optionals of different types, so the branch is picked at compile time from
    // the type each one holds. An unset field becomes "(none)", which keeps it apart from a field
    // that is set to an empty string. Decaying the type first matters because dereferencing gives
    // a const reference, which would match neither QString nor Json.
    auto text = [](const auto& value) {
        if (!value) {
            return QStringLiteral("(none)");
        }
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QString>) {
            return *value;
        } else if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, Json>) {
            return QString::fromStdString(json_format::to_compact_text(*value));
        } else {
            // Numbers and bools go through QVariant, which fixes the spelling the tests expect:
            // true gives "true", 3.5 gives "3.5" and 22.0 gives "22" without a decimal part.
            return QVariant::fromValue(*value).toString();
        }
    };
    // The keys are listed by hand. A style field added to the model has to be added here too, or
    // the tests that compare whole maps will pass without looking at it.
    return {{"color", text(m.color)},
            {"font_size", text(m.font_size)},
            {"line_color", text(m.line_color)},
            {"fill_color", text(m.fill_color)},
            {"fill_enabled", text(m.fill_enabled)},
            {"line_width", text(m.line_width)},
            {"line_style", text(m.line_style)},
            {"opacity", text(m.opacity)},
            {"highlight_color", text(m.highlight_color)},
            {"highlight_width", text(m.highlight_width)},
            {"arrow_style", text(m.arrow_style)},
            {"date_stamp", text(m.date_stamp)}};
}

// A style whose every value differs from the defaults and from `old_record`.
AnnotationStyle new_style()
{
    AnnotationStyle style;
    // The text, line, fill and highlight colours all differ from one another, so the final "color"
    // of a record shows which of them was taken.
    style.text_color = QColor(QStringLiteral("#a00000"));
    style.font_size = 20;
    style.line_color = QColor(QStringLiteral("#00a000"));
    style.line_width = 3.5;
    style.line_style = QStringLiteral("dash");
    style.arrow_style = QStringLiteral("both");
    style.fill_enabled = true;
    style.fill_color = QColor(QStringLiteral("#0000a0"));
    style.opacity = 75;
    style.highlight_color = QColor(QStringLiteral("#a0a000"));
    style.highlight_width = 22.0;
    return style;
}

// A record as it might be before an edit, with every style field set. The values must stay
// different from those of `new_style`: a field that had the same value in both would look
// unchanged in `restyle` even when it was written.
AnnotationModel old_record(const QString& kind)
{
    AnnotationModel m;
    m.id = QStringLiteral("kept-id");
    m.page = 3;
    m.kind = kind;
    // The sides differ on purpose. Taking a date stamp has to turn this 60 by 40 rectangle into a
    // square while its corner stays at (10, 20).
    m.rect = QRectF(10, 20, 60, 40);
    m.text = QStringLiteral("kept text");
    m.color = QStringLiteral("#111111");
    m.font_size = 9;
    m.line_color = QStringLiteral("#222222");
    m.fill_color = QStringLiteral("#333333");
    m.fill_enabled = false;
    m.line_width = 1.0;
    m.line_style = QStringLiteral("dot");
    m.opacity = 50;
    m.highlight_color = QStringLiteral("#444444");
    m.highlight_width = 5.0;
    m.arrow_style = QStringLiteral("none");
    if (kind == QStringLiteral("date_stamp")) {
        // There is no "font_size" here, so a restyle has to add the key, while "color" is already
        // present and has to be replaced where it stands. The other kinds leave `date_stamp`
        // unset.
        m.date_stamp = Json::parse(R"({"name": "受付", "color": "#111111", "diameter_mm": 21.0, "owner": "総務"})");
    }
    return m;
}

// Every key of `style_fields` except "date_stamp", which holds a stamp's own data and changes only
// for that kind.
const QStringList ALL_STYLE_FIELDS = {"color",      "font_size",  "line_color",      "fill_color",
                                      "fill_enabled", "line_width", "line_style",      "opacity",
                                      "highlight_color", "highlight_width", "arrow_style"};
// The list above without the font size and the two highlight fields, which a shape keeps as they
// were.
const QStringList SHAPE_FIELDS = {"color",      "line_color", "fill_color", "fill_enabled",
                                  "line_width", "line_style", "opacity",    "arrow_style"};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in `_data` fills the table for
// the slot of the same name without the ending, so the two must be renamed together.
class TestAnnotationRecords : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    void drag_records_data();
    void drag_records();
    void drag_records_take_the_style_data();
    void drag_records_take_the_style();
    void click_records_data();
    void click_records();
    void date_stamp_records_data();
    void date_stamp_records();
    void taking_an_edited_date_stamp_data();
    void taking_an_edited_date_stamp();
    void restyle_data();
    void restyle();
};

void TestAnnotationRecords::kinds_data()
{
    QTest::addColumn<QString>("name");
    // The Q_DECLARE_METATYPE at the top lets the enum be stored in a table column.
    QTest::addColumn<AnnotationKind>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("has_contents");
    QTest::addColumn<bool>("shape");
    QTest::addColumn<bool>("click");
    QTest::addColumn<bool>("drag");
    QTest::newRow("text") << "text" << AnnotationKind::Text << "文字" << true << false << true << false;
    QTest::newRow("note") << "note" << AnnotationKind::Note << "付箋" << true << false << true << false;
    QTest::newRow("highlight") << "highlight" << AnnotationKind::Highlight << "蛍光" << false << false << false << true;
    QTest::newRow("rect") << "rect" << AnnotationKind::Rect << "四角" << false << true << false << true;
    QTest::newRow("ellipse") << "ellipse" << AnnotationKind::Ellipse << "丸" << false << true << false << true;
    QTest::newRow("arrow") << "arrow" << AnnotationKind::Arrow << "矢印" << false << true << false << true;
    QTest::newRow("freehand") << "freehand" << AnnotationKind::Freehand << "フリーハンド" << false << true << false
                              << true;
    QTest::newRow("stamp") << "stamp" << AnnotationKind::Stamp << "スタンプ" << true << false << true << false;
    QTest::newRow("date_stamp") << "date_stamp" << AnnotationKind::DateStamp << "日付印" << true << false << true
                                << false;
    // The last three rows are names that match no kind. Their label is the name itself, so unknown
    // text is passed through, and matching is case-sensitive: "Rect" is not "rect".
    QTest::newRow("the select tool") << "select" << AnnotationKind::Unknown << "select" << false << false << false
                                     << false;
    QTest::newRow("other case") << "Rect" << AnnotationKind::Unknown << "Rect" << false << false << false << false;
    QTest::newRow("empty") << "" << AnnotationKind::Unknown << "" << false << false << false << false;
}

void TestAnnotationRecords::kinds()
{
    QFETCH(QString, name);
    QFETCH(AnnotationKind, kind);
    QFETCH(QString, label);
    QFETCH(bool, has_contents);
    QFETCH(bool, shape);
    QFETCH(bool, click);
    QFETCH(bool, drag);
    QCOMPARE(annotation_kind(name), kind);
    // Several names lead to Unknown, so only a known kind can be turned back into the name it came
    // from.
    if (kind != AnnotationKind::Unknown) {
        QCOMPARE(annotation_kind_name(kind), name);
    }
    QCOMPARE(annotation_kind_label(name), label);
    QCOMPARE(annotation_kind_has_contents(name), has_contents);
    QCOMPARE(is_shape_kind(kind), shape);
    QCOMPARE(is_click_kind(kind), click);
    QCOMPARE(is_drag_kind(kind), drag);
}

void TestAnnotationRecords::drag_records_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QList<QPointF>>("free_points");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QList<QPointF>>("line_points"); // arrows
    QTest::addColumn<QList<QPointF>>("stroke");      // highlights and freehand lines

    const QList<QPointF> none;
    // Dragged up and to the left: the rectangle is normalised.
    QTest::newRow("rect") << "rect" << QPointF(110, 90) << QPointF(10, 40) << none << true << QRectF(10, 40, 100, 50)
                          << none << none;
    // The smallest drag that still makes a shape: 4 units on each side. The next two rows fall
    // just below it, at 3.9 wide and 3.9 high, and show that one short side is enough to make
    // nothing.
    QTest::newRow("ellipse") << "ellipse" << QPointF(10, 40) << QPointF(14, 44) << none << true
                             << QRectF(10, 40, 4, 4) << none << none;
    QTest::newRow("rect too narrow") << "rect" << QPointF(10, 40) << QPointF(13.9, 90) << none << false << QRectF()
                                     << none << none;
    QTest::newRow("ellipse too low") << "ellipse" << QPointF(10, 40) << QPointF(90, 43.9) << none << false << QRectF()
                                     << none << none;
    // 12 units around the line, then raised to the smallest item size.
    QTest::newRow("arrow") << "arrow" << QPointF(100, 100) << QPointF(40, 200) << none << true
                           << QRectF(28, 88, 84, 124) << QList<QPointF>{{72.0 / 84, 12.0 / 124}, {12.0 / 84, 112.0 / 124}}
                           << none;
    // Only 4 long and level, yet still made. The margin of 12 on each side gives a width of 4 + 24
    // = 28 and a height of 24, so both ends lie halfway down, at 12 / 24 = 0.5.
    QTest::newRow("flat arrow") << "arrow" << QPointF(100, 100) << QPointF(104, 100) << none << true
                                << QRectF(88, 88, 28, 24) << QList<QPointF>{{12.0 / 28, 0.5}, {16.0 / 28, 0.5}}
                                << none;
    // 2 across and 3 down is about 3.6 long, which is too short, although the two distances add up
    // to 5.
    QTest::newRow("arrow too short") << "arrow" << QPointF(100, 100) << QPointF(102, 103) << none << false << QRectF()
                                     << none << none;
    // Half the width (14 pt × SCALE) around the line, the height raised to the smallest item size.
    const double t = 14.0 * SCALE / 2;
    // The line keeps its distance `t` from the top edge when the height is raised to 24, so the
    // extra height is added below. The points are fractions of the final rectangle, which is why y
    // is t / 24 and not one half.
    QTest::newRow("highlight") << "highlight" << QPointF(50, 60) << QPointF(250, 60) << none << true
                               << QRectF(50 - t, 60 - t, 200 + 2 * t, 24) << none
                               << QList<QPointF>{{t / (200 + 2 * t), t / 24}, {(200 + t) / (200 + 2 * t), t / 24}};
    // A freehand record depends on the collected points, so start and end are left at zero. The
    // box runs from (20, 30) to (120, 130) with no margin, and (120, 80) becomes (100 / 100, 50 /
    // 100) = (1, 0.5).
    QTest::newRow("freehand") << "freehand" << QPointF() << QPointF()
                              << QList<QPointF>{{20, 30}, {120, 80}, {70, 130}} << true << QRectF(20, 30, 100, 100)
                              << none << QList<QPointF>{{0, 0}, {1, 0.5}, {0.5, 1}};
    // A straight stroke is raised to the smallest item size.
    QTest::newRow("flat freehand") << "freehand" << QPointF() << QPointF() << QList<QPointF>{{20, 30}, {68, 30}}
                                   << true << QRectF(20, 30, 48, 24) << none << QList<QPointF>{{0, 0}, {1, 0}};
    // A single point makes no line, so there is no record.
    QTest::newRow("freehand of one point") << "freehand" << QPointF() << QPointF() << QList<QPointF>{{20, 30}}
                                           << false << QRectF() << none << none;
    // The drag is long and has two points, so these rows are refused because of their kind and not
    // because of their size.
    for (const char* kind : {"text", "note", "stamp", "date_stamp", "select", ""}) {
        QTest::addRow("%s is not dragged", kind) << kind << QPointF(10, 10) << QPointF(200, 200)
                                                 << QList<QPointF>{{10, 10}, {200, 200}} << false << QRectF() << none
                                                 << none;
    }
}

void TestAnnotationRecords::drag_records()
{
    QFETCH(QString, kind);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QList<QPointF>, free_points);
    QFETCH(bool, made);
    QFETCH(QRectF, rect);
    QFETCH(QList<QPointF>, line_points);
    QFETCH(QList<QPointF>, stroke);

    const std::optional<AnnotationModel> record = record_for_drag(kind, start, end, free_points, AnnotationStyle(), 2);
    // A failed QCOMPARE leaves the function, so past this check and the early return below the
    // record can be dereferenced.
    QCOMPARE(record.has_value(), made);
    if (!made) {
        return;
    }
    QVERIFY(record->id.isEmpty());
    QCOMPARE(record->page, 2);
    QCOMPARE(record->kind, kind);
    QCOMPARE(record->rect, rect);
    // The text must be set and empty. An unset text would give "(none)" and fail.
    QCOMPARE(record->text.value_or("(none)"), QString());
    // An empty list in the table means that the field must be unset, not that it holds an empty
    // list. The same goes for the strokes below.
    QCOMPARE(record->line_points.has_value(), !line_points.isEmpty());
    if (!line_points.isEmpty()) {
        QCOMPARE(*record->line_points, line_points);
    }
    QCOMPARE(record->strokes.has_value(), !stroke.isEmpty());
    if (!stroke.isEmpty()) {
        // One drag makes exactly one stroke, so the expected value is a list that holds a single
        // list of points.
        QCOMPARE(*record->strokes, QList<QList<QPointF>>{stroke});
    }
}

// The three shapes and the freehand line are drawn in the line colour, the highlight in the
// highlight colour. No drag kind takes the text colour #a00000.
void TestAnnotationRecords::drag_records_take_the_style_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("color"); // the colour the kind is drawn in
    QTest::newRow("rect") << "rect" << "#00a000";
    QTest::newRow("ellipse") << "ellipse" << "#00a000";
    QTest::newRow("arrow") << "arrow" << "#00a000";
    QTest::newRow("freehand") << "freehand" << "#00a000";
    QTest::newRow("highlight") << "highlight" << "#a0a000";
}

void TestAnnotationRecords::drag_records_take_the_style()
{
    QFETCH(QString, kind);
    QFETCH(QString, color);
    // The same diagonal is given both as start and end and as free points, so one call suits every
    // kind in the table.
    const std::optional<AnnotationModel> record =
        record_for_drag(kind, QPointF(0, 0), QPointF(80, 80), {{0, 0}, {80, 80}}, new_style(), 0);
    QVERIFY(record);
    const QMap<QString, QString> fields = style_fields(*record);
    // The whole style is copied whatever the kind, so even a rectangle carries a font size and
    // highlight values. Only "color" depends on the kind.
    const QMap<QString, QString> expected = {
        {"color", color},           {"font_size", "20"},          {"line_color", "#00a000"},
        {"fill_color", "#0000a0"},  {"fill_enabled", "true"},     {"line_width", "3.5"},
        {"line_style", "dash"},     {"opacity", "75"},            {"highlight_color", "#a0a000"},
        {"highlight_width", "22"},  {"arrow_style", "both"},      {"date_stamp", "(none)"}};
    QCOMPARE(fields, expected);
}

void TestAnnotationRecords::click_records_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QSizeF>("size"); // empty: not placed by a click with a text
    QTest::addColumn<QString>("text"); // empty: no record
    // Space around the text is removed, the ideographic space U+3000 included, while the line
    // break inside it is kept.
    QTest::newRow("text") << "text" << "  二行の\n文字\u3000" << QSizeF(220, 80) << "二行の\n文字";
    QTest::newRow("note") << "note" << "付箋" << QSizeF(180, 110) << "付箋";
    QTest::newRow("stamp") << "stamp" << "承認" << QSizeF(150, 60) << "承認";
    // Text that is blank after trimming makes no record, yet the kind still has a click size. Size
    // and record are therefore checked separately.
    QTest::newRow("blank text") << "text" << " \u3000\n" << QSizeF(220, 80) << "";
    QTest::newRow("empty note") << "note" << "" << QSizeF(180, 110) << "";
    // A date stamp is placed with its own record; a drag kind is never clicked.
    QTest::newRow("date_stamp") << "date_stamp" << "x" << QSizeF() << "";
    QTest::newRow("rect") << "rect" << "x" << QSizeF() << "";
    QTest::newRow("highlight") << "highlight" << "x" << QSizeF() << "";
    QTest::newRow("unknown") << "circle" << "x" << QSizeF() << "";
}

void TestAnnotationRecords::click_records()
{
    QFETCH(QString, kind);
    QFETCH(QString, entered);
    QFETCH(QSizeF, size);
    QFETCH(QString, text);
    // A kind without a click size returns no value, which is turned into a default QSizeF to match
    // the table.
    QCOMPARE(click_size(kind).value_or(QSizeF()), size);
    const std::optional<AnnotationModel> record = record_for_click(kind, QPointF(30, 40), entered, new_style(), 1);
    // Whether a record is expected follows from the text column: an empty text there means none.
    QCOMPARE(record.has_value(), !text.isEmpty());
    if (!record) {
        return;
    }
    QVERIFY(record->id.isEmpty());
    QCOMPARE(record->page, 1);
    QCOMPARE(record->kind, kind);
    // The clicked point becomes the top left corner, not the centre.
    QCOMPARE(record->rect, QRectF(QPointF(30, 40), size));
    QCOMPARE(record->text.value_or("(none)"), text);
    QCOMPARE(style_fields(*record)["color"], QStringLiteral("#a00000"));
    QCOMPARE(style_fields(*record)["font_size"], QStringLiteral("20"));
}

void TestAnnotationRecords::date_stamp_records_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<double>("side");
    QTest::addColumn<QString>("color");
    QTest::addColumn<int>("font_size");
    QTest::addColumn<double>("line_width");
    // The side of the square is the diameter in millimetres times MM_TO_PT times SCALE.
    QTest::newRow("complete") << R"({"name": "受付", "color": "#0055aa", "diameter_mm": 30.0, "font_size": 14, "line_width": 2.0})"
                              << 30.0 * MM_TO_PT * SCALE << "#0055aa" << 14 << 2.0;
    // With no keys given, the diameter is 21 mm, the colour #d32f2f, the font size 10 and the line
    // width 1.3. An empty colour, as in the next row, counts as absent.
    QTest::newRow("defaults") << "{}" << 21.0 * MM_TO_PT * SCALE << "#d32f2f" << 10 << 1.3;
    QTest::newRow("empty colour") << R"({"color": ""})" << 21.0 * MM_TO_PT * SCALE << "#d32f2f" << 10 << 1.3;
}

void TestAnnotationRecords::date_stamp_records()
{
    QFETCH(QString, stamp);
    QFETCH(double, side);
    QFETCH(QString, color);
    QFETCH(int, font_size);
    QFETCH(double, line_width);
    const Json instance = Json::parse(stamp.toStdString());
    QCOMPARE(date_stamp_side(instance), side);
    const AnnotationModel record = record_for_date_stamp(instance, QPointF(15, 25), 4);
    QVERIFY(record.id.isEmpty());
    QCOMPARE(record.page, 4);
    QCOMPARE(record.kind, QStringLiteral("date_stamp"));
    QCOMPARE(record.rect, QRectF(15, 25, side, side));
    QCOMPARE(record.text.value_or("(none)"), QString());
    // The stamp's colour is used for both "color" and "line_color". Its JSON is stored as it was
    // given: for "{}" the defaults go into the record's fields but are not written back into the
    // stamp.
    const QMap<QString, QString> expected = {
        {"color", color},           {"font_size", QString::number(font_size)}, {"line_color", color},
        {"fill_color", ""},         {"fill_enabled", "false"},  {"line_width", QString::number(line_width)},
        {"line_style", "solid"},    {"opacity", "100"},         {"highlight_color", "#fff200"},
        {"highlight_width", "14"},  {"arrow_style", "end"},
        {"date_stamp", QString::fromStdString(json_format::to_compact_text(instance))}};
    QCOMPARE(style_fields(record), expected);
}

void TestAnnotationRecords::taking_an_edited_date_stamp_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("color");
    QTest::addColumn<int>("font_size");
    QTest::addColumn<double>("side");
    QTest::newRow("all given") << R"({"color": "#00aa00", "font_size": 16, "diameter_mm": 40.0})" << "#00aa00" << 16
                               << 40.0 * MM_TO_PT * SCALE;
    // An absent colour or size keeps the record's; an absent diameter is the default one.
    QTest::newRow("none given") << "{}" << "#111111" << 9 << 21.0 * MM_TO_PT * SCALE;
    QTest::newRow("empty colour") << R"({"color": "", "font_size": 8})" << "#111111" << 8 << 21.0 * MM_TO_PT * SCALE;
}

// Unlike a new placement, this starts from an existing record, which supplies the colour and font
// size that the edited stamp leaves out.
void TestAnnotationRecords::taking_an_edited_date_stamp()
{
    QFETCH(QString, stamp);
    QFETCH(QString, color);
    QFETCH(int, font_size);
    QFETCH(double, side);
    AnnotationModel record = old_record(QStringLiteral("date_stamp"));
    const Json edited = Json::parse(stamp.toStdString());
    take_date_stamp(record, edited);
    const QMap<QString, QString> fields = style_fields(record);
    // The edited stamp replaces the old one whole. With "{}" the earlier name and owner are gone,
    // not merged in.
    QCOMPARE(fields["date_stamp"], QString::fromStdString(json_format::to_compact_text(edited)));
    QCOMPARE(fields["color"], color);
    QCOMPARE(fields["font_size"], QString::number(font_size));
    // The corner stays where it was and the 60 by 40 rectangle becomes a square of the new
    // diameter.
    QCOMPARE(record.rect, QRectF(10, 20, side, side));
    // The line colour is left alone here, although a newly placed stamp sets it to the stamp's
    // colour.
    QCOMPARE(fields["line_color"], QStringLiteral("#222222"));
}

void TestAnnotationRecords::restyle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("color");
    QTest::newRow("text") << "text" << ALL_STYLE_FIELDS << "#a00000";
    QTest::newRow("note") << "note" << ALL_STYLE_FIELDS << "#a00000";
    QTest::newRow("stamp") << "stamp" << ALL_STYLE_FIELDS << "#a00000";
    // A kind that is not known is restyled like a text: every style field changes and "color" is
    // the text colour.
    QTest::newRow("unknown kind") << "circle" << ALL_STYLE_FIELDS << "#a00000";
    QTest::newRow("rect") << "rect" << SHAPE_FIELDS << "#00a000";
    QTest::newRow("ellipse") << "ellipse" << SHAPE_FIELDS << "#00a000";
    QTest::newRow("arrow") << "arrow" << SHAPE_FIELDS << "#00a000";
    QTest::newRow("freehand") << "freehand" << SHAPE_FIELDS << "#00a000";
    // A highlight takes its colour, width and opacity but keeps the line, fill and font fields.
    QTest::newRow("highlight") << "highlight"
                               << QStringList{"color", "opacity", "highlight_color", "highlight_width"} << "#a0a000";
    // For a date stamp "color" comes from the text colour. "date_stamp" is listed because the new
    // colour and size are written into its JSON as well.
    QTest::newRow("date_stamp") << "date_stamp" << QStringList{"color", "font_size", "date_stamp"} << "#a00000";
}

void TestAnnotationRecords::restyle()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, changed);
    QFETCH(QString, color);
    const AnnotationModel before = old_record(kind);
    // The copy leaves `before` untouched for the comparison. The call below needs its leading
    // `::`, since inside this class the plain name means the test slot, which takes no arguments.
    AnnotationModel after = before;
    ::restyle(after, new_style());

    const QMap<QString, QString> old_fields = style_fields(before);
    const QMap<QString, QString> new_fields = style_fields(after);
    QStringList differing;
    // Both maps come from `style_fields` and so have the same keys, which means that walking the
    // old one misses nothing.
    for (auto it = old_fields.cbegin(); it != old_fields.cend(); ++it) {
        if (new_fields.value(it.key()) != it.value()) {
            differing << it.key();
        }
    }
    differing.sort();
    // The table lists the fields in reading order, so they are sorted to match. Comparing the full
    // lists catches a field that should have changed and did not, as well as one that changed and
    // should not have.
    changed.sort();
    QCOMPARE(differing, changed);
    QCOMPARE(new_fields["color"], color);
    // Place, size and contents are not style.
    QCOMPARE(after.id, before.id);
    QCOMPARE(after.page, before.page);
    QCOMPARE(after.rect, before.rect);
    QCOMPARE(after.text.value_or("(none)"), before.text.value_or("(none)"));
    if (kind == QStringLiteral("date_stamp")) {
        // The stamp takes the colour and size; its other keys keep their order.
        QCOMPARE(QString::fromStdString(json_format::to_compact_text(*after.date_stamp)),
                 QStringLiteral(R"({"name":"受付","color":"#a00000","diameter_mm":21.0,"owner":"総務","font_size":20})"));
    }
}

// Supplies `main` and runs the slots. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestAnnotationRecords)
#include "test_annotation_records.moc"
