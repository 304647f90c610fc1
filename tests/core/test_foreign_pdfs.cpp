// PDFs as other programs write them (pikepdf, then qpdf for object streams,
// linearization and the four kinds of owner-password protection), run
// through every in-place operation and every page operation, and judged by
// readers other than our engine: qpdf (--check, --json, --show-encryption),
// pikepdf (annotation dictionaries and appearance streams), pdftotext and
// poppler's rendering.

#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "core/pdf_tools.h"
#include "core/safe_write.h"
#include "support/pdf_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace pdf_fixtures;

namespace {

// qpdf options that turn the pikepdf file into each variant; an empty user
// password with restricted permissions: the file opens without a password.
struct Variant {
    const char* name;
    QStringList options;
};

const std::vector<Variant>& variants()
{
    static const std::vector<Variant> list = {
        {"pikepdf", {}},
        {"object streams", {"--object-streams=generate"}},
        {"linearized", {"--linearize"}},
        {"RC4-40", {"--allow-weak-crypto", "--encrypt", "", "owner", "40", "--print=n", "--modify=n", "--"}},
        {"RC4-128", {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--print=low",
                     "--modify=none", "--extract=n", "--"}},
        {"AES-128", {"--encrypt", "", "owner", "128", "--use-aes=y", "--print=low", "--modify=annotate", "--"}},
        {"AES-256", {"--encrypt", "", "owner", "256", "--print=low", "--modify=form", "--extract=n", "--"}},
        {"AES-256, object streams", {"--object-streams=generate", "--encrypt", "", "owner", "256", "--modify=none", "--"}},
    };
    return list;
}

// Annotations the operation must leave exactly as they are.
const QStringList ALL_FOREIGN = {"fg-highlight", "fg-note",        "fg-ink",          "fg-stamp",
                                 "fg-underline", "fg-circle",      "fg-square",       "fg-field-name",
                                 "fg-field-agree", "fg-field-city"};

// Where each foreign annotation of page 1 lies (PDF space, origin bottom left).
const QList<QPair<QString, QRectF>> REGIONS = {
    {"fg-highlight", QRectF(100, 600, 200, 20)}, {"fg-note", QRectF(320, 600, 20, 20)},
    {"fg-ink", QRectF(100, 400, 200, 100)},      {"fg-stamp", QRectF(100, 200, 150, 60)},
    {"fg-underline", QRectF(100, 540, 200, 20)}, {"fg-circle", QRectF(350, 200, 100, 100)},
    {"fg-square", QRectF(350, 400, 150, 100)},
};

QImage region(const QImage& page, const QRectF& pdf_rect, int dpi = 50)
{
    const double s = dpi / 72.0;
    const QRect r(int(pdf_rect.left() * s) - 2, int((842 - pdf_rect.bottom()) * s) - 2,
                  int(pdf_rect.width() * s) + 4, int(pdf_rect.height() * s) + 4);
    return page.copy(r);
}

// Field full names with their values and defaults, as qpdf reads the form.
QStringList form_fields(const QJsonObject& json)
{
    QStringList out;
    for (const QJsonValue& field : json["acroform"].toObject()["fields"].toArray()) {
        const QJsonObject f = field.toObject();
        out << f["fullname"].toString() + "=" + f["value"].toVariant().toString() + " default "
                + f["defaultvalue"].toVariant().toString();
    }
    return out;
}

QStringList form_fields(const QString& path)
{
    const auto json = qpdf_json(path, {"acroform"});
    return json ? form_fields(*json) : QStringList{"<qpdf failed>"};
}

// Bookmark titles with their 1-based pages, nested ones indented.
QStringList bookmarks(const QJsonObject& json)
{
    QStringList out;
    std::function<void(const QJsonArray&, const QString&)> walk = [&](const QJsonArray& items, const QString& indent) {
        for (const QJsonValue& item : items) {
            const QJsonObject o = item.toObject();
            out << indent + o["title"].toString() + " p" + QString::number(o["destpageposfrom1"].toInt());
            walk(o["kids"].toArray(), indent + "  ");
        }
    };
    walk(json["outlines"].toArray(), QString());
    return out;
}

// What must survive a rewrite at document level, as qpdf and pikepdf read it.
struct DocumentFacts {
    QJsonObject encryption; // qpdf's view: permissions, method, key length
    QStringList fields;
    QStringList bookmarks;
    QStringList attachments;
    QJsonObject info; // XMP title and document information
};

DocumentFacts facts_of(const QString& path)
{
    DocumentFacts facts;
    const QJsonObject json = qpdf_json(path, {"encrypt", "acroform", "outlines", "attachments"}).value_or(QJsonObject());
    facts.encryption = json["encrypt"].toObject();
    facts.fields = form_fields(json);
    facts.bookmarks = bookmarks(json);
    facts.attachments = json["attachments"].toObject().keys();
    facts.info = foreign_info(path).value_or(QJsonObject());
    return facts;
}

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the editor adds on the first save: a note and a date stamp, clear
// of the foreign annotations (scene units, origin top left).
std::vector<AnnotationModel> added_records()
{
    AnnotationModel note;
    note.id = annotation_model::new_model_id();
    note.kind = "note";
    note.rect = QRectF(540, 80, 180, 105);
    note.text = "確認済み";
    AnnotationModel stamp;
    stamp.id = annotation_model::new_model_id();
    stamp.kind = "date_stamp";
    stamp.rect = QRectF(270, 100, 80.36, 80.36);
    stamp.color = "#d32f2f";
    stamp.date_stamp = nlohmann::ordered_json{{"id", "6f1c2a8e-0d3b-4c57-9a41-2b7e5d9c8f10"},
                                              {"name", "承認印"},
                                              {"top_text", "承認"},
                                              {"bottom_text", "担当"},
                                              {"date_format", "yyyy年m月d日"},
                                              {"color", "#d32f2f"},
                                              {"diameter_mm", 21.0},
                                              {"font_size", 10},
                                              {"line_width", 1.3},
                                              {"date_iso", "2026-07-11"},
                                              {"date_text", "2026年7月11日"}};
    return {note, stamp};
}

QStringList editor_kinds(const QString& path)
{
    QStringList kinds;
    for (const AnnotationModel& m : annotation_model::load_models_from_pdf(PdfDocument::open(path))) {
        kinds << m.kind;
    }
    kinds.sort();
    return kinds;
}

} // namespace

class TestForeignPdfs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void in_place_operations_keep_the_rest_data();
    void in_place_operations_keep_the_rest();
    void reorder_over_the_file_keeps_document_level_data();
    void reorder_over_the_file_keeps_document_level();
    void clear_metadata_refused_before_writing_data();
    void clear_metadata_refused_before_writing();
    void page_copies_keep_forms_data();
    void page_copies_keep_forms();
    void page_operations_read_every_variant_data();
    void page_operations_read_every_variant();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A copy of the rich fixture in the given variant (each variant made once).
    QString fixture(const QString& variant, const QString& name = "doc.pdf");
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_made;
};

void TestForeignPdfs::initTestCase()
{
    if (foreign_python().isEmpty() || !have_tool("qpdf") || !have_tool("pdftoppm")) {
        QSKIP("python3-pikepdf, qpdf or poppler-utils missing: scripts/install-deps.sh installs them");
    }
}

void TestForeignPdfs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestForeignPdfs::fixture(const QString& variant, const QString& name)
{
    const QString made = m_made.filePath(variant + ".pdf");
    if (!QFileInfo::exists(made)) {
        const QString plain = m_made.filePath("plain.pdf");
        if (!QFileInfo::exists(plain) && !write_foreign(plain, "rich")) {
            return QString();
        }
        for (const Variant& v : variants()) {
            if (variant == v.name && !(v.options.isEmpty() ? QFile::copy(plain, made) : qpdf_rewrite(plain, made, v.options))) {
                return QString();
            }
        }
    }
    return QFile::copy(made, path(name)) ? path(name) : QString();
}

void TestForeignPdfs::in_place_operations_keep_the_rest_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("operation");
    for (const Variant& v : variants()) {
        for (const char* op : {"annotations", "headings"}) {
            QTest::newRow(QByteArray(v.name) + ": " + op) << QString(v.name) << QString(op);
        }
    }
}

// The annotation save twice, the headings engine twice and its removal, on
// every variant:
// the file stays valid and keeps its protection (same permissions), form,
// bookmarks and attachments; every annotation the operation must leave alone
// keeps its dictionary, appearance stream, inline storage and rendering; the
// editor's records are neither doubled nor lost.
void TestForeignPdfs::in_place_operations_keep_the_rest()
{
    QFETCH(QString, variant);
    QFETCH(QString, operation);
    const QString file = fixture(variant);
    QVERIFY(!file.isEmpty());
    const DocumentFacts before = facts_of(file);
    const auto annots_before = foreign_annotations(file);
    QVERIFY(annots_before);
    const QImage page_before = poppler_render(file, 0, 50);
    QVERIFY(!page_before.isNull());
    QStringList kinds_after = editor_kinds(file);
    const QString protection = qpdf_encryption(file);
    QVERIFY(!protection.isEmpty());

    for (int round = 0; round < 2; ++round) {
        if (operation == "annotations") {
            // Annotated and stamped on the first save, read back and saved
            // unchanged on the second.
            std::vector<AnnotationModel> models = annotation_model::load_models_from_pdf(PdfDocument::open(file));
            if (round == 0) {
                for (const AnnotationModel& added : added_records()) {
                    models.push_back(added);
                    kinds_after << added.kind;
                }
                kinds_after.sort();
            }
            // What the save returns is what the file holds.
            const std::vector<AnnotationModel> saved = annotation_model::save_models_in_place(file, models);
            const std::vector<AnnotationModel> reread =
                annotation_model::load_models_from_pdf(PdfDocument::open(file));
            QCOMPARE(saved.size(), reread.size());
            for (size_t i = 0; i < saved.size(); ++i) {
                QVERIFY2(annotation_model::same_record(saved[i], reread[i]), qPrintable(saved[i].kind));
            }
        } else {
            auto settings = heading_page_number_pdf::default_settings(3);
            settings["top"]["enabled"] = true;
            settings["top"]["text"] = "Heading";
            settings["page"]["enabled"] = true;
            heading_page_number_pdf::overwrite_settings(file, settings);
            if (round == 1) {
                heading_page_number_pdf::remove_all(file);
            }
        }
        QString report;
        QVERIFY2(qpdf_check(file, &report), qPrintable(report));
    }

    DocumentFacts after = facts_of(file);
    QCOMPARE(qpdf_encryption(file), protection);
    QCOMPARE(after.encryption, before.encryption);
    QCOMPARE(after.fields, before.fields);
    QCOMPARE(after.bookmarks, before.bookmarks);
    QCOMPARE(after.attachments, before.attachments);
    QCOMPARE(after.info, before.info);
    QCOMPARE(after.info["xmp_title"].toString(), QString("Foreign fixture"));
    // The date stamp shows its texts on page 1.
    const QString first = operation == "annotations" ? "Foreign page 1 承認 2026年7月11日 担当" : "Foreign page 1";
    QCOMPARE(*page_texts(file), QStringList({first, "Foreign page 2 Taro Yamada Kyoto", "Foreign page 3"}));

    const auto annots_after = foreign_annotations(file);
    QVERIFY(annots_after);
    // The editor reads the Text, Ink, Circle and Square too, and keeps each
    // as it was while its record is unchanged.
    const QStringList& kept = ALL_FOREIGN;
    const QImage page_after = poppler_render(file, 0, 50);
    for (const QString& name : kept) {
        QVERIFY2(annots_after->contains(name), qPrintable(name + " is gone"));
        QVERIFY2((*annots_after)[name] == (*annots_before)[name], qPrintable(name + " changed"));
    }
    for (const auto& [name, rect] : REGIONS) {
        if (kept.contains(name)) {
            QVERIFY2(region(page_after, rect) == region(page_before, rect),
                     qPrintable(name + " is drawn differently by poppler"));
        }
    }
    // The editor read each of its kinds once and wrote each back once.
    QCOMPARE(editor_kinds(file), kinds_after);
}

void TestForeignPdfs::reorder_over_the_file_keeps_document_level_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("remove");
    QTest::newRow("pikepdf: reordered") << "pikepdf" << false;
    for (const Variant& v : variants()) {
        QTest::newRow(QByteArray(v.name) + ": page 2 removed") << QString(v.name) << true;
    }
}

// The organizer's save over the file rearranges the file itself: protection,
// form, attachments, information and XMP metadata stay; bookmarks follow
// their pages, those of a removed page go with its form fields; only the
// headings settings line of Keywords is dropped.
void TestForeignPdfs::reorder_over_the_file_keeps_document_level()
{
    QFETCH(QString, variant);
    QFETCH(bool, remove);
    const QString file = fixture(variant);
    QVERIFY(!file.isEmpty());
    auto settings = heading_page_number_pdf::default_settings(3);
    settings["page"]["enabled"] = true;
    heading_page_number_pdf::overwrite_settings(file, settings);
    QVERIFY(PdfDocument::open(file).keywords().startsWith("invoice\nQuillFernHPN="));
    const DocumentFacts before = facts_of(file);
    const auto annots_before = foreign_annotations(file);
    QVERIFY(annots_before);

    const std::vector<int> order = remove ? std::vector<int>{2, 0} : std::vector<int>{2, 0, 1};
    const QString protection = qpdf_encryption(file);
    pdf_tools::save_reordered_in_place(file, order, {{0, 90}});
    QCOMPARE(qpdf_encryption(file), protection);
    // The page numbers stamped before stay on their pages.
    QStringList texts = *page_texts(file);
    texts.replaceInStrings(QRegularExpression(" \\d$"), "");

    QString report;
    QVERIFY2(qpdf_check(file, &report), qPrintable(report));
    const DocumentFacts after = facts_of(file);
    QCOMPARE(after.encryption, before.encryption);
    QCOMPARE(after.attachments, QStringList{"note.txt"});
    QJsonObject info = before.info;
    QJsonObject entries = info["info"].toObject();
    entries["/Keywords"] = "invoice";
    info["info"] = entries;
    QCOMPARE(after.info, info);
    QCOMPARE(after.info["xmp_title"].toString(), QString("Foreign fixture"));
    QCOMPARE(PdfDocument::open(file).page_rotation(1), 90);
    if (remove) {
        QCOMPARE(texts, QStringList({"Foreign page 3", "Foreign page 1"}));
        QCOMPARE(after.bookmarks, QStringList({"Chapter 1 p2", "Chapter 3 p1"}));
        QCOMPARE(after.fields, QStringList());
    } else {
        QCOMPARE(texts, QStringList({"Foreign page 3", "Foreign page 1", "Foreign page 2 Taro Yamada Kyoto"}));
        QCOMPARE(after.bookmarks, QStringList({"Chapter 1 p2", "Chapter 2 p3", "  Section 2.1 p3", "Chapter 3 p1"}));
        QCOMPARE(after.fields, before.fields);
    }
    const auto annots_after = foreign_annotations(file);
    QVERIFY(annots_after);
    for (const QString& name : ALL_FOREIGN) {
        if (remove && name.startsWith("fg-field")) {
            QVERIFY(!annots_after->contains(name));
            continue;
        }
        QJsonObject was = (*annots_before)[name].toObject();
        QJsonObject is = (*annots_after)[name].toObject();
        was.remove("page");
        is.remove("page");
        QVERIFY2(is == was, qPrintable(name + " changed"));
    }
}

void TestForeignPdfs::clear_metadata_refused_before_writing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("protection");
    const QStringList aes128 = {"--encrypt", "", "owner", "128", "--use-aes=y", "--cleartext-metadata", "--print=low", "--"};
    const QStringList aes256 = {"--encrypt", "", "owner", "256", "--cleartext-metadata", "--modify=annotate", "--"};
    for (const char* op : {"annotations", "headings", "reorder"}) {
        QTest::newRow(QByteArray("AES-128: ") + op) << QString(op) << aes128;
        QTest::newRow(QByteArray("AES-256: ") + op) << QString(op) << aes256;
    }
}

// A protected file whose XMP metadata is kept in clear cannot be written
// with that kept (every stream written is encrypted, so other readers could
// no longer read the metadata): the save is refused with a clear message
// before a byte is written, and the file stays as it was.
void TestForeignPdfs::clear_metadata_refused_before_writing()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, protection);
    const QString plain = path("plain.pdf");
    QVERIFY(write_foreign(plain, "rich"));
    const QString file = path("doc.pdf");
    QVERIFY(qpdf_rewrite(plain, file, protection));
    QFile::remove(plain);
    QCOMPARE(foreign_info(file).value_or(QJsonObject())["xmp_title"].toString(), QString("Foreign fixture"));
    const QByteArray before = bytes_of(file);

    std::optional<FileFailure> failure;
    QString message;
    {
        // Had the writer started, the device would report a full disk.
        safe_write::Faults faults;
        faults.fail_write_after = 0;
        safe_write::ScopedFaults scoped(faults);
        try {
            if (operation == "annotations") {
                std::vector<AnnotationModel> models = annotation_model::load_models_from_pdf(PdfDocument::open(file));
                models.push_back(added_records().front());
                annotation_model::save_models_in_place(file, models);
            } else if (operation == "headings") {
                auto settings = heading_page_number_pdf::default_settings(3);
                settings["page"]["enabled"] = true;
                heading_page_number_pdf::overwrite_settings(file, settings);
            } else {
                pdf_tools::save_reordered_in_place(file, {1, 0, 2}, {});
            }
        } catch (const FileError& e) {
            failure = e.failure();
            message = e.message();
        } catch (const PdfToolError& e) {
            failure = e.file_failure();
            message = e.message();
        }
    }
    QVERIFY2(failure, "the save neither refused nor failed");
    QCOMPARE(int(failure->problem), int(FileProblem::RestrictedPdf));
    QVERIFY2(message.contains("保護") && message.contains("doc.pdf"), qPrintable(message));
    QCOMPARE(bytes_of(file), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.pdf"});
}

void TestForeignPdfs::page_copies_keep_forms_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("merge two forms") << "merge";
    QTest::newRow("extract the form page twice") << "extract";
    QTest::newRow("insert a form into a form") << "insert";
    QTest::newRow("save reordered under a new name") << "reorder";
    QTest::newRow("split") << "split";
}

// A copied page keeps its form fields with their values, appearances and
// defaults; names already taken are renamed as qpdf renames them (checked
// against qpdf's own merge where qpdf can do the same).
void TestForeignPdfs::page_copies_keep_forms()
{
    QFETCH(QString, operation);
    const QString rich = fixture("pikepdf", "rich.pdf");
    const QString form = path("form.pdf");
    QVERIFY(write_foreign(form, "form"));
    const QString out = path("out.pdf");
    QString expected_texts;
    QStringList expected;
    QString oracle;
    if (operation == "merge") {
        pdf_tools::merge_pdfs({rich, form}, out);
        oracle = path("qpdf.pdf");
        QVERIFY(qpdf_rewrite("--empty", oracle, {"--pages", rich, form, "--"}));
    } else if (operation == "extract") {
        pdf_tools::extract_pages(rich, {1, 1}, out);
        oracle = path("qpdf.pdf");
        QVERIFY(qpdf_rewrite("--empty", oracle, {"--pages", rich, "2,2", "--"}));
    } else if (operation == "insert") {
        pdf_tools::insert_pdf_pages(form, rich, 0, out);
        expected = form_fields(form);
        for (const QString& field : form_fields(rich)) {
            expected << (field.startsWith("name=") ? "name+1" + field.mid(4) : field);
        }
    } else if (operation == "reorder") {
        pdf_tools::save_reordered(rich, {1, 2}, {{1, 90}}, out);
        expected = form_fields(rich);
    } else {
        QVERIFY(QDir().mkpath(path("split")));
        const QStringList files = pdf_tools::split_pdf(rich, path("split"));
        QCOMPARE(files.size(), 3);
        QCOMPARE(form_fields(files[0]), QStringList());
        QFile::copy(files[1], out);
        expected = form_fields(rich);
    }
    QString report;
    QVERIFY2(qpdf_check(out, &report), qPrintable(report));
    QStringList fields = form_fields(out);
    if (!oracle.isEmpty()) {
        expected = form_fields(oracle);
    }
    fields.sort();
    expected.sort();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(fields, expected);
    // The values show: their appearance streams came along.
    const QString text = page_texts(out)->join(" ");
    QVERIFY2(text.contains("Taro Yamada") && text.contains("Kyoto"), qPrintable(text));
    // Each widget kept its appearance and its dictionary (but for a name
    // made unique).
    const auto source = foreign_annotations(rich);
    const auto copied = foreign_annotations(out);
    QVERIFY(source && copied);
    QJsonObject agree_was = (*source)["fg-field-agree"].toObject()["digest"].toObject();
    QJsonObject agree_is = (*copied)["fg-field-agree"].toObject()["digest"].toObject();
    agree_was.remove("/T");
    agree_is.remove("/T");
    QCOMPARE(agree_is, agree_was);
}

void TestForeignPdfs::page_operations_read_every_variant_data()
{
    QTest::addColumn<QString>("variant");
    for (const Variant& v : variants()) {
        QTest::newRow(v.name) << QString(v.name);
    }
}

// Every page operation reads every variant; new files follow the rules of
// the page operations (no protection, no bookmarks) and pass qpdf; copied
// pages keep other programs' annotations.
void TestForeignPdfs::page_operations_read_every_variant()
{
    QFETCH(QString, variant);
    const QString file = fixture(variant);
    QVERIFY(!file.isEmpty());
    const QByteArray original = bytes_of(file);
    const QString out = path("out.pdf");
    QVERIFY(QDir().mkpath(path("split")));
    const auto check = [&](const QString& written, const QStringList& texts) {
        QString report;
        QVERIFY2(qpdf_check(written, &report), qPrintable(report));
        QCOMPARE(*page_texts(written), texts);
        const QJsonObject json = qpdf_json(written, {"encrypt", "outlines"}).value_or(QJsonObject());
        QVERIFY(json.contains("encrypt") && !json["encrypt"].toObject()["encrypted"].toBool());
        QCOMPARE(bookmarks(json), QStringList());
    };
    const QString p1 = "Foreign page 1";
    const QString p2 = "Foreign page 2 Taro Yamada Kyoto";
    const QString p3 = "Foreign page 3";
    pdf_tools::merge_pdfs({file, file}, out);
    check(out, {p1, p2, p3, p1, p2, p3});
    const QStringList split = pdf_tools::split_pdf(file, path("split"));
    QCOMPARE(split.size(), 3);
    check(split[1], {p2});
    pdf_tools::extract_pages(file, {2, 0}, out);
    check(out, {p3, p1});
    // A copied page keeps other programs' annotations, inline ones too, with
    // their dictionaries and appearances, drawn as before.
    const auto source = foreign_annotations(file);
    const auto copied = foreign_annotations(out);
    QVERIFY(source && copied);
    const QImage page_before = poppler_render(file, 0, 50);
    const QImage page_after = poppler_render(out, 1, 50);
    for (const auto& [name, rect] : REGIONS) {
        QVERIFY2(copied->contains(name), qPrintable(name + " is gone"));
        QVERIFY2((*copied)[name].toObject()["digest"] == (*source)[name].toObject()["digest"],
                 qPrintable(name + " changed"));
        QVERIFY2(region(page_after, rect) == region(page_before, rect),
                 qPrintable(name + " is drawn differently by poppler"));
    }
    pdf_tools::save_reordered(file, {1, 0}, {}, out);
    check(out, {p2, p1});
    pdf_tools::insert_pdf_pages(file, file, 0, out);
    check(out, {p1, p1, p2, p3, p2, p3});
    QCOMPARE(bytes_of(file), original);
}

QTEST_GUILESS_MAIN(TestForeignPdfs)
#include "test_foreign_pdfs.moc"
