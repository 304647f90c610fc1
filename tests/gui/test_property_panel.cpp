/*
 * Checks the panel that shows and edits one catalogue item, by driving its real child widgets and
 * reading back what they display or what its signals carry. A typical test builds a row with
 * document_row(), hands it to set_item(), changes fields, then clicks save and inspects the
 * emitted id and fields. Tests build their own panels, so no widget state passes between them;
 * files on disk share one temporary home. The helpers find tag buttons and capture a save, while
 * the functions ending in _data supply the rows that Qt Test feeds to the function of the same
 * name. Layout, focus and scrolling are tested on panels that are actually shown, because sizes
 * and focus settle only then.
 */
#include "gui/mainwindow/property_panel.h"

#include "core/thumbnails.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Used as indexes into the panel's fact_labels, so the order must match the order of the labels
// there: TYPE is 0, SIZE is 3, UPDATED is 7. Inserting a value in the middle shifts the ones after
// it and makes the tests read the wrong rows.
enum Fact { TYPE, FILE_NAME, PATH, SIZE, PAGE_COUNT, MODIFIED, CREATED, UPDATED };

// Base row for the tests, which overwrite just the parts they care about. The id 42 is the value
// the signal checks expect back. Type, tags, memo, colour and flags keep the defaults of ItemRow,
// and a row left that way is shown as a document.
ItemRow document_row(const QString& path = "/data/report.pdf")
{
    ItemRow row;
    row.id = 42;
    row.file_path = path;
    row.display_name = "議事録";
    row.created_at = "2024-04-01 09:00:00";
    return row;
}

// Collects the buttons in layout order. The cast gives null for anything that is not a button,
// such as the label shown when there are no suggestions, so such entries are skipped.
QList<QPushButton*> buttons_of(const PropertyPanel& panel)
{
    QList<QPushButton*> buttons;
    for (int i = 0; i < panel.tag_suggestion_layout->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(panel.tag_suggestion_layout->itemAt(i)->widget())) {
            buttons << button;
        }
    }
    return buttons;
}

// Matches on the tooltip rather than the button text, because the text has "&" doubled while the
// tooltip holds the tag unchanged. Returns null when no button offers the tag;
// suggestion_buttons() relies on that to show that a tag was left out.
QPushButton* suggestion_button(const PropertyPanel& panel, const QString& tag)
{
    for (QPushButton* button : buttons_of(panel)) {
        if (button->toolTip() == QStringLiteral("クリックしてタグ「%1」を追加").arg(tag)) {
            return button;
        }
    }
    return nullptr;
}

// Clicks save and returns the second signal argument; the first is the item id. Without exactly
// one signal it returns default fields, so first() is never called on an empty list and the
// caller's comparison decides the outcome.
ItemPropertyFields fields_saved_by(PropertyPanel& panel)
{
    QSignalSpy saved(&panel, &PropertyPanel::save_requested);
    panel.save_button->click();
    if (saved.size() != 1) {
        return {};
    }
    return saved.first().at(1).value<ItemPropertyFields>();
}

} // namespace

// Qt Test runs the private slots in turn, calling a slot named with _data first and then running
// its partner once per row. A data function must therefore keep the exact name of its test plus
// that suffix.
class TestPropertyPanel : public QObject {
    Q_OBJECT
private slots:
    void metadata_data();
    void metadata();
    void saved_fields_data();
    void saved_fields();
    void save_and_revert_need_an_item();
    void add_tag_value_data();
    void add_tag_value();
    void suggestion_click_rewrites_the_field();
    void suggestion_buttons_data();
    void suggestion_buttons();
    void set_item_data();
    void set_item();
    void colour_outside_the_list_survives_a_save();
    void clear_empties_and_disables();
    void renders_each_kind();
    void texts_fit_at_dock_width_data();
    void wheel_scrolls_past_the_colour_chooser();
    void texts_fit_at_dock_width();

private:
    // Lives as long as the test object, so files written by metadata() and renders_each_kind()
    // share it. File names must stay distinct, and nothing may create gone.pdf, or the
    // missing-file row would find a file.
    TempHome m_home;
};

void TestPropertyPanel::metadata_data()
{
    QTest::addColumn<QString>("item_type");
    QTest::addColumn<QString>("file");     // created in the temporary home unless "missing:" is in front
    QTest::addColumn<QString>("contents"); // "pdf3", "not pdf", or a byte count
    QTest::addColumn<int>("members");
    QTest::addColumn<QStringList>("facts"); // type, size, page count, modified ("" for the set time)

    // 1536 / 1024 = 1.5, hence "1.5 KB". An image has no page count, which shows as "-", unlike a
    // PDF whose count cannot be obtained.
    QTest::newRow("image of 1,536 bytes")
        << "document" << "scan.png" << "1536" << 0 << QStringList{"画像", "1.5 KB", "-", ""};
    // The empty size means that only the unit is checked, since the byte count of a generated PDF
    // is not fixed here. The type must be recognised whatever the case of the extension.
    QTest::newRow("PDF with upper-case extension")
        << "document" << "report.PDF" << "pdf3" << 0 << QStringList{"PDF文書", "", "3", ""};
    QTest::newRow("PDF that cannot be read")
        << "document" << "broken.pdf" << "not pdf" << 0 << QStringList{"PDF文書", "", "取得できません", ""};
    QTest::newRow("missing file")
        << "document" << "missing:gone.pdf" << "" << 0 << QStringList{"PDF文書", "元ファイルなし", "取得できません", "-"};
    // A stack reports its number of members in the size row: 3 members give "3件". The count comes
    // in as an argument of item_metadata(), not from the row.
    QTest::newRow("stack of three")
        << "stack" << "" << "" << 3 << QStringList{"書類の束", "3件", "-", "-"};
    QTest::newRow("folder") << "folder" << "" << "" << 0 << QStringList{"フォルダー", "-", "-", "-"};
}

void TestPropertyPanel::metadata()
{
    QFETCH(QString, item_type);
    QFETCH(QString, file);
    QFETCH(QString, contents);
    QFETCH(int, members);
    QFETCH(QStringList, facts);

    ItemRow row = document_row();
    row.item_type = item_type;
    // Folders and stacks have no file behind them, so "-" stays as their expected file name, and
    // their path is expected as "-" too although file_path is filled in.
    QString file_name = "-";
    if (item_type == "folder") {
        row.file_path = "quillfern://folder/7";
    } else if (item_type == "stack") {
        row.file_path = "quillfern://stack/8";
    } else {
        const bool missing = file.startsWith("missing:");
        // "missing:" is 8 characters long, so mid(8) leaves "gone.pdf". The path is still set, but
        // no file is written there.
        file_name = missing ? file.mid(8) : file;
        row.file_path = m_home.file(file_name);
        if (contents == "pdf3") {
            pdf_fixtures::write_labelled_pdf(row.file_path, "page", 3);
        } else if (contents == "not pdf") {
            pdf_fixtures::write_not_pdf(row.file_path);
        } else if (!missing) {
            // The file is closed and flushed when this object goes out of scope, before the
            // modification time is set below. A later flush would overwrite that time.
            QFile out(row.file_path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(contents.toInt(), 'x'));
        }
        if (!missing) {
            QFile touched(row.file_path);
            // setFileTime() needs an open file. ReadWrite keeps the contents, whereas WriteOnly
            // would truncate the file to zero bytes and spoil the size and page count.
            QVERIFY(touched.open(QIODevice::ReadWrite));
            QVERIFY(touched.setFileTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)),
                                        QFileDevice::FileModificationTime));
        }
    }

    const ItemMetadata metadata = item_metadata(row, members);
    QCOMPARE(metadata.type, facts[0]);
    QCOMPARE(metadata.file_name, file_name);
    QCOMPARE(metadata.path, item_type == "document" ? row.file_path : QString("-"));
    if (!facts[1].isEmpty()) {
        QCOMPARE(metadata.size, facts[1]);
    } else {
        // The panel's exact size text is unknown for generated PDFs, so a byte or kilobyte unit is
        // enough; the actual text is printed on failure.
        QVERIFY2(metadata.size.endsWith(" B") || metadata.size.endsWith(" KB"), qPrintable(metadata.size));
    }
    QCOMPARE(metadata.page_count, facts[2]);
    QCOMPARE(metadata.modified, facts[3].isEmpty() ? QString("2024-05-06 07:08:09") : facts[3]);

    // The panel shows the facts in their rows.
    PropertyPanel panel;
    panel.set_item(row, metadata);
    QCOMPARE(panel.fact_labels[TYPE]->text(), metadata.type);
    QCOMPARE(panel.fact_labels[SIZE]->text(), metadata.size);
    QCOMPARE(panel.fact_labels[PAGE_COUNT]->text(), metadata.page_count);
    QCOMPARE(panel.fact_labels[MODIFIED]->text(), metadata.modified);
}

void TestPropertyPanel::saved_fields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("saved_name");
    QTest::addColumn<QString>("saved_tags");

    QTest::newRow("empty name") << "" << "" << "" << "無題" << "";
    // U+3000 is the ideographic space. It counts as white space for trimming, so the name ends up
    // empty and gets the same "無題" as a name that was never typed.
    QTest::newRow("name of spaces, ideographic included") << " \u3000 \t" << "" << "" << "無題" << "";
    // Trimming touches just the two ends. The space inside the name and the mixed separators
    // inside the tags are saved as typed; add_tag_value() is what rewrites separators.
    QTest::newRow("name and tags trimmed at the ends")
        << "  予算案 2024 " << "  議会、見積; 重要  " << "" << "予算案 2024" << "議会、見積; 重要";
    // The memo is the exception to trimming: leading spaces, the line break and the trailing
    // newline all reach the saved fields.
    QTest::newRow("memo as typed") << "メモ付き" << "a,b" << "  一行目\n二行目  \n" << "メモ付き" << "a,b";
}

void TestPropertyPanel::saved_fields()
{
    QFETCH(QString, name);
    QFETCH(QString, tags);
    QFETCH(QString, memo);
    QFETCH(QString, saved_name);
    QFETCH(QString, saved_tags);

    PropertyPanel panel;
    panel.set_item(document_row(), {});
    panel.name_edit->setText(name);
    panel.tags_edit->setText(tags);
    panel.memo_edit->setPlainText(memo);
    // Picks the colour by its visible name; the save must carry the entry's data, "#d64545", and
    // not the name.
    panel.color_combo->setCurrentIndex(panel.color_combo->findText("赤"));
    panel.favorite_check->setChecked(true);
    panel.unread_check->setChecked(true);

    QSignalSpy saved(&panel, &PropertyPanel::save_requested);
    panel.save_button->click();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().at(0).toLongLong(), 42);
    const auto fields = saved.first().at(1).value<ItemPropertyFields>();
    QCOMPARE(fields.display_name, saved_name);
    QCOMPARE(fields.tags, saved_tags);
    QCOMPARE(fields.memo, memo);
    QCOMPARE(fields.color_label, QString("#d64545"));
    // Check boxes are saved as integers, 1 for checked and 0 for not. Leaving "important"
    // unchecked between two checked ones would expose flags that were mixed up.
    QCOMPARE(fields.favorite, 1);
    QCOMPARE(fields.important, 0);
    QCOMPARE(fields.unread, 1);

    // What the catalogue's update_item receives: its own column names only.
    const QVariantMap columns = fields.to_variant_map();
    // QVariantMap keeps its keys sorted, so the expected list has to be in alphabetical order. A
    // new field in to_variant_map() must be added here at its sorted place.
    QCOMPARE(columns.keys(), (QStringList{"color_label", "display_name", "favorite", "important", "memo", "tags",
                                          "unread"}));
    for (const QString& column : columns.keys()) {
        QVERIFY(Database::UPDATABLE_COLUMNS.contains(column));
    }
    QCOMPARE(columns.value("display_name").toString(), saved_name);
    QCOMPARE(columns.value("unread").toInt(), 1);
}

void TestPropertyPanel::save_and_revert_need_an_item()
{
    PropertyPanel panel;
    QSignalSpy saved(&panel, &PropertyPanel::save_requested);
    QSignalSpy reverted(&panel, &PropertyPanel::revert_requested);
    QVERIFY(!panel.save_button->isEnabled());
    // The button is disabled, and click() on a disabled button does nothing, so the slots are
    // called directly. They must themselves refuse to emit while there is no item.
    panel._emit_save(); // the window's Ctrl+S reaches the panel this way
    panel._emit_revert();
    QCOMPARE(saved.size() + reverted.size(), 0);

    ItemRow row = document_row();
    row.memo = "保存済みのメモ";
    panel.set_item(row, {});
    panel.memo_edit->setPlainText("書きかけ");
    // A revert reports the item's id and does not count as a save. Unsaved text is then replaced
    // when the same row is passed to set_item() again.
    panel.revert_button->click();
    QCOMPARE(reverted.size(), 1);
    QCOMPARE(reverted.first().first().toLongLong(), 42);
    QCOMPARE(saved.size(), 0);
    // The window answers a revert by showing the stored row again.
    panel.set_item(row, {});
    QCOMPARE(panel.memo_edit->toPlainText(), QString("保存済みのメモ"));

    panel.clear();
    panel._emit_save();
    panel._emit_revert();
    // The spies count from the start of the test: still no save, and still the single revert made
    // while the item was shown, so clear() has taken the id away.
    QCOMPARE(saved.size(), 0);
    QCOMPARE(reverted.size(), 1);
}

void TestPropertyPanel::add_tag_value_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // The match ignores case and keeps the spelling already in the field: "Report,budget" plus
    // "report" stays two tags, but is joined again with ", ".
    QTest::newRow("present in another case: only the separators change")
        << "Report,budget" << "report" << "Report, budget";
    QTest::newRow("new value appended") << "議会" << " 見積 " << "議会, 見積";
    // Splitting accepts "、" and ";" as well as ",", and trims the pieces. The empty pieces from
    // ";;" and ",," vanish, leaving three tags before the new one is appended.
    QTest::newRow("Japanese comma and semicolon, empty pieces dropped")
        << "議会、見積;; 重要 ,," << "新規" << "議会, 見積, 重要, 新規";
    QTest::newRow("empty field") << "" << "重要" << "重要";
    // A blank value returns the field untouched, so "a;b" even keeps its semicolon, in contrast to
    // a tag that is already present.
    QTest::newRow("blank value changes nothing") << "a;b" << "  " << "a;b";
    QTest::newRow("accented letters folded") << "ÉTÉ" << "été" << "ÉTÉ";
    // The same full folding as search and the tag filter: "ß" is "ss".
    QTest::newRow("full folding: sharp s") << "STRASSE" << "straße" << "STRASSE";
}

void TestPropertyPanel::add_tag_value()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    PropertyPanel panel;
    panel.set_item(document_row(), {});
    panel.tags_edit->setText(field);
    panel.add_tag_value(value);
    QCOMPARE(panel.tags_edit->text(), expected);
}

void TestPropertyPanel::suggestion_click_rewrites_the_field()
{
    PropertyPanel panel;
    panel.set_item(document_row(), {});
    panel.set_tag_suggestions({"budget", "R&D", "report", "議会"});
    panel.tags_edit->setText("Report,budget");
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Puts the focus on the name first, so that finding it on the tags field later shows that the
    // click moved it there.
    panel.focus_name();

    QPushButton* report = suggestion_button(panel, "report");
    QVERIFY(report);
    QTest::mouseClick(report, Qt::LeftButton);
    QCOMPARE(panel.tags_edit->text(), QString("Report, budget"));
    // Focus may arrive through the event loop, so this polls instead of checking once.
    QTRY_VERIFY(panel.tags_edit->hasFocus());
    QCOMPARE(fields_saved_by(panel).tags, QString("Report, budget"));

    QTest::mouseClick(suggestion_button(panel, "議会"), Qt::LeftButton);
    QCOMPARE(panel.tags_edit->text(), QString("Report, budget, 議会"));
    // "&" shows as itself on the button (not as a mnemonic) and is added as it is.
    QPushButton* ampersand = suggestion_button(panel, "R&D");
    // Qt draws "&&" as one "&" and would treat a single one as a shortcut marker. The tag added to
    // the field must therefore not be taken from the button text.
    QCOMPARE(ampersand->text(), QString("R&&D"));
    QTest::mouseClick(ampersand, Qt::LeftButton);
    QCOMPARE(panel.tags_edit->text(), QString("Report, budget, 議会, R&D"));
}

void TestPropertyPanel::suggestion_buttons_data()
{
    QTest::addColumn<int>("tags");
    QTest::addColumn<int>("buttons");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("odd count") << 5 << 5;
    // The list is cut at 80 buttons, keeping the first ones: tag00 to tag79 appear and tag80 does
    // not.
    QTest::newRow("81 tags, 80 buttons") << 81 << 80;
}

void TestPropertyPanel::suggestion_buttons()
{
    QFETCH(int, tags);
    QFETCH(int, buttons);

    PropertyPanel panel;
    // A longer list first: a rebuild leaves nothing of it behind.
    QStringList earlier;
    for (int i = 0; i < 30; ++i) {
        earlier << QString("old%1").arg(i);
    }
    panel.set_tag_suggestions(earlier);

    QStringList list;
    for (int i = 0; i < tags; ++i) {
        // Pads to two digits, so no name is repeated and the last of 81 tags is "tag80".
        list << QString("tag%1").arg(i, 2, 10, QChar('0'));
    }
    panel.set_tag_suggestions(list);
    const QList<QPushButton*> shown = buttons_of(panel);
    QCOMPARE(shown.size(), buttons);
    // Counts children of the content widget as well as layout items. A button taken out of the
    // layout but still alive would be missed by buttons_of() and would show up here.
    QCOMPARE(panel.tag_suggestion_area->widget()->findChildren<QPushButton*>().size(), buttons);
    for (int k = 0; k < buttons; ++k) {
        QPushButton* button = suggestion_button(panel, list[k]);
        QVERIFY2(button, qPrintable(list[k]));
        QCOMPARE(button->text(), list[k]);
        int row = 0, column = 0, row_span = 0, column_span = 0;
        panel.tag_suggestion_layout->getItemPosition(panel.tag_suggestion_layout->indexOf(button), &row, &column,
                                                     &row_span, &column_span);
        // Buttons fill two columns from left to right. Index 4 gives column 4 % 2 = 0 and row 4 /
        // 2 = 2. QPoint takes x first, hence column before row.
        QCOMPARE(QPoint(column, row), QPoint(k % 2, k / 2));
    }
    if (tags > buttons) {
        QVERIFY(!suggestion_button(panel, list.last()));
    }

    const QList<QLabel*> labels = panel.tag_suggestion_area->widget()->findChildren<QLabel*>();
    // The placeholder label exists just for an empty list; a rebuild with tags must not leave one
    // behind.
    QCOMPARE(labels.size(), tags == 0 ? 1 : 0);
    if (tags == 0) {
        QCOMPARE(labels.first()->text(), QString("まだ使用済みタグはありません"));
    }
    // The row below the content takes the spare height; rows with content take none.
    const int free_row = tags == 0 ? 1 : (buttons + 1) / 2;
    QCOMPARE(panel.tag_suggestion_layout->rowStretch(free_row), 1);
    for (int row = 0; row < free_row; ++row) {
        QCOMPARE(panel.tag_suggestion_layout->rowStretch(row), 0);
    }
}

void TestPropertyPanel::set_item_data()
{
    QTest::addColumn<QString>("item_type");
    QTest::addColumn<QSize>("preview");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("shown");

    // An invalid QSize() stands for "no picture". The label then shows a text chosen by item type
    // instead.
    QTest::newRow("stack without picture") << "stack" << QSize() << "フラットファイル" << QSize();
    QTest::newRow("folder without picture") << "folder" << QSize() << "フォルダー" << QSize();
    QTest::newRow("document without picture") << "document" << QSize() << "書類" << QSize();
    // Pictures are scaled to fit 180 by 135 with their proportions kept. 400x100 is limited by
    // width: 180 / 400 = 0.45, giving 180x45.
    QTest::newRow("wide picture fitted") << "document" << QSize(400, 100) << "" << QSize(180, 45);
    // Limited by height this time: 135 / 540 = 0.25, so 180x540 becomes 45x135 although its width
    // already fits.
    QTest::newRow("tall picture fitted") << "document" << QSize(180, 540) << "" << QSize(45, 135);
    // Scaling also goes upwards: 90x45 is doubled to 180x90, where the width limit is reached.
    QTest::newRow("small picture enlarged to fit") << "document" << QSize(90, 45) << "" << QSize(180, 90);
}

void TestPropertyPanel::set_item()
{
    QFETCH(QString, item_type);
    QFETCH(QSize, preview);
    QFETCH(QString, text);
    QFETCH(QSize, shown);

    ItemRow row = document_row();
    row.item_type = item_type;
    row.tags = "議会、見積";
    row.memo = "メモ";
    row.color_label = "#3979c3";
    row.important = 1;
    row.updated_at = "2024-04-02 10:00:00";
    QPixmap picture;
    if (preview.isValid()) {
        picture = QPixmap(preview);
        picture.fill(Qt::darkCyan);
    }

    PropertyPanel panel;
    panel.set_item(row, {}, picture);
    QCOMPARE(panel.item_id, std::optional<qint64>(42));
    QVERIFY(panel.name_edit->isEnabled());
    QCOMPARE(panel.thumbnail_label->text(), text);
    // A null pixmap has size 0x0, while QSize() is -1x-1, so the "no picture" marker has to be
    // translated before comparing.
    QCOMPARE(panel.thumbnail_label->pixmap().size(), shown.isValid() ? shown : QSize(0, 0));
    QCOMPARE(panel.name_edit->text(), QString("議事録"));
    QCOMPARE(panel.tags_edit->text(), QString("議会、見積"));
    QCOMPARE(panel.memo_edit->toPlainText(), QString("メモ"));
    QCOMPARE(panel.color_combo->currentText(), QString("青"));
    QVERIFY(!panel.favorite_check->isChecked());
    QVERIFY(panel.important_check->isChecked());
    QVERIFY(!panel.unread_check->isChecked());
    // The metadata passed in is empty, so its facts show "-". The created and updated times come
    // from the row itself and appear regardless.
    QCOMPARE(panel.fact_labels[TYPE]->text(), QString("-"));
    QCOMPARE(panel.fact_labels[CREATED]->text(), QString("2024-04-01 09:00:00"));
    QCOMPARE(panel.fact_labels[UPDATED]->text(), QString("2024-04-02 10:00:00"));

    // The next item replaces everything, the picture included.
    ItemRow plain = document_row();
    // An update time without a value and an empty creation time both have to display as "-",
    // replacing the times of the previous item.
    plain.updated_at.reset();
    plain.created_at.clear();
    panel.set_item(plain, {});
    QCOMPARE(panel.thumbnail_label->text(), QString("書類"));
    QVERIFY(panel.thumbnail_label->pixmap().isNull());
    QCOMPARE(panel.color_combo->currentIndex(), 0);
    QVERIFY(!panel.important_check->isChecked());
    QCOMPARE(panel.fact_labels[CREATED]->text(), QString("-"));
    QCOMPARE(panel.fact_labels[UPDATED]->text(), QString("-"));
}

void TestPropertyPanel::colour_outside_the_list_survives_a_save()
{
    PropertyPanel panel;
    ItemRow row = document_row();
    row.color_label = "#123abc";
    panel.set_item(row, {});
    // An unlisted colour gets a temporary entry holding the raw value as its data. Without it the
    // chooser could not represent the colour, and saving some other change would lose it.
    QCOMPARE(panel.color_combo->currentText(), QString("現在の色"));
    QCOMPARE(panel.color_combo->currentData().toString(), QString("#123abc"));
    QCOMPARE(fields_saved_by(panel).color_label, QString("#123abc"));

    row.color_label = "#D64545"; // a listed colour in other letters
    panel.set_item(row, {});
    // Colours are matched without regard to letter case, so "#D64545" selects the regular entry
    // and needs no temporary one.
    QCOMPARE(panel.color_combo->currentText(), QString("赤"));
    QCOMPARE(panel.color_combo->count(), 7); // the extra entry is gone again
    row.color_label.clear();
    panel.set_item(row, {});
    QCOMPARE(fields_saved_by(panel).color_label, QString(""));
}

void TestPropertyPanel::clear_empties_and_disables()
{
    PropertyPanel panel;
    // Starts empty and disabled.
    QCOMPARE(panel.thumbnail_label->text(), QString("未選択"));
    QVERIFY(!panel.tags_edit->isEnabled());

    ItemRow row = document_row();
    row.tags = "a";
    row.memo = "b";
    row.color_label = "#8355b8";
    // Every field is given a value that differs from the cleared state; otherwise the checks after
    // clear() could pass without anything having been reset.
    row.favorite = row.important = row.unread = 1;
    QPixmap picture(50, 50);
    picture.fill(Qt::red);
    ItemMetadata metadata;
    metadata.type = "PDF文書";
    metadata.size = "2.0 KB";
    panel.set_item(row, metadata, picture);
    panel.clear();

    // item_id is an optional, and its being empty is what marks "no item", as opposed to an id of
    // zero.
    QVERIFY(!panel.item_id);
    QCOMPARE(panel.thumbnail_label->text(), QString("未選択"));
    QVERIFY(panel.thumbnail_label->pixmap().isNull());
    QVERIFY(panel.name_edit->text().isEmpty() && panel.tags_edit->text().isEmpty());
    QVERIFY(panel.memo_edit->toPlainText().isEmpty());
    QCOMPARE(panel.color_combo->currentIndex(), 0);
    QVERIFY(!panel.favorite_check->isChecked() && !panel.important_check->isChecked() &&
            !panel.unread_check->isChecked());
    for (QLabel* fact : panel.fact_labels) {
        QCOMPARE(fact->text(), QString("-"));
    }
    // The suggestion area is on the list too: its buttons write into the tags field, which must
    // not change while no item is shown.
    for (QWidget* control : std::initializer_list<QWidget*>{
             panel.name_edit, panel.tags_edit, panel.tag_suggestion_area, panel.memo_edit, panel.color_combo,
             panel.favorite_check, panel.important_check, panel.unread_check, panel.save_button,
             panel.revert_button}) {
        QVERIFY(!control->isEnabled());
    }
    // The preview and the facts are never disabled.
    QVERIFY(panel.thumbnail_label->isEnabled());
    QVERIFY(panel.fact_labels[TYPE]->isEnabled());
}

void TestPropertyPanel::renders_each_kind()
{
    // A PDF, a folder and a stack side by side at a dock's width; QUILLFERN_SCREENSHOT_DIR keeps the picture.
    const QString pdf = m_home.file("見積書_2024年度.pdf");
    pdf_fixtures::write_labelled_pdf(pdf, "見積", 4);
    QWidget window;
    auto* row_layout = new QHBoxLayout(&window);
    QStringList tags;
    for (int i = 0; i < 9; ++i) {
        tags << QString("タグ%1").arg(i) << QString("tag-%1").arg(i);
    }
    // The panel has no parent when created. The layout is already installed on the window, so
    // addWidget() hands it over, and it is destroyed together with the window.
    const auto add_panel = [&](ItemRow row, int members, const QPixmap& preview) {
        auto* panel = new PropertyPanel;
        panel->set_tag_suggestions(tags);
        panel->set_item(row, item_metadata(row, members), preview);
        row_layout->addWidget(panel);
        return panel;
    };
    ItemRow document = document_row(pdf);
    document.tags = "議会, 見積";
    document.memo = "第3回委員会で配布";
    document.color_label = "#d64545";
    document.favorite = 1;
    document.updated_at = "2024-04-02 10:00:00";
    PropertyPanel* first = add_panel(document, 0, thumbnails::create_thumbnail(pdf));
    ItemRow folder = document_row("quillfern://folder/3");
    folder.item_type = "folder";
    folder.display_name = "2024年度 予算";
    add_panel(folder, 0, {});
    ItemRow stack = document_row("quillfern://stack/4");
    stack.item_type = "stack";
    stack.display_name = "請求書の束";
    add_panel(stack, 3, {});
    window.resize(3 * 320, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The count travels the whole way here: four pages written to the file, read by
    // item_metadata(), shown in the label.
    QVERIFY(first->fact_labels[PAGE_COUNT]->text() == "4");

    const QString folder_path = qEnvironmentVariable("QUILLFERN_SCREENSHOT_DIR");
    // Without the variable no picture is written and the test ends with the checks above.
    if (!folder_path.isEmpty()) {
        QVERIFY(window.grab().save(QDir(folder_path).filePath("property_panels.png")));
    }
}

void TestPropertyPanel::texts_fit_at_dock_width_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("first-start dock") << 245;
    QTest::newRow("narrowest panel") << 170;
    QTest::newRow("wide dock") << 420;
}

void TestPropertyPanel::texts_fit_at_dock_width()
{
    QFETCH(int, width);
    // Long facts wrap onto as many lines as they need and every line shows in full.
    ItemRow row = document_row("/home/someone/Documents/2024年度/委員会資料/第3回_見積書_最終版_修正済み.pdf");
    row.created_at = "2024-04-01 09:00:00";
    row.updated_at = "2024-04-02 10:00:00";
    ItemMetadata metadata;
    metadata.type = "PDF文書";
    // These facts are filled in by hand, so the path need not exist; its length without spaces is
    // what makes wrapping hard.
    metadata.file_name = "第3回_見積書_最終版_修正済み.pdf";
    metadata.path = row.file_path;
    metadata.size = "1.5 MB";
    metadata.page_count = "12";
    metadata.modified = "2024-04-03 11:22:33";
    PropertyPanel panel;
    panel.resize(width, 500); // shorter than its content: the panel scrolls
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Shown while the panel is on screen, as a selection does.
    panel.set_item(row, metadata);
    // Lets the layout work queued by set_item() run first. Measuring straight away could still see
    // the label sizes of the empty panel.
    QCoreApplication::processEvents();

    for (QLabel* fact : panel.fact_labels) {
        // heightForWidth() tells how tall the text is when wrapped at the label's present width; a
        // shorter label would cut off its last lines.
        QVERIFY2(fact->height() >= fact->heightForWidth(fact->width()),
                 qPrintable(QString("%1: %2 px tall, needs %3 at %4 px")
                                .arg(fact->text())
                                .arg(fact->height())
                                .arg(fact->heightForWidth(fact->width()))
                                .arg(fact->width())));
        // No line is wider than the label: long names break between characters.
        const QFontMetrics metrics(fact->font());
        // Either the text fits on one line, or it needs more than 1.5 line heights, meaning it
        // wraps onto at least two. Text too wide for the label yet still one line tall would be
        // clipped at the side.
        QVERIFY2(metrics.horizontalAdvance(fact->text()) <= fact->width() || fact->heightForWidth(fact->width()) > metrics.height() * 1.5,
                 qPrintable(fact->text()));
    }
    // The editable fields get a usable width, beside their label or below it.
    for (QWidget* field : std::initializer_list<QWidget*>{panel.name_edit, panel.tags_edit, panel.memo_edit}) {
        // The limit is 120 px for all three widths, since even 170 - 40 = 130 is larger. The
        // second term takes over only below 160 px.
        QVERIFY2(field->width() >= std::min(120, width - 40), qPrintable(QString::number(field->width())));
    }
}

void TestPropertyPanel::wheel_scrolls_past_the_colour_chooser()
{
    PropertyPanel panel;
    ItemRow row = document_row();
    row.color_label = "#3f9b62";
    panel.set_item(row, {});
    // The panel is kept low so that its content overflows; without a scroll range the scroll bar
    // could not move.
    panel.resize(245, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const auto* scroll = panel.findChild<QScrollArea*>();
    QVERIFY(scroll);
    const auto wheel_down = [&] {
        const QPointF at(panel.color_combo->rect().center());
        // An angle delta of -120 is one notch towards the user. The event goes straight to the
        // chooser, and sendEvent() returns after it is handled, so the results can be checked at
        // once.
        QWheelEvent wheel(at, panel.color_combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(panel.color_combo, &wheel);
    };
    const int scrolled_from = scroll->verticalScrollBar()->value();
    wheel_down();
    // Without focus the chooser must leave its colour alone and let the scroll area have the
    // event, so scrolling past it cannot change an item by accident.
    QCOMPARE(panel.color_combo->currentData().toString(), QString("#3f9b62"));
    QVERIFY(scroll->verticalScrollBar()->value() > scrolled_from);
    // Chosen on purpose: the wheel then steps through the colours.
    panel.color_combo->setFocus();
    QTRY_VERIFY(panel.color_combo->hasFocus());
    wheel_down();
    // With focus, one notch moves one entry on, from "#3f9b62" to its neighbour "#3979c3".
    // Reordering the colour list would change this expected value.
    QCOMPARE(panel.color_combo->currentData().toString(), QString("#3979c3"));
}

// Supplies a main() with the application object that widgets need. As the Q_OBJECT class is
// defined in a .cpp file, its generated moc code has to be included after it.
QTEST_MAIN(TestPropertyPanel)
#include "test_property_panel.moc"
