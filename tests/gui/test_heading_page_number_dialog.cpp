/*
 * Drives the headings and page numbers dialog through its own widgets and checks what it shows,
 * what it refuses and what it leaves in the PDF. A typical test writes a small PDF, opens the
 * dialog on it, changes the widgets of the top, bottom or page section, saves, and then reads the
 * file back. Message boxes and the colour dialog are answered by recorders, which must exist
 * before the step that would show them. The tests share one temporary folder, so each uses file
 * names of its own. Tests that need an outside PDF tool skip themselves when it is missing.
 */
#include "gui/viewer/heading_page_number_dialog.h"

#include "closing_fixture.h"

#include "core/json_format.h"
#include "gui/viewer/pdf_viewer.h"
#include "gui/widgets/ribbon_ui.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace pdf_fixtures;
using Json = nlohmann::ordered_json;

namespace {

// The summary while no section is ticked. It is expected on a fresh PDF, on an unreadable one and
// after everything has been removed.
const QString NONE_SUMMARY = "<b>上見出し</b>：なし<br><br><b>下見出し</b>：なし<br><br>"
                             "<b>ページ番号（対象開始ページの例）</b>：なし";

// Gives an empty array if the file cannot be opened. Tests compare the bytes before and after a
// refused or failed save to show that nothing was written.
QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Generated annotations per page, as qpdf reads them.
QList<int> generated_per_page(const QString& path)
{
    // The result has one count per page. If the subjects cannot be read it is a single -1, which
    // matches no expected list, so a failed read cannot pass for pages without annotations.
    QList<int> counts;
    const std::optional<QList<QStringList>> pages = annotation_subjects(path);
    if (!pages) {
        return {-1};
    }
    for (const QStringList& subjects : *pages) {
        counts << int(std::count_if(subjects.begin(), subjects.end(),
                                    [](const QString& s) { return s.startsWith("QuillFernHPN|"); }));
    }
    return counts;
}

// Counts the pixels with a lightness below 128. QRect's bottom() and right() are the last row and
// column inside the area, hence <= in both loops; with < one of each would be lost.
int dark_pixels(const QImage& image, const QRect& area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            dark += image.pixelColor(x, y).lightness() < 128 ? 1 : 0;
        }
    }
    return dark;
}

// The eight shared settings a section enables and disables together.
QList<QWidget*> shared_widgets(BaseSectionWidget* section)
{
    return {section->alignment_combo, section->target_combo, section->range_start, section->range_end,
            section->font_size,       section->color_button, section->side_margin, section->vertical_margin};
}

} // namespace

class TestHeadingPageNumberDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row; if the folder could not be created, the test itself
    // is not run. The folder belongs to the test object, so files written by earlier tests are
    // still there.
    void init() { QVERIFY(m_dir.isValid()); }

    void opens_unticked_without_settings();
    void enabling_follows_check_box_and_target();
    void summary_describes_each_section();
    void set_values_holds_stored_values_to_the_widgets_data();
    void set_values_holds_stored_values_to_the_widgets();
    void color_button_picks_and_shows_colour_data();
    void color_button_picks_and_shows_colour();
    void validation_refuses_and_shows_the_section_data();
    void validation_refuses_and_shows_the_section();
    void empty_format_saves_as_number_sign();
    void saving_twice_leaves_one_set_and_reports_each_time();
    void stored_settings_are_shown_again();
    void remove_all_restores_defaults();
    void unreadable_pdf_keeps_defaults_and_writes_nothing();
    void runs_from_the_viewer_and_reports_saves();
    void closing_asks_only_with_unsaved_changes_data();
    void closing_asks_only_with_unsaved_changes();

private:
    // Writes a PDF of the given number of pages, labelled "H", into the shared folder and returns
    // its path. Data-driven tests call it again for every row.
    QString pdf(const QString& name, int pages) const
    {
        return write_labelled_pdf(m_dir.filePath(name), "H", pages);
    }
    QTemporaryDir m_dir;
};

void TestHeadingPageNumberDialog::opens_unticked_without_settings()
{
    HeadingPageNumberDialog dialog(pdf("report.pdf", 7));
    QCOMPARE(dialog.windowTitle(), QString("見出し・ページ番号 - report.pdf"));
    QCOMPARE(dialog.page_count(), 7);
    QCOMPARE(dialog.tabs->count(), 3);
    QCOMPARE(dialog.tabs->tabText(0), QString("上見出し"));
    QCOMPARE(dialog.tabs->tabText(1), QString("下見出し"));
    QCOMPARE(dialog.tabs->tabText(2), QString("ページ番号"));
    for (BaseSectionWidget* section : std::initializer_list<BaseSectionWidget*>{dialog.top_section, dialog.bottom_section,
                                                                              dialog.page_section}) {
        // All three sections begin unticked with their shared settings disabled, yet these already
        // hold usable defaults. The range covers the whole document, so its end and its upper
        // limit are both 7 here.
        QVERIFY(!section->enabled_check->isChecked());
        for (QWidget* widget : shared_widgets(section)) {
            QVERIFY(!widget->isEnabled());
        }
        QCOMPARE(section->range_start->value(), 1);
        QCOMPARE(section->range_end->value(), 7);
        QCOMPARE(section->range_end->maximum(), 7);
        QCOMPARE(section->alignment_combo->currentText(), QString("中央揃え"));
        QCOMPARE(section->target_combo->currentText(), QString("すべてのページ"));
        QCOMPARE(section->color_button->color_name(), QString("#222222"));
    }
    // The texts and page-number fields stay editable.
    QVERIFY(dialog.top_section->text_edit->isEnabled());
    QCOMPARE(dialog.top_section->text_edit->placeholderText(), QString("上見出しに表示する文字列"));
    QCOMPARE(dialog.bottom_section->text_edit->placeholderText(), QString("下見出しに表示する文字列"));
    // An empty format is never the starting point: the field begins with a single #, which stands
    // for the plain number.
    QVERIFY(dialog.page_section->format_edit->isEnabled());
    QCOMPARE(dialog.page_section->format_edit->text(), QString("#"));
    QCOMPARE(dialog.page_section->position_combo->currentText(), QString("ページ下部"));
    QCOMPARE(dialog.page_section->start_number->value(), 1);
    QCOMPARE(dialog.summary_label->text(), NONE_SUMMARY);
    QVERIFY(dialog.save_button->isDefault());
}

void TestHeadingPageNumberDialog::enabling_follows_check_box_and_target()
{
    HeadingPageNumberDialog dialog(pdf("enable.pdf", 3));
    BaseSectionWidget* section = dialog.bottom_section;
    // Counts every changed() from here on. The two totals below depend on each step giving exactly
    // one signal.
    QSignalSpy changed(section, &BaseSectionWidget::changed);
    section->enabled_check->setChecked(true);
    QVERIFY(section->alignment_combo->isEnabled());
    QVERIFY(section->color_button->isEnabled());
    // Ticking the section is not enough for the range fields: they also need the target that names
    // a range.
    QVERIFY(!section->range_start->isEnabled());
    QVERIFY(!section->range_end->isEnabled());
    section->target_combo->setCurrentIndex(3); // ページ範囲を指定
    QVERIFY(section->range_start->isEnabled());
    QVERIFY(section->range_end->isEnabled());
    section->enabled_check->setChecked(false);
    // The target still names a range, but unticking the section overrides that and disables the
    // range fields as well.
    for (QWidget* widget : shared_widgets(section)) {
        QVERIFY(!widget->isEnabled());
    }
    // Three signals for tick, target and untick. Enabling and disabling the other widgets along
    // the way adds none.
    QCOMPARE(changed.count(), 3);
    // Setting values from code works although the widgets are disabled. Each new value has to
    // differ from the current one, because a spin box signals only a real change: 2 against 1, 12
    // against 10, 10.0 against 15.0.
    section->range_start->setValue(2);
    section->font_size->setValue(12);
    section->side_margin->setValue(10.0);
    dialog.bottom_section->text_edit->setText("x");
    QCOMPARE(changed.count(), 7);
}

void TestHeadingPageNumberDialog::summary_describes_each_section()
{
    HeadingPageNumberDialog dialog(pdf("summary.pdf", 12));
    dialog.page_section->enabled_check->setChecked(true);
    // {pages} becomes the page count, 12, and # the number of the first target page, 1, which
    // gives "ページ1 / 12".
    dialog.page_section->format_edit->setText("ページ# / {pages}");
    QCOMPARE(dialog.summary_label->text(),
             QString("<b>上見出し</b>：なし<br><br><b>下見出し</b>：なし<br><br>"
                     "<b>ページ番号（対象開始ページの例）</b>：ページ1 / 12<br>\u3000"
                     "位置揃え：中央揃え ／ 対象：すべてのページ ／ 文字：10pt #222222"));

    // Ticked without any text, so the summary must show the blank marker and not "なし", which is
    // kept for unticked sections.
    dialog.top_section->enabled_check->setChecked(true);
    dialog.top_section->alignment_combo->setCurrentIndex(3);
    dialog.top_section->target_combo->setCurrentIndex(2);
    dialog.top_section->font_size->setValue(14);
    dialog.page_section->start_number->setValue(7);
    // The run of # sets the least number of digits: with the start number 7, "##" gives 07.
    dialog.page_section->format_edit->setText("##");
    QCOMPARE(dialog.summary_label->text(),
             QString("<b>上見出し</b>：（空欄）<br>\u3000位置揃え：奇数ページ左／偶数ページ右 ／ 対象：偶数ページ ／ 文字：14pt #222222"
                     "<br><br><b>下見出し</b>：なし<br><br>"
                     "<b>ページ番号（対象開始ページの例）</b>：07<br>\u3000"
                     "位置揃え：中央揃え ／ 対象：すべてのページ ／ 文字：10pt #222222"));
    dialog.top_section->text_edit->setText("<i>第1章</i>");
    QVERIFY(dialog.summary_label->text().startsWith("<b>上見出し</b>：<i>第1章</i><br>"));
}

void TestHeadingPageNumberDialog::set_values_holds_stored_values_to_the_widgets_data()
{
    QTest::addColumn<QString>("stored");   // the page section's record
    QTest::addColumn<QString>("expected"); // the page section's values() afterwards

    // The range end of 5 comes from the section, which the test builds for five pages, and not
    // from a fixed default.
    QTest::newRow("empty record takes the defaults")
        << "{}"
        << R"({"enabled":false,"alignment":"center","target":"all","range_start":1,"range_end":5,"font_size":10,)"
           R"("color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,"format":"#","position":"bottom","start_number":1})";
    // Out-of-range numbers move to the nearest limit: start page 0 to 1, end page 99 to 5, size
    // 200 to 48, side margin 120.25 to 80.0 and start number -20000 to -9999. The vertical margin
    // 2.26 is in range but is rounded to one decimal, 2.3, and the colour comes back in lower
    // case.
    QTest::newRow("values outside the widgets' ranges are held")
        << R"({"enabled":true,"alignment":"right","target":"range","range_start":0,"range_end":99,"font_size":200,)"
           R"("color":"#3366CC","side_margin_mm":120.25,"vertical_margin_mm":2.26,"format":"p.##","position":"top","start_number":-20000})"
        << R"({"enabled":true,"alignment":"right","target":"range","range_start":1,"range_end":5,"font_size":48,)"
           R"("color":"#3366cc","side_margin_mm":80.0,"vertical_margin_mm":2.3,"format":"p.##","position":"top","start_number":-9999})";
    // An unknown choice does not fall back to the default of a missing one: "justify" gives left,
    // not center, and "middle" gives top, not bottom. The string "3" is read as a number and 2.9
    // is cut to 2. The reversed range 3 to 2 is kept as it is; refusing it is left to the check on
    // saving.
    QTest::newRow("unknown choices take the first entry, a bad colour the default")
        << R"({"alignment":"justify","target":"every","color":"blue-ish","position":"middle","range_start":"3","range_end":2.9})"
        << R"({"enabled":false,"alignment":"left","target":"all","range_start":3,"range_end":2,"font_size":10,)"
           R"("color":"#222222","side_margin_mm":15.0,"vertical_margin_mm":8.0,"format":"#","position":"top","start_number":1})";
}

void TestHeadingPageNumberDialog::set_values_holds_stored_values_to_the_widgets()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    PageNumberSectionWidget section(5);
    section.set_values(json_format::parse(stored.toStdString()));
    // Comparing the compact text also fixes the order of the keys and how numbers are written,
    // such as 10 for the size but 15.0 for the margin.
    QCOMPARE(QString::fromStdString(json_format::to_compact_text(section.values())), expected);
}

void TestHeadingPageNumberDialog::color_button_picks_and_shows_colour_data()
{
    QTest::addColumn<QVariant>("answer"); // what the colour dialog returns; invalid: cancelled
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text_color");
    QTest::addColumn<int>("emitted");

    // An invalid answer stands for a cancelled dialog: the colour stays and no signal is sent.
    QTest::newRow("cancelled") << QVariant() << "#222222" << "#ffffff" << 0;
    QTest::newRow("dark blue") << QVariant(QColor("#1030A0")) << "#1030a0" << "#ffffff" << 1;
    // This row and the next sit on either side of the limit: a background of lightness 127 still
    // gets white text, and 128 gets the dark #111111.
    QTest::newRow("lightness 127") << QVariant(QColor(127, 127, 127)) << "#7f7f7f" << "#ffffff" << 1;
    QTest::newRow("lightness 128") << QVariant(QColor(128, 128, 128)) << "#808080" << "#111111" << 1;
}

void TestHeadingPageNumberDialog::color_button_picks_and_shows_colour()
{
    QFETCH(QVariant, answer);
    QFETCH(QString, name);
    QFETCH(QString, text_color);
    QFETCH(int, emitted);

    RecordingDialogs dialogs;
    // The answer must be queued before the click, since the click asks for the colour at once.
    dialogs.answers << answer;
    headings::ColorButton button;
    QSignalSpy changed(&button, &headings::ColorButton::color_changed);
    button.click();
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].title, QString("文字色を選択"));
    // The dialog must open on the button's current colour, here still the default.
    QCOMPARE(dialogs.asked[0].value, QString("#222222"));
    QCOMPARE(button.color_name(), name);
    QCOMPARE(button.text(), name);
    QCOMPARE(button.styleSheet(), QStringLiteral("QPushButton {background: %1;color: %2;padding: 5px 12px;"
                                                 "border: 1px solid #777;border-radius: 4px;}")
                                      .arg(name, text_color));
    QCOMPARE(changed.count(), emitted);
    // A name that is no colour is ignored: the button keeps the colour it had and sends no further
    // signal.
    button.set_color("not a colour");
    QCOMPARE(button.color_name(), name);
    QCOMPARE(changed.count(), emitted);
}

void TestHeadingPageNumberDialog::validation_refuses_and_shows_the_section_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tab");

    QTest::newRow("top heading of spaces") << "top-spaces" << "入力不足" << "上見出しの文字列を入力してください。" << 0;
    QTest::newRow("empty bottom heading") << "bottom-empty" << "入力不足" << "下見出しの文字列を入力してください。" << 1;
    QTest::newRow("format without #") << "format-Page" << "ページ番号の書式"
                                      << "ページ番号の書式には半角の # を1つ以上入力してください。" << 2;
    // This ＃ is a different character from the ASCII #, so the format has no place for the number
    // and is refused.
    QTest::newRow("full-width ＃ does not count") << "format-fullwidth" << "ページ番号の書式"
                                                  << "ページ番号の書式には半角の # を1つ以上入力してください。" << 2;
    // The range is checked even though its section is never ticked. A tab of -1 means that the
    // dialog must stay on the tab it was on.
    QTest::newRow("reversed range of a disabled section") << "range-disabled" << "ページ範囲"
                                                          << "開始ページは終了ページ以下にしてください。" << -1;
    // Two mistakes at once, but only the heading is reported, which fixes the order of the checks.
    QTest::newRow("headings are checked before the range") << "top-spaces+range" << "入力不足"
                                                           << "上見出しの文字列を入力してください。" << 0;
}

void TestHeadingPageNumberDialog::validation_refuses_and_shows_the_section()
{
    QFETCH(QString, setup);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, tab);

    const QString file = pdf("validate.pdf", 6);
    const QByteArray before = bytes_of(file);
    RecordingMessageBoxes boxes;
    // Should a check let bad input through, the save question would be answered Yes and the file
    // written, which the box count and the byte comparison would then reveal.
    boxes.default_answer = QMessageBox::Yes;
    HeadingPageNumberDialog dialog(file);
    QSignalSpy saved(&dialog, &HeadingPageNumberDialog::saved);
    // Chosen so that a row expecting a certain tab never starts on it: the bottom row expects 1
    // and starts on 2, the top rows expect 0 and the format rows 2, and both start on 1.
    const int start_tab = setup.startsWith("bottom") ? 2 : 1;
    dialog.tabs->setCurrentIndex(start_tab);
    if (setup.startsWith("top-spaces")) {
        dialog.top_section->enabled_check->setChecked(true);
        dialog.top_section->text_edit->setText("   ");
    }
    if (setup == "bottom-empty") {
        dialog.bottom_section->enabled_check->setChecked(true);
    }
    if (setup.startsWith("format-")) {
        dialog.page_section->enabled_check->setChecked(true);
        dialog.page_section->format_edit->setText(setup == "format-Page" ? "Page" : "ページ＃");
    }
    // The first test matches "top-spaces+range" and the second "range-disabled". Pages 5 and 3
    // both fit the six-page file, so the only mistake is their order.
    if (setup.endsWith("range") || setup == "range-disabled") {
        dialog.bottom_section->target_combo->setCurrentIndex(3);
        dialog.bottom_section->range_start->setValue(5);
        dialog.bottom_section->range_end->setValue(3);
    }
    dialog.save_button->click();

    // Exactly one box: the warning comes instead of the save question, not after it.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.shown[0].title, title);
    QCOMPARE(boxes.shown[0].text, text);
    QCOMPARE(dialog.tabs->currentIndex(), tab < 0 ? start_tab : tab);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(bytes_of(file), before);
}

void TestHeadingPageNumberDialog::empty_format_saves_as_number_sign()
{
    // The numbers are checked by extracting the page text, which needs this tool.
    if (!have_tool("pdftotext")) {
        QSKIP("pdftotext is missing");
    }
    const QString file = pdf("format.pdf", 3);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    HeadingPageNumberDialog dialog(file);
    dialog.page_section->enabled_check->setChecked(true);
    dialog.page_section->format_edit->clear();
    // Numbering starts at 4, so the three pages carry 4, 5 and 6 and the numbers cannot be
    // mistaken for those in the page labels.
    dialog.page_section->start_number->setValue(4);
    dialog.save_button->click();

    // The question comes first and the report second; Yes to the question is what lets the save
    // happen.
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown[0].title, QString("元PDFへ保存・更新"));
    QCOMPARE(boxes.shown[0].text, QString("現在の設定で見出しとページ番号を作り直し、元PDFへ上書き保存します。\n"
                                          "既存のQuillFern見出し・ページ番号は置き換えられます。\n\n実行しますか？"));
    // No is the default button, so pressing Enter by habit does not overwrite the user's PDF.
    QCOMPARE(boxes.shown[0].default_button, QMessageBox::No);
    QCOMPARE(boxes.shown[1].title, QString("保存完了"));
    QCOMPARE(boxes.shown[1].text, QString("見出しとページ番号を元PDFへ保存・更新しました。"));
    // The cleared field is stored as "#" and not as an empty string, and it is not refused like a
    // format that has text but no #.
    QCOMPARE(QString::fromStdString(dialog.settings()["page"]["format"].get<std::string>()), QString("#"));
    QCOMPARE(page_texts(file).value(), (QStringList{"H page 1 4", "H page 2 5", "H page 3 6"}));
}

void TestHeadingPageNumberDialog::saving_twice_leaves_one_set_and_reports_each_time()
{
    if (!have_tool("qpdf") || !have_tool("pdftoppm")) {
        QSKIP("qpdf or pdftoppm is missing");
    }
    const QString file = m_dir.filePath("twice.pdf");
    // Pages without labels, so that any dark pixel found in the heading's area after saving comes
    // from the heading.
    DocSpec blank_pages;
    blank_pages.pages.resize(4);
    write_pdf(file, blank_pages);
    // Rendered before the dialog saves, because the save overwrites this same file.
    const QImage blank = poppler_render(file, 0);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    HeadingPageNumberDialog dialog(file);
    QSignalSpy saved(&dialog, &HeadingPageNumberDialog::saved);
    dialog.top_section->enabled_check->setChecked(true);
    dialog.top_section->text_edit->setText("第1章 見出しの確認");
    dialog.page_section->enabled_check->setChecked(true);
    dialog.page_section->target_combo->setCurrentIndex(1); // odd pages
    dialog.save_button->click();
    // The second save must replace the annotations of the first and still report itself through
    // saved().
    dialog.save_button->click();

    QCOMPARE(saved.count(), 2);
    QCOMPARE(saved.at(1).at(0).toString(), file);
    QVERIFY(qpdf_check(file));
    // Pages 1 and 3 carry heading and number, pages 2 and 4 the heading alone. If the second save
    // had added a set, the counts would be 4, 2, 4, 2.
    QCOMPARE(generated_per_page(file), (QList<int>{2, 1, 2, 1}));
    // The Japanese heading shows in poppler's rendering, in the top box.
    const QImage stamped = poppler_render(file, 0);
    // A failed rendering gives a null image, which has no pixels to count.
    QVERIFY(!blank.isNull() && !stamped.isNull());
    const QRect top_box(43, 23, 509, 23);
    // The empty area on the untouched page is the control for the next check.
    QCOMPARE(dark_pixels(blank, top_box), 0);
    QVERIFY2(dark_pixels(stamped, top_box) > 60, qPrintable(QString::number(dark_pixels(stamped, top_box))));
}

void TestHeadingPageNumberDialog::stored_settings_are_shown_again()
{
    const QString file = pdf("again.pdf", 5);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    {
        // The inner block destroys this dialog before the next one opens, so the values found
        // later can only have come from the PDF.
        HeadingPageNumberDialog dialog(file);
        dialog.bottom_section->enabled_check->setChecked(true);
        dialog.bottom_section->text_edit->setText("社外秘");
        dialog.bottom_section->alignment_combo->setCurrentIndex(4);
        dialog.bottom_section->target_combo->setCurrentIndex(3);
        dialog.bottom_section->range_start->setValue(2);
        dialog.bottom_section->range_end->setValue(4);
        dialog.bottom_section->vertical_margin->setValue(12.5);
        dialog.save_button->click();
    }
    HeadingPageNumberDialog reopened(file);
    QVERIFY(reopened.bottom_section->enabled_check->isChecked());
    QCOMPARE(reopened.bottom_section->text_edit->text(), QString("社外秘"));
    QCOMPARE(reopened.bottom_section->alignment_combo->currentText(), QString("奇数ページ右／偶数ページ左"));
    QCOMPARE(reopened.bottom_section->range_start->value(), 2);
    QCOMPARE(reopened.bottom_section->range_end->value(), 4);
    // Enabled because both stored conditions came back: the section is ticked and its target names
    // a range. Loading has to update the widgets' state, not only their values.
    QVERIFY(reopened.bottom_section->range_start->isEnabled());
    QCOMPARE(reopened.bottom_section->vertical_margin->value(), 12.5);
    QVERIFY(!reopened.top_section->enabled_check->isChecked());
}

void TestHeadingPageNumberDialog::remove_all_restores_defaults()
{
    if (!have_tool("qpdf")) {
        QSKIP("qpdf is missing");
    }
    const QString file = pdf("remove.pdf", 6);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    HeadingPageNumberDialog dialog(file);
    QSignalSpy saved(&dialog, &HeadingPageNumberDialog::saved);
    dialog.page_section->enabled_check->setChecked(true);
    dialog.page_section->position_combo->setCurrentIndex(0);
    dialog.page_section->target_combo->setCurrentIndex(3);
    // The range start stays at 1, so the numbers go on pages 1 and 2 only. With the heading on all
    // six pages that makes 2, 2, 1, 1, 1, 1.
    dialog.page_section->range_end->setValue(2);
    dialog.top_section->enabled_check->setChecked(true);
    dialog.top_section->text_edit->setText("Title");
    dialog.save_button->click();
    QCOMPARE(generated_per_page(file), (QList<int>{2, 2, 1, 1, 1, 1}));

    // Used up by the next question, ahead of the default answer. The first deletion is therefore
    // declined and must change nothing, and the second one gets Yes.
    boxes.answers << QMessageBox::No;
    dialog.delete_button->click();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(generated_per_page(file), (QList<int>{2, 2, 1, 1, 1, 1}));

    dialog.delete_button->click();
    // The last box reports the deletion, so the question is the one before it.
    const RecordingMessageBoxes::Shown& question = boxes.shown[boxes.shown.size() - 2];
    QCOMPARE(question.title, QString("見出し・ページ番号を削除"));
    QCOMPARE(question.text, QString("QuillFernで設定した上見出し・下見出し・ページ番号をすべて削除しますか？"));
    QCOMPARE(boxes.shown.last().title, QString("削除完了"));
    QCOMPARE(boxes.shown.last().text, QString("見出しとページ番号を削除しました。"));
    QCOMPARE(saved.count(), 2);
    QCOMPARE(generated_per_page(file), (QList<int>{0, 0, 0, 0, 0, 0}));
    QVERIFY(qpdf_check(file));
    // Deleting also resets the widgets, without the dialog being opened again: the position
    // returns from top to bottom and the range end from 2 to the page count, 6.
    QVERIFY(!dialog.page_section->enabled_check->isChecked());
    QCOMPARE(dialog.page_section->position_combo->currentText(), QString("ページ下部"));
    QCOMPARE(dialog.page_section->target_combo->currentText(), QString("すべてのページ"));
    QCOMPARE(dialog.page_section->range_end->value(), 6);
    QVERIFY(dialog.top_section->text_edit->text().isEmpty());
    QCOMPARE(dialog.summary_label->text(), NONE_SUMMARY);
}

void TestHeadingPageNumberDialog::unreadable_pdf_keeps_defaults_and_writes_nothing()
{
    const QString file = m_dir.filePath("damaged.pdf");
    write_damaged(file);
    const QByteArray before = bytes_of(file);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    HeadingPageNumberDialog dialog(file);
    // The constructor reports the unreadable file once and still leaves a dialog that can be used.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    QVERIFY(!boxes.shown[0].text.isEmpty());
    // With no page count to read, the dialog works as if the document had one page.
    QCOMPARE(dialog.page_count(), 1);
    QCOMPARE(dialog.summary_label->text(), NONE_SUMMARY);

    QSignalSpy saved(&dialog, &HeadingPageNumberDialog::saved);
    dialog.top_section->enabled_check->setChecked(true);
    dialog.top_section->text_edit->setText("見出し");
    dialog.save_button->click();
    dialog.delete_button->click();
    // The opening error is box 0. Saving and deleting then each add a question, answered Yes, and
    // an error, which puts the errors at 2 and 4.
    QCOMPARE(boxes.shown.size(), 5);
    QCOMPARE(boxes.shown[2].title, QString("保存エラー"));
    QCOMPARE(boxes.shown[2].icon, QMessageBox::Critical);
    QCOMPARE(boxes.shown[4].title, QString("削除エラー"));
    QCOMPARE(saved.count(), 0);
    QCOMPARE(bytes_of(file), before);
    // A failed save must leave no working files behind, hidden ones included. The folder is
    // shared, so leftovers of earlier tests would show here too.
    QCOMPARE(QDir(m_dir.path()).entryList({"*quillfern*"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestHeadingPageNumberDialog::runs_from_the_viewer_and_reports_saves()
{
    const QString file = pdf("viewer.pdf", 3);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    PdfViewer viewer(file);
    QSignalSpy changed(&viewer, &PdfViewer::file_changed);
    bool ran = false;
    // Has to be queued before the action is triggered. The dialog is modal and holds up the
    // trigger until it closes, so this code runs from the dialog's own event loop.
    QTimer::singleShot(0, &viewer, [&] {
        auto* dialog = qobject_cast<HeadingPageNumberDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->page_section->enabled_check->setChecked(true);
        dialog->save_and_update();
        dialog->delete_all();
        // The viewer reports the save and the deletion at once, while the dialog is still open.
        QCOMPARE(changed.count(), 2);
        // Set only after the checks above have passed, since a failing check leaves the lambda
        // early.
        ran = true;
        // Nothing is unsaved after the deletion, so the dialog closes without a question and the
        // trigger can return.
        dialog->reject();
    });
    // The action is found by the label on its ribbon button, so the test depends on that text.
    for (QToolButton* button : viewer.ribbon->findChildren<QToolButton*>()) {
        if (button->defaultAction() && button->defaultAction()->text() == "見出し・番号") {
            button->defaultAction()->trigger();
        }
    }
    // Also fails if no button had the label, in which case the dialog never opened.
    QVERIFY(ran);
    // Still 2: closing the dialog does not count as a change to the file.
    QCOMPARE(changed.count(), 2);
    QVERIFY(viewer.has_document());
}

void TestHeadingPageNumberDialog::closing_asks_only_with_unsaved_changes_data()
{
    QTest::addColumn<bool>("stored");       // the PDF holds settings when the dialog opens
    QTest::addColumn<QStringList>("steps"); // what is done before closing
    QTest::addColumn<QString>("how");       // "閉じる", Escape or the window's close button
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("stays_open");
    using B = QMessageBox;
    QTest::newRow("unchanged, 閉じる") << false << QStringList{} << "button" << B::No << false << false;
    QTest::newRow("stored settings unchanged, Escape") << true << QStringList{} << "escape" << B::No << false << false;
    QTest::newRow("heading typed, 閉じる, No") << false << QStringList{"type"} << "button" << B::No << true << true;
    QTest::newRow("heading typed, close button, Yes")
        << true << QStringList{"type"} << "window" << B::Yes << true << false;
    QTest::newRow("page numbers ticked, Escape, No") << false << QStringList{"tick"} << "escape" << B::No << true << true;
    // Changes are judged by comparing values, not by noting that something was touched. The stored
    // heading is already ticked, so putting its text back restores the stored state in full.
    QTest::newRow("stored text typed over and back, 閉じる")
        << true << QStringList{"type", "untype"} << "button" << B::No << false << false;
    // Saving makes the current values the new point of comparison, so the ticked box no longer
    // counts as a change. The next row shows that a later edit does.
    QTest::newRow("saved, 閉じる") << false << QStringList{"tick", "save"} << "button" << B::No << false << false;
    QTest::newRow("changed after saving, Escape, Yes")
        << false << QStringList{"tick", "save", "type"} << "escape" << B::Yes << true << false;
    // Deleting writes the file as well, so the defaults shown afterwards count as saved.
    QTest::newRow("all removed, close button") << true << QStringList{"remove"} << "window" << B::No << false << false;
}

void TestHeadingPageNumberDialog::closing_asks_only_with_unsaved_changes()
{
    QFETCH(bool, stored);
    QFETCH(QStringList, steps);
    QFETCH(QString, how);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, asked);
    QFETCH(bool, stays_open);
    const QString file = pdf("close.pdf", 4);
    // Writes the settings straight into the PDF, without a dialog, so that they are there when the
    // dialog opens. The defaults are made for 4 pages to match the file.
    if (stored) {
        Json settings = heading_page_number_pdf::default_settings(4);
        settings["top"]["enabled"] = true;
        settings["top"]["text"] = "議事録";
        settings["page"]["enabled"] = true;
        settings["page"]["format"] = "- # -";
        heading_page_number_pdf::overwrite_settings(file, settings);
    }
    RecordingMessageBoxes boxes;
    // Answers the questions raised by the save and remove steps. The answer to the closing
    // question is handed to verify_close separately.
    boxes.default_answer = QMessageBox::Yes;
    HeadingPageNumberDialog dialog(file);
    dialog.show();
    // The dialog must really be on screen, because some rows close it with Escape or the window's
    // close button.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Kept for "untype", which must put back exactly what the PDF held: "議事録" for a stored file,
    // nothing otherwise.
    const QString opened_text = dialog.top_section->text_edit->text();
    for (const QString& step : steps) {
        if (step == "type") {
            dialog.top_section->text_edit->setText("見積書");
            // A change only for a PDF without settings; in a stored one the heading is ticked
            // already.
            dialog.top_section->enabled_check->setChecked(true);
        } else if (step == "untype") {
            dialog.top_section->text_edit->setText(opened_text);
        } else if (step == "tick") {
            dialog.page_section->enabled_check->setChecked(!dialog.page_section->enabled_check->isChecked());
        } else if (step == "save") {
            dialog.save_and_update();
        } else if (step == "remove") {
            dialog.delete_all();
        }
    }
    // The dialog's own view of unsaved changes must agree with whether closing is expected to ask.
    QCOMPARE(dialog.modified(), asked);
    closing_test::verify_close(dialog, boxes, how, [&] { dialog.close_button->click(); }, answer, asked, stays_open,
                               "保存していない見出し・ページ番号の設定があります。\n"
                               "閉じると、これらの変更は失われます。閉じてもよろしいですか？",
                               file);
}

QTEST_MAIN(TestHeadingPageNumberDialog)
#include "test_heading_page_number_dialog.moc"
