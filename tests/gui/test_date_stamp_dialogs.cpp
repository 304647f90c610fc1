/*
 * Drives the four date stamp dialogs (template form, manager, picker and placed-stamp form) as a
 * user would: widgets are found by object name or caption, changed and clicked. A click that opens
 * a modal dialog does not return until it closes, so when_shown has to plant the answer first.
 * Tests that use a store create a TempHome before it, which keeps its file in a temporary folder,
 * and then compare the records in memory, the entries on screen and what a second store reads from
 * the file. Message boxes are answered by RecordingMessageBoxes, which also keeps what was shown.
 */
#include "gui/stamps/date_stamp_dialogs.h"
#include "gui/stamps/date_stamp_widgets.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <functional>

using json_format::Json;

class TestDateStampDialogs : public QObject {
    Q_OBJECT
private slots:
    void titles_sizes_and_labels_data();
    void titles_sizes_and_labels();
    void form_widgets_data();
    void form_widgets();
    void template_dialog_result_data();
    void template_dialog_result();
    void template_dialog_starts_new_or_copy();
    void create_with_empty_name_stores_default_name();
    void edit_keeps_extra_keys_and_place();
    void duplicate_appends_copy_and_selects_it();
    void delete_asks_first_data();
    void delete_asks_first();
    void deleting_only_template_shows_defaults();
    void manager_preview_follows_selection();
    void picker_builds_instance();
    void picker_without_templates_cannot_place();
    void picker_reload_after_manager_data();
    void picker_reload_after_manager();
    void instance_dialog_date_data();
    void instance_dialog_date();
    void instance_dialog_result_keeps_other_keys();
    void failed_save_is_shown_and_edit_kept_data();
    void failed_save_is_shown_and_edit_kept();
    void screenshots();
};

namespace {

// Answers the next modal dialog of type T once it runs. The answer must close it.
template <typename T>
void when_shown(std::function<void(T*)> answer)
{
    // The timer ticks inside the event loop of the dialog, where the code that opened it is still
    // waiting. It has no parent and deletes itself once it has answered.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // A different modal dialog on top is left alone and the timer goes on ticking, so answers
        // for several nested dialogs can wait side by side.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopping comes before the answer, because the answer may open another dialog with an
            // event loop of its own, in which this timer would fire again.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// Buttons are matched by their exact caption, so changing a caption in a dialog breaks the tests
// that click it. The first match in the tree wins; null means that there was none.
QPushButton* button(QWidget* parent, const QString& text)
{
    for (QPushButton* candidate : parent->findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    qWarning() << "no button" << text;
    return nullptr;
}

void click(QWidget* parent, const QString& text)
{
    QPushButton* target = button(parent, text);
    QVERIFY(target != nullptr);
    // The click runs the button's slots at once. If they open a modal dialog, this line comes back
    // only after that dialog has closed.
    target->click();
}

template <typename T>
T* child(QWidget* parent, const char* name)
{
    // Searches the whole tree below the parent for both type and object name. Callers use the
    // result unchecked, so the object names set in the dialogs are part of what these tests rely
    // on.
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Reads the entries on screen and not the store, so comparing it with names_of shows whether the
// list was refreshed.
QStringList list_texts(QWidget* manager)
{
    QStringList texts;
    auto* list = child<QListWidget>(manager, "template_list");
    for (int row = 0; row < list->count(); ++row) {
        texts << list->item(row)->text();
    }
    return texts;
}

QStringList names_of(const std::vector<DateStampTemplate>& list)
{
    QStringList names;
    for (const DateStampTemplate& element : list) {
        names << json_format::text_value(element, "name");
    }
    return names;
}

QString compact(const Json& value)
{
    return QString::fromStdString(json_format::to_compact_text(value));
}

// A file that cannot be opened reads as empty, so a missing file compares equal to a missing file.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes)
{
    // The data folder need not exist yet in a new temporary home. The tests write before they
    // build the store, so that it starts from these bytes.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString preview_date_text(QWidget* dialog)
{
    return child<DateStampPreview>(dialog, "preview")->date_text();
}

QString preview_value(QWidget* dialog, const char* key)
{
    // Goes through the record that the preview was last given, which shows whether an edit reached
    // it without comparing pictures.
    return json_format::text_value(child<DateStampPreview>(dialog, "preview")->template_record(), key);
}

QStringList form_labels(QWidget* dialog)
{
    QStringList labels;
    auto* form = dialog->findChild<QFormLayout*>();
    for (int row = 0; row < form->rowCount(); ++row) {
        // Rows without a label, such as one that spans the form, have no item in this place and
        // are skipped.
        if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole)) {
            labels << qobject_cast<QLabel*>(item->widget())->text();
        }
    }
    return labels;
}

// The values differ from the defaults of a new template, so a field that was not filled from the
// record stands out. "owner" has no field in the form and shows whether unknown keys survive an
// edit.
const char* ONE_TEMPLATE = R"([{"id": "aaaaaaaa-0000-4000-8000-000000000001", "name": "一", "top_text": "上",
  "bottom_text": "下", "date_format": "yyyy/mm/dd", "color": "#123456", "diameter_mm": 30.0, "font_size": 12,
  "line_width": 2.0, "owner": "総務"}])";

} // namespace

void TestDateStampDialogs::titles_sizes_and_labels_data()
{
    // The number picks the dialog in the switch of the test below, because a data row cannot hold
    // a dialog type.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("template") << 0 << "日付印テンプレート" << QSize(650, 430)
                              << QStringList({"登録名", "上段文字", "下段文字", "日付形式", "印影色", "直径",
                                              "文字サイズ", "線の太さ"})
                              << QStringList({"登録・更新", "キャンセル"});
    // The empty list means that labels are not compared.
    QTest::newRow("manager") << 1 << "日付印の登録・管理" << QSize(820, 500) << QStringList()
                             << QStringList({"新規", "編集", "複製", "削除", "閉じる"});
    QTest::newRow("picker") << 2 << "配置する日付印" << QSize(680, 430) << QStringList({"日付印", "日付"})
                            << QStringList({"日付印を登録・編集", "この日付印を配置", "キャンセル"});
    QTest::newRow("instance") << 3 << "日付印の内容変更" << QSize(650, 430)
                              << QStringList({"上段文字", "日付", "日付形式", "下段文字", "色", "直径", "文字サイズ",
                                              "線の太さ"})
                              << QStringList({"変更を反映"});
}

void TestDateStampDialogs::titles_sizes_and_labels()
{
    QFETCH(int, which);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, buttons);
    // The order of these three matters: the store takes its path from the temporary home, and the
    // dialog keeps using the store. They are destroyed in reverse, the dialog first.
    TempHome home;
    DateStampTemplateStore store;
    std::unique_ptr<QDialog> dialog;
    switch (which) {
    case 0: dialog = std::make_unique<DateStampTemplateDialog>(); break;
    case 1: dialog = std::make_unique<DateStampManagerDialog>(store); break;
    case 2: dialog = std::make_unique<DateStampPickerDialog>(store); break;
    default: dialog = std::make_unique<DateStampInstanceDialog>(Json::object()); break;
    }
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->size(), size);
    if (!labels.isEmpty()) {
        QCOMPARE(form_labels(dialog.get()), labels);
    }
    for (const QString& text : buttons) {
        QVERIFY2(button(dialog.get(), text) != nullptr, qPrintable(text));
    }
}

void TestDateStampDialogs::form_widgets_data()
{
    QTest::addColumn<bool>("instance");
    // Both dialogs offer the same fields with the same ranges and defaults; the step of the line
    // width is the one number that differs.
    QTest::addColumn<double>("line_step");
    QTest::newRow("template dialog") << false << 0.1;
    QTest::newRow("instance dialog") << true << 1.0;
}

void TestDateStampDialogs::form_widgets()
{
    QFETCH(bool, instance);
    QFETCH(double, line_step);
    std::unique_ptr<QDialog> dialog;
    if (instance) {
        dialog = std::make_unique<DateStampInstanceDialog>(Json::object());
    } else {
        dialog = std::make_unique<DateStampTemplateDialog>();
    }
    auto* combo = child<QComboBox>(dialog.get(), "date_format_combo");
    QCOMPARE(combo->count(), 4);
    const QStringList labels = {"短い年（例 26.7.11）", "西暦（例 2026.7.11）", "スラッシュ（例 2026/07/11）",
                                "日本語（例 2026年7月11日）"};
    const QStringList codes = {"yy.m.d", "yyyy.m.d", "yyyy/mm/dd", "yyyy年m月d日"};
    // The entry shows an example date while its data holds the code that goes into the record. The
    // position in this list is what other tests pass to setCurrentIndex.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(combo->itemText(i), labels[i]);
        QCOMPARE(combo->itemData(i).toString(), codes[i]);
    }
    auto* diameter = child<QDoubleSpinBox>(dialog.get(), "diameter_spin");
    QCOMPARE(diameter->minimum(), 10.0);
    QCOMPARE(diameter->maximum(), 60.0);
    QCOMPARE(diameter->suffix(), QStringLiteral(" mm"));
    QCOMPARE(diameter->decimals(), 2);
    QCOMPARE(diameter->singleStep(), 1.0);
    // Neither dialog was given a diameter, so this is the default value and not one from a record.
    QCOMPARE(diameter->value(), 21.0);
    auto* font_size = child<QSpinBox>(dialog.get(), "font_size_spin");
    QCOMPARE(font_size->minimum(), 6);
    QCOMPARE(font_size->maximum(), 24);
    QCOMPARE(font_size->value(), 10);
    auto* line_width = child<QDoubleSpinBox>(dialog.get(), "line_width_spin");
    QCOMPARE(line_width->minimum(), 0.5);
    QCOMPARE(line_width->maximum(), 4.0);
    QCOMPARE(line_width->decimals(), 2);
    QCOMPARE(line_width->singleStep(), line_step);
    QCOMPARE(line_width->value(), 1.3);
    if (instance) {
        auto* date = child<QDateEdit>(dialog.get(), "date_edit");
        QVERIFY(date->calendarPopup());
        QCOMPARE(date->displayFormat(), QStringLiteral("yyyy/MM/dd"));
        // This dialog keeps the standard Cancel button with the text Qt gives it, unlike the
        // template dialog, which is why the table of captions above lists no cancel caption for
        // it.
        auto* box = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(box->button(QDialogButtonBox::Cancel)->text() != QStringLiteral("キャンセル"));
    }
}

void TestDateStampDialogs::template_dialog_result_data()
{
    // Spaces at both ends are cut, the ideographic space U+3000 and tabs included, while those
    // inside stay: "受 付" keeps its own. An empty name is replaced by 日付印, but an empty upper text
    // is allowed and stays empty.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("stored_name");
    QTest::addColumn<QString>("stored_top");
    QTest::newRow("empty name") << "" << "承認" << "日付印" << "承認";
    QTest::newRow("ideographic spaces only") << "\u3000\u3000" << "\u3000" << "日付印" << "";
    QTest::newRow("spaces around") << " \u3000請求印\t" << "\u3000受 付 " << "請求印" << "受 付";
}

void TestDateStampDialogs::template_dialog_result()
{
    QFETCH(QString, name);
    QFETCH(QString, top);
    QFETCH(QString, stored_name);
    QFETCH(QString, stored_top);
    // The text holds a list, so [0] takes its one record.
    DateStampTemplateDialog dialog(Json::parse(ONE_TEMPLATE)[0]);
    child<QLineEdit>(&dialog, "name_edit")->setText(name);
    child<QLineEdit>(&dialog, "top_text_edit")->setText(top);
    child<QLineEdit>(&dialog, "bottom_text_edit")->setText(" 下段\u3000");
    child<QComboBox>(&dialog, "date_format_combo")->setCurrentIndex(3);
    // Set in capitals here and expected in small letters below. It comes before the edits of the
    // number fields, whose signals then refresh the preview with the new colour.
    child<date_stamps::ColorButton>(&dialog, "color_button")->set_color("#00FF00");
    child<QDoubleSpinBox>(&dialog, "diameter_spin")->setValue(25.5);
    child<QSpinBox>(&dialog, "font_size_spin")->setValue(14);
    child<QDoubleSpinBox>(&dialog, "line_width_spin")->setValue(0.8);
    // Starting from the original record keeps "id", "owner" and the order of the keys in the
    // expected text; only the form's own fields are replaced.
    Json expected = Json::parse(ONE_TEMPLATE)[0];
    expected["name"] = stored_name.toStdString();
    expected["top_text"] = stored_top.toStdString();
    expected["bottom_text"] = "下段";
    expected["date_format"] = "yyyy年m月d日";
    expected["color"] = "#00ff00";
    expected["diameter_mm"] = 25.5;
    expected["font_size"] = 14;
    expected["line_width"] = 0.8;
    QCOMPARE(compact(dialog.result_template()), compact(expected));
    // The preview follows the form (the colour button emits only when picked
    // by hand, so it shows up with the next edit).
    QCOMPARE(preview_value(&dialog, "top_text"), stored_top);
    // The preview gets the cleaned values, so an empty name already appears there as 日付印.
    QCOMPARE(preview_value(&dialog, "name"), stored_name);
    QCOMPARE(preview_date_text(&dialog), format_stamp_date(QDate::currentDate(), "yyyy年m月d日"));
}

void TestDateStampDialogs::template_dialog_starts_new_or_copy()
{
    // Nothing, or an empty record: a new template with a fresh id and the defaults.
    for (const Json& start : {Json(), Json::object()}) {
        DateStampTemplateDialog dialog(start);
        Json result = dialog.result_template();
        const QString id = stamp_template_id(result);
        // A UUID as text without braces has 32 digits and 4 hyphens, 36 characters in all.
        QCOMPARE(id.size(), 36);
        // The id is new each time, so it is checked by length and taken out before the rest is
        // compared.
        result.erase("id");
        QCOMPARE(compact(result), QStringLiteral(R"({"name":"新しい日付印","top_text":"承認","bottom_text":"担当者",)"
                                                 R"("date_format":"yy.m.d","color":"#d32f2f","diameter_mm":21.0,)"
                                                 R"("font_size":10,"line_width":1.3})"));
        QCOMPARE(preview_date_text(&dialog), format_stamp_date(QDate::currentDate(), "yy.m.d"));
        QCOMPARE(preview_value(&dialog, "top_text"), QStringLiteral("承認"));
    }
    // A record with an unknown date format shows the first entry.
    const Json odd = Json::parse(R"({"id": "x", "date_format": "dd/mm"})");
    DateStampTemplateDialog dialog(odd);
    QCOMPARE(child<QComboBox>(&dialog, "date_format_combo")->currentIndex(), 0);
    // This record has an id and therefore counts as an existing one: its missing name shows as an
    // empty field and not as the 新しい日付印 of a new template.
    QCOMPARE(child<QLineEdit>(&dialog, "name_edit")->text(), QString());
    QCOMPARE(QString::fromStdString(dialog.result_template()["id"].get<std::string>()), QStringLiteral("x"));
}

void TestDateStampDialogs::create_with_empty_name_stores_default_name()
{
    TempHome home;
    DateStampTemplateStore store;
    DateStampManagerDialog manager(store);
    QSignalSpy changed(&manager, &DateStampManagerDialog::templates_changed);
    // Planted before the click, which blocks until the form has closed.
    when_shown<DateStampTemplateDialog>([](DateStampTemplateDialog* dialog) {
        child<QLineEdit>(dialog, "name_edit")->clear();
        click(dialog, "登録・更新");
    });
    click(&manager, "新規");
    QCOMPARE(changed.count(), 1);
    // A store without a file starts with three default templates, and the new one is added behind
    // them.
    QCOMPARE(names_of(store.all()), QStringList({"承認印", "受付印", "確認印", "日付印"}));
    QCOMPARE(list_texts(&manager), names_of(store.all()));
    // The entry just created becomes the current one: row 3 is the fourth.
    QCOMPARE(child<QListWidget>(&manager, "template_list")->currentRow(), 3);
    QCOMPARE(preview_value(&manager, "name"), QStringLiteral("日付印"));
    // Written through to the file.
    QCOMPARE(names_of(DateStampTemplateStore().all()), names_of(store.all()));

    // Cancelling changes nothing.
    when_shown<DateStampTemplateDialog>([](DateStampTemplateDialog* dialog) { click(dialog, "キャンセル"); });
    click(&manager, "新規");
    // Still 1 from the first round: a cancelled form sends no signal.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store.all().size(), size_t(4));
}

void TestDateStampDialogs::edit_keeps_extra_keys_and_place()
{
    TempHome home;
    write_file(DateStampTemplateStore::default_path(),
               QByteArray(ONE_TEMPLATE).replace("}]", "}, {\"id\": \"b\", \"name\": \"二\"}]"));
    // The text "}]" occurs once, at the end of the list, so the replacement above adds a second
    // record behind the first. With two records it can be seen that the edited one keeps its
    // place.
    DateStampTemplateStore store;
    DateStampManagerDialog manager(store);
    QSignalSpy changed(&manager, &DateStampManagerDialog::templates_changed);
    QCOMPARE(child<QListWidget>(&manager, "template_list")->currentRow(), 0);
    when_shown<DateStampTemplateDialog>([](DateStampTemplateDialog* dialog) {
        // The form opens with the values of the selected record.
        QCOMPARE(child<QLineEdit>(dialog, "name_edit")->text(), QStringLiteral("一"));
        QCOMPARE(child<QDoubleSpinBox>(dialog, "diameter_spin")->value(), 30.0);
        child<QLineEdit>(dialog, "top_text_edit")->setText("\u3000承認\u3000");
        click(dialog, "登録・更新");
    });
    click(&manager, "編集");
    QCOMPARE(changed.count(), 1);
    // The edited text is trimmed, the untouched fields keep their values, and "owner", which the
    // form does not know, is still in its place at the end.
    QCOMPARE(compact(store.all()[0]),
             QStringLiteral(R"({"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"一","top_text":"承認",)"
                            R"("bottom_text":"下","date_format":"yyyy/mm/dd","color":"#123456","diameter_mm":30.0,)"
                            R"("font_size":12,"line_width":2.0,"owner":"総務"})"));
    QCOMPARE(names_of(store.all()), QStringList({"一", "二"}));
    QCOMPARE(child<QListWidget>(&manager, "template_list")->currentRow(), 0);
    QCOMPARE(compact(DateStampTemplateStore().all()[0]), compact(store.all()[0]));
}

void TestDateStampDialogs::duplicate_appends_copy_and_selects_it()
{
    TempHome home;
    DateStampTemplateStore store;
    DateStampManagerDialog manager(store);
    QSignalSpy changed(&manager, &DateStampManagerDialog::templates_changed);
    auto* list = child<QListWidget>(&manager, "template_list");
    // Row 1 and not the first, so that a copy made from the wrong record would be noticed.
    list->setCurrentRow(1);
    const Json original = store.all()[1];
    click(&manager, "複製");
    QCOMPARE(changed.count(), 1);
    const std::vector<DateStampTemplate> all = store.all();
    QCOMPARE(names_of(all), QStringList({"承認印", "受付印", "確認印", "受付印 コピー"}));
    // The copy goes to the end of the list and not next to its source, and the selection moves to
    // it.
    QCOMPARE(list->currentRow(), 3);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("受付印 コピー"));
    Json copy = all[3];
    QVERIFY(stamp_template_id(copy) != stamp_template_id(original));
    QCOMPARE(stamp_template_id(copy).size(), 36);
    // With id and name put back to those of the source, whatever still differs is a field that was
    // not copied.
    copy["id"] = original["id"];
    copy["name"] = original["name"];
    QCOMPARE(compact(copy), compact(original));

    // Without a current entry nothing happens.
    list->setCurrentRow(-1);
    // No answer is planted for these clicks. A button that opened its dialog anyway would leave
    // the test waiting in it.
    click(&manager, "複製");
    click(&manager, "編集");
    click(&manager, "削除");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store.all().size(), size_t(4));
}

void TestDateStampDialogs::delete_asks_first_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("names");
    // Row 1, 受付印, is the one up for deletion.
    QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList({"承認印", "確認印"});
    QTest::newRow("no") << int(QMessageBox::No) << QStringList({"承認印", "受付印", "確認印"});
}

void TestDateStampDialogs::delete_asks_first()
{
    QFETCH(int, answer);
    QFETCH(QStringList, names);
    TempHome home;
    DateStampTemplateStore store;
    DateStampManagerDialog manager(store);
    QSignalSpy changed(&manager, &DateStampManagerDialog::templates_changed);
    child<QListWidget>(&manager, "template_list")->setCurrentRow(1);
    RecordingMessageBoxes boxes;
    // Queued before the click, because the question is asked while the click is being handled.
    boxes.answers << QMessageBox::StandardButton(answer);
    click(&manager, "削除");
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Question);
    QCOMPARE(boxes.shown[0].title, QStringLiteral("日付印を削除"));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("「受付印」を削除しますか？"));
    QCOMPARE(boxes.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter by habit deletes nothing.
    QCOMPARE(boxes.shown[0].default_button, QMessageBox::No);
    QCOMPARE(names_of(store.all()), names);
    QCOMPARE(list_texts(&manager), names);
    QCOMPARE(changed.count(), answer == QMessageBox::Yes ? 1 : 0);
    // After a deletion the selection returns to the first row; after a No it stays on row 1.
    QCOMPARE(child<QListWidget>(&manager, "template_list")->currentRow(), answer == QMessageBox::Yes ? 0 : 1);
}

void TestDateStampDialogs::deleting_only_template_shows_defaults()
{
    TempHome home;
    write_file(DateStampTemplateStore::default_path(), ONE_TEMPLATE);
    DateStampTemplateStore store;
    DateStampManagerDialog manager(store);
    QCOMPARE(list_texts(&manager), QStringList({"一"}));
    RecordingMessageBoxes boxes;
    boxes.answers << QMessageBox::Yes;
    click(&manager, "削除");
    // An empty store falls back to the three default templates, so the manager does not end up
    // with an empty list. The fresh store further down finds the same three.
    QCOMPARE(list_texts(&manager), QStringList({"承認印", "受付印", "確認印"}));
    QCOMPARE(child<QListWidget>(&manager, "template_list")->currentRow(), 0);
    QCOMPARE(preview_value(&manager, "name"), QStringLiteral("承認印"));
    QCOMPARE(names_of(DateStampTemplateStore().all()), QStringList({"承認印", "受付印", "確認印"}));
}

void TestDateStampDialogs::manager_preview_follows_selection()
{
    TempHome home;
    // Elements the store cannot address by id are kept but not listed.
    write_file(DateStampTemplateStore::default_path(),
               QByteArray(ONE_TEMPLATE).replace("[{", R"([7, {"name": "無印"}, {"id": "c", "name": ""}, {)"));
    // The replacement puts three elements before the usual one: a number, a record without id and
    // a record with an empty name. The file then holds four, of which two can be listed.
    DateStampTemplateStore store;
    DateStampManagerDialog manager(store);
    // A template with an empty name is listed as 日付印. List rows and store places differ here: row
    // 1 is the fourth element, so the manager has to find records by id and not by row.
    QCOMPARE(list_texts(&manager), QStringList({"日付印", "一"}));
    auto* list = child<QListWidget>(&manager, "template_list");
    list->setCurrentRow(1);
    QCOMPARE(preview_value(&manager, "name"), QStringLiteral("一"));
    QCOMPARE(preview_date_text(&manager), format_stamp_date(QDate::currentDate(), "yyyy/mm/dd"));
    // Without a current entry the preview keeps its picture.
    list->setCurrentRow(-1);
    QCOMPARE(preview_value(&manager, "name"), QStringLiteral("一"));
    // reload takes the id to select afterwards. An id that is not in the list selects the first
    // row.
    manager.reload("c");
    QCOMPARE(list->currentRow(), 0);
    manager.reload("missing");
    QCOMPARE(list->currentRow(), 0);
    // The two elements that are not listed are still in the store and are not dropped by
    // reloading.
    QCOMPARE(store.all().size(), size_t(4));
}

void TestDateStampDialogs::picker_builds_instance()
{
    TempHome home;
    DateStampTemplateStore store;
    DateStampPickerDialog picker(store);
    auto* combo = child<QComboBox>(&picker, "template_combo");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(child<QDateEdit>(&picker, "date_edit")->date(), QDate::currentDate());
    combo->setCurrentIndex(1);  // 受付印, "yy.m.d"
    // A day and a month of one digit show the padding: "yy.m.d" gives 26.1.5, while date_iso is
    // written as 2026-01-05.
    child<QDateEdit>(&picker, "date_edit")->setDate(QDate(2026, 1, 5));
    QCOMPARE(preview_date_text(&picker), QStringLiteral("26.1.5"));
    QCOMPARE(preview_value(&picker, "name"), QStringLiteral("受付印"));

    const Json stamp = store.all()[1];
    // A placed stamp is a full copy of its template with three keys added behind: the id again as
    // template_id, the date in ISO form and the date as printed. With the values copied, it does
    // not need the template any more to be drawn.
    Json expected = stamp;
    expected["template_id"] = stamp["id"];
    expected["date_iso"] = "2026-01-05";
    expected["date_text"] = "26.1.5";
    const DateStampInstance instance = picker.result_instance();
    QCOMPARE(compact(instance), compact(expected));
    QCOMPARE(json_format::text_value(instance, "date_iso"), QStringLiteral("2026-01-05"));
    QCOMPARE(json_format::text_value(instance, "date_text"), QStringLiteral("26.1.5"));

    // The preview follows the template's own format.
    combo->setCurrentIndex(2);  // 確認印, "yyyy.m.d"
    // Changing the template keeps the date chosen before; only the way it is written changes.
    QCOMPARE(preview_date_text(&picker), QStringLiteral("2026.1.5"));
    QCOMPARE(json_format::text_value(picker.result_instance(), "date_text"), QStringLiteral("2026.1.5"));
}

void TestDateStampDialogs::picker_without_templates_cannot_place()
{
    // A stored list without any usable template offers nothing to place.
    TempHome home;
    // A file with elements in it is not an empty store, so the three defaults do not step in,
    // although none of these elements can be used.
    write_file(DateStampTemplateStore::default_path(), R"([5, {"name": "id なし"}])");
    DateStampTemplateStore store;
    DateStampPickerDialog picker(store);
    QCOMPARE(child<QComboBox>(&picker, "template_combo")->count(), 0);
    QVERIFY(!button(&picker, "この日付印を配置")->isEnabled());
    // With no template to choose, the result is an empty record and not a half-filled one.
    QVERIFY(picker.result_instance().empty());
    QVERIFY(child<DateStampPreview>(&picker, "preview")->template_record().empty());

    // Adding one through the manager makes it available.
    when_shown<DateStampManagerDialog>([](DateStampManagerDialog* manager) {
        // The inner answer is planted from within the outer one, just before the click that needs
        // it. That click returns once the form is closed, and only then is the manager closed.
        when_shown<DateStampTemplateDialog>([](DateStampTemplateDialog* dialog) { click(dialog, "登録・更新"); });
        click(manager, "新規");
        click(manager, "閉じる");
    });
    click(&picker, "日付印を登録・編集");
    QCOMPARE(child<QComboBox>(&picker, "template_combo")->currentText(), QStringLiteral("新しい日付印"));
    QVERIFY(button(&picker, "この日付印を配置")->isEnabled());
    // The two unusable elements are still counted, with the new template behind them.
    QCOMPARE(store.all().size(), size_t(3));
}

void TestDateStampDialogs::picker_reload_after_manager_data()
{
    QTest::addColumn<bool>("delete_selected");
    QTest::addColumn<QString>("current");
    QTest::newRow("selected template deleted") << true << "承認印";
    QTest::newRow("selected template kept") << false << "受付印";
}

void TestDateStampDialogs::picker_reload_after_manager()
{
    QFETCH(bool, delete_selected);
    QFETCH(QString, current);
    TempHome home;
    DateStampTemplateStore store;
    DateStampPickerDialog picker(store);
    auto* combo = child<QComboBox>(&picker, "template_combo");
    // The picker stands on 受付印 when the manager opens. Whether it is still there afterwards
    // depends on that template alone, not on its row.
    combo->setCurrentIndex(1);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    when_shown<DateStampManagerDialog>([delete_selected](DateStampManagerDialog* manager) {
        // A change made in the manager is written through even if the picker is cancelled later.
        click(manager, "複製");
        if (delete_selected) {
            // Making the copy moved the selection to the new entry, so row 1 has to be chosen
            // again before deleting.
            child<QListWidget>(manager, "template_list")->setCurrentRow(1);
            click(manager, "削除");
        }
        click(manager, "閉じる");
    });
    click(&picker, "日付印を登録・編集");
    QCOMPARE(combo->currentText(), current);
    QCOMPARE(preview_value(&picker, "name"), current);
    // Three defaults and one copy make 4; with one deleted it is 3 again.
    QCOMPARE(combo->count(), delete_selected ? 3 : 4);
    // The row in the picker can serve as a place in the store here because every stored element is
    // usable; with elements that are not listed the two would differ.
    QCOMPARE(stamp_template_id(picker.result_instance()), stamp_template_id(store.all()[combo->currentIndex()]));
    picker.reject();
    QCOMPARE(DateStampTemplateStore().all().size(), size_t(delete_selected ? 3 : 4));
}

void TestDateStampDialogs::instance_dialog_date_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QDate>("shown");
    QTest::newRow("no date_iso") << R"({"top_text": "承認"})" << QDate::currentDate();
    QTest::newRow("valid") << R"({"date_iso": "2026-01-05"})" << QDate(2026, 1, 5);
    // The text has the right form but names a day that does not exist, so it falls back to today
    // like the unreadable values.
    QTest::newRow("impossible date") << R"({"date_iso": "2026-02-30"})" << QDate::currentDate();
    QTest::newRow("other form") << R"({"date_iso": "2026/01/05"})" << QDate::currentDate();
    // The digits would make a date, but a number is not taken as text.
    QTest::newRow("not text") << R"({"date_iso": 20260105})" << QDate::currentDate();
}

void TestDateStampDialogs::instance_dialog_date()
{
    QFETCH(QString, record);
    QFETCH(QDate, shown);
    DateStampInstanceDialog dialog(Json::parse(record.toStdString()));
    QCOMPARE(child<QDateEdit>(&dialog, "date_edit")->date(), shown);
    const DateStampInstance result = dialog.result_data();
    // Qt's pattern writes the month as MM, whereas the stamp codes use m and mm for it; the two
    // kinds of pattern cannot be swapped.
    QCOMPARE(json_format::text_value(result, "date_iso"), shown.toString("yyyy-MM-dd"));
    // None of the records names a format, so the date is written in the first one, "yy.m.d".
    QCOMPARE(json_format::text_value(result, "date_text"), format_stamp_date(shown, "yy.m.d"));
    QCOMPARE(preview_date_text(&dialog), format_stamp_date(shown, "yy.m.d"));
}

void TestDateStampDialogs::instance_dialog_result_keeps_other_keys()
{
    const Json instance = Json::parse(R"({"id": "t", "name": "受付印", "top_text": "受付", "bottom_text": "事務局",
        "date_format": "yy.m.d", "color": "#d32f2f", "diameter_mm": 21.0, "font_size": 10, "line_width": 1.3,
        "template_id": "t", "date_iso": "2026-07-11", "date_text": "26.7.11", "group_id": "g"})");
    DateStampInstanceDialog dialog(instance);
    QCOMPARE(child<QLineEdit>(&dialog, "top_text_edit")->text(), QStringLiteral("受付"));
    QCOMPARE(preview_date_text(&dialog), QStringLiteral("26.7.11"));
    child<QLineEdit>(&dialog, "top_text_edit")->setText("\u3000至急 ");
    child<QDateEdit>(&dialog, "date_edit")->setDate(QDate(2026, 1, 5));
    // Index 2 is "yyyy/mm/dd", which pads with zeros: 5 January becomes 2026/01/05.
    child<QComboBox>(&dialog, "date_format_combo")->setCurrentIndex(2);
    child<QSpinBox>(&dialog, "font_size_spin")->setValue(12);
    QCOMPARE(preview_date_text(&dialog), QStringLiteral("2026/01/05"));
    QCOMPARE(preview_value(&dialog, "top_text"), QStringLiteral("至急"));
    // The edited keys stay where they were in the record, and those without a field (id, name,
    // template_id and group_id) come back unchanged.
    QCOMPARE(compact(dialog.result_data()),
             QStringLiteral(R"({"id":"t","name":"受付印","top_text":"至急","bottom_text":"事務局",)"
                            R"("date_format":"yyyy/mm/dd","color":"#d32f2f","diameter_mm":21.0,"font_size":12,)"
                            R"("line_width":1.3,"template_id":"t","date_iso":"2026-01-05","date_text":"2026/01/05",)"
                            R"("group_id":"g"})"));

    // Keys the record lacks are added after the others.
    DateStampInstanceDialog bare(Json::parse(R"({"group_id": "g"})"));
    QCOMPARE(child<QDoubleSpinBox>(&bare, "diameter_spin")->value(), 21.0);
    QCOMPARE(child<date_stamps::ColorButton>(&bare, "color_button")->text(), QStringLiteral("#d32f2f"));
    // The bare record has no date, so the dialog starts from today and writes that into the
    // result.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    QCOMPARE(compact(bare.result_data()),
             QStringLiteral(R"({"group_id":"g","top_text":"","bottom_text":"","date_format":"yy.m.d",)"
                            R"("date_iso":"%1","date_text":"%2","color":"#d32f2f","diameter_mm":21.0,)"
                            R"("font_size":10,"line_width":1.3})")
                 .arg(today, format_stamp_date(QDate::currentDate(), "yy.m.d")));
}

void TestDateStampDialogs::failed_save_is_shown_and_edit_kept_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("names");
    // All four start from the first row, 承認印: edit renames it, duplicate copies it to the end and
    // delete removes it. The names are those expected in memory although saving fails.
    QTest::newRow("create") << "新規" << QStringList({"承認印", "受付印", "確認印", "新しい日付印"});
    QTest::newRow("edit") << "編集" << QStringList({"変更後", "受付印", "確認印"});
    QTest::newRow("duplicate") << "複製" << QStringList({"承認印", "受付印", "確認印", "承認印 コピー"});
    QTest::newRow("delete") << "削除" << QStringList({"受付印", "確認印"});
}

void TestDateStampDialogs::failed_save_is_shown_and_edit_kept()
{
    QFETCH(QString, action);
    QFETCH(QStringList, names);
    TempHome home;
    DateStampTemplateStore store;
    // Taken before the folder is closed to writing, for the comparison at the end.
    const QByteArray before = read_file(store.path());
    const QString folder = QFileInfo(store.path()).absolutePath();

    // Make the data folder read-only. A user for whom that does not stop
    // writes (root) meets a folder where the temporary file has to go.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Runs on every early return of a failed check too. It was made after the temporary home, so
    // it acts first and the folder is writable again by the time the home goes.
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(store.temp_path()).removeRecursively();
    });
    {
        QFile probe(folder + "/probe");
        // If the probe opens in spite of the permissions, the block has to come from the folder at
        // the temporary path, since a file cannot be opened for writing where a folder stands.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QVERIFY(QDir().mkpath(store.temp_path()));
        }
    }

    DateStampManagerDialog manager(store);
    QSignalSpy changed(&manager, &DateStampManagerDialog::templates_changed);
    RecordingMessageBoxes boxes;
    // Only the delete row asks a question; the failed save that follows is shown as a message of
    // its own.
    boxes.answers << QMessageBox::Yes;  // the delete question
    if (action == "新規" || action == "編集") {
        when_shown<DateStampTemplateDialog>([action](DateStampTemplateDialog* dialog) {
            if (action == "編集") {
                child<QLineEdit>(dialog, "name_edit")->setText("変更後");
            }
            click(dialog, "登録・更新");
        });
    }
    click(&manager, action);

    // The last box and not the first, because in the delete row the question was shown before the
    // error.
    const RecordingMessageBoxes::Shown& last = boxes.shown.last();
    QCOMPARE(last.icon, QMessageBox::Critical);
    QCOMPARE(last.title, QStringLiteral("保存エラー"));
    QVERIFY2(last.text.startsWith("日付印テンプレートを保存できませんでした。"), qPrintable(last.text));
    // The message names the file with the separators of the platform, so the path is converted
    // before it is searched for.
    QVERIFY(last.text.contains(QDir::toNativeSeparators(store.path())));
    // The edit stays in memory and on screen; the file is untouched.
    QCOMPARE(names_of(store.all()), names);
    QCOMPARE(list_texts(&manager), names);
    // The signal goes out even though saving failed, because the list in memory did change and
    // others have to follow it.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(read_file(store.path()), before);

    // Once the folder is writable again the next change stores everything.
    restore.dismiss();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(store.temp_path()).removeRecursively();
    click(&manager, "複製");
    // The store writes its whole list and not just the latest change, so this save also brings in
    // the edit that failed before.
    QCOMPARE(names_of(DateStampTemplateStore().all()), names_of(store.all()));
    // A finished save leaves no temporary file behind.
    QVERIFY(!QFileInfo::exists(store.temp_path()));
}

void TestDateStampDialogs::screenshots()
{
    // Renders the four dialogs; the pictures are kept when
    // QUILLFERN_SCREENSHOT_DIR names a folder.
    TempHome home;
    DateStampTemplateStore store;
    const QString folder = qEnvironmentVariable("QUILLFERN_SCREENSHOT_DIR");
    DateStampManagerDialog manager(store);
    child<QListWidget>(&manager, "template_list")->setCurrentRow(1);
    DateStampPickerDialog picker(store);
    child<QDateEdit>(&picker, "date_edit")->setDate(QDate(2026, 7, 11));
    DateStampTemplateDialog editor(store.all()[1]);
    // Built from the picker's result, so the dialog shows a real placed stamp with the date set
    // above.
    DateStampInstanceDialog instance(picker.result_instance());
    const std::pair<QWidget*, const char*> shots[] = {{&manager, "date_stamp_manager.png"},
                                                      {&picker, "date_stamp_picker.png"},
                                                      {&editor, "date_stamp_template.png"},
                                                      {&instance, "date_stamp_instance.png"}};
    for (const auto& [widget, name] : shots) {
        widget->show();
        // Waits until the window is on screen, so that the picture is taken after its layout is
        // done.
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        const QImage image = widget->grab().toImage();
        QCOMPARE(image.size(), widget->size());
        if (!folder.isEmpty()) {
            QVERIFY(image.save(QDir(folder).filePath(QString::fromLatin1(name))));
        }
        // Hidden again before the next turn, so that one dialog at a time is on screen.
        widget->hide();
    }
}

QTEST_MAIN(TestDateStampDialogs)
#include "test_date_stamp_dialogs.moc"
