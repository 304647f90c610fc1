// Annotations of other people, made by pikepdf as a review would leave them
// (authors, colours, dates, popups, a reply), through the editor's save with
// and without editing one of them, judged by pikepdf and qpdf.

#include "core/annotation_pdf.h"
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace annotation_model;
using namespace pdf_fixtures;

namespace {

const QStringList REVIEW = {"rv-square", "rv-note", "rv-reply", "rv-free"};

using Edit = std::function<void(AnnotationModel&)>;

// The annotation's /NM of every record, by the record's object number.
QHash<int, QString> names_by_xref(const QString& path)
{
    QHash<int, QString> names;
    const PdfDocument document = PdfDocument::open(path);
    for (const PdfAnnotation& a : document.page(0).annotations()) {
        names.insert(a.xref(), a.text_entry("NM").value_or(QString()));
    }
    return names;
}

// The digest without its reply link, which holds the answered annotation
// itself; the link is compared by name ("irt").
QJsonObject without_reply_target(QJsonObject entry)
{
    QJsonObject digest = entry["digest"].toObject();
    digest.remove("/IRT");
    entry["digest"] = digest;
    return entry;
}

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestForeignAnnotationEdits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void saved_with_and_without_an_edit_data();
    void saved_with_and_without_an_edit();

private:
    QTemporaryDir m_dir;
};

void TestForeignAnnotationEdits::initTestCase()
{
    if (foreign_python().isEmpty()) {
        QSKIP("pikepdf is missing (package python3-pikepdf)");
    }
    QVERIFY(m_dir.isValid());
}

void TestForeignAnnotationEdits::saved_with_and_without_an_edit_data()
{
    QTest::addColumn<QString>("edited"); // the /NM of the annotation edited; empty for none
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QStringList>("changed_keys"); // what the edit must change

    QTest::newRow("nothing edited: every dictionary as it was") << QString() << Edit() << QStringList();
    QTest::newRow("square moved and recoloured")
        << "rv-square"
        << Edit([](AnnotationModel& m) {
               m.rect.translate(27, 13.5);
               m.color = m.line_color = QStringLiteral("#2e7d32");
           })
        << QStringList{"/Rect", "/C", "/Subj", "/M"};
    QTest::newRow("note's text rewritten") << "rv-note"
                                           << Edit([](AnnotationModel& m) { m.text = QStringLiteral("最終版です"); })
                                           << QStringList{"/Contents", "/Subj", "/M"};
    QTest::newRow("reply moved") << "rv-reply" << Edit([](AnnotationModel& m) { m.rect.translate(40, 0); })
                                 << QStringList{"/Rect", "/Subj", "/M"};
    QTest::newRow("free text recoloured and rewritten")
        << "rv-free"
        << Edit([](AnnotationModel& m) {
               m.color = QStringLiteral("#1565c0");
               m.text = QStringLiteral("別の言葉");
           })
        << QStringList{"/Contents", "/DA", "/Subj", "/M"};
}

void TestForeignAnnotationEdits::saved_with_and_without_an_edit()
{
    QFETCH(QString, edited);
    QFETCH(Edit, edit);
    QFETCH(QStringList, changed_keys);
    static int run = 0;
    const QString path = m_dir.filePath(QString("review-%1.pdf").arg(++run));
    QVERIFY(write_foreign(path, "review"));
    const std::optional<QJsonObject> before = foreign_annotations(path);
    QVERIFY(before);
    QCOMPARE(before->keys().size(), REVIEW.size());
    QCOMPARE((*before)["rv-reply"].toObject()["irt"].toString(), QString("rv-note"));

    std::vector<AnnotationModel> models = load_models_from_pdf(PdfDocument::open(path));
    QCOMPARE(models.size(), size_t(4)); // the popups are not read
    const QHash<int, QString> names = names_by_xref(path);
    AnnotationModel* target = nullptr;
    for (AnnotationModel& m : models) {
        if (names.value(m.source_xref.value_or(0)) == edited) {
            target = &m;
        }
    }
    if (!edited.isEmpty()) {
        QVERIFY(target);
        edit(*target);
    }
    const AnnotationModel wanted = target ? *target : AnnotationModel();
    const std::vector<AnnotationModel> back = save_models_in_place(path, models);
    QCOMPARE(back.size(), models.size());

    QString report;
    QVERIFY2(qpdf_check(path, &report), qPrintable(report));
    const std::optional<QJsonObject> after = foreign_annotations(path);
    QVERIFY(after);
    QCOMPARE(after->keys(), before->keys());
    for (const QString& name : REVIEW) {
        const QJsonObject was = (*before)[name].toObject();
        const QJsonObject is = (*after)[name].toObject();
        // Reply and popup links hold whatever happened to their annotations.
        QCOMPARE(is["irt"], was["irt"]);
        QCOMPARE(is["popup_parent"], was["popup_parent"]);
        if (name != edited) {
            QVERIFY2(without_reply_target(is) == without_reply_target(was), qPrintable(name + " changed"));
            continue;
        }
        const QJsonObject old_dict = was["digest"].toObject();
        const QJsonObject new_dict = is["digest"].toObject();
        // Who wrote it and when, its popup and its place in a thread stay.
        for (const char* key : {"/T", "/CreationDate", "/Popup", "/IRT", "/RT", "/NM", "/Name", "/F"}) {
            QVERIFY2(new_dict[key] == old_dict[key], key);
        }
        for (const QString& key : changed_keys) {
            QVERIFY2(new_dict[key] != old_dict[key], qPrintable(key + " did not change"));
        }
        QVERIFY(new_dict["/Subj"].toString().startsWith("(QuillFern|kind="));
    }

    // Reading is as before: the edited record reads back as edited, the
    // others as they were read.
    const QHash<int, QString> names_after = names_by_xref(path);
    for (const AnnotationModel& m : back) {
        const QString name = names_after.value(m.source_xref.value_or(0));
        QVERIFY2(REVIEW.contains(name), qPrintable(name));
        if (name == edited) {
            QCOMPARE(m.text, wanted.text);
            QCOMPARE(m.color, wanted.color);
            QVERIFY(std::abs(m.rect.x() - wanted.rect.x()) < 0.01 && std::abs(m.rect.y() - wanted.rect.y()) < 0.01);
        }
    }
}

QTEST_MAIN(TestForeignAnnotationEdits)
#include "test_foreign_annotation_edits.moc"
