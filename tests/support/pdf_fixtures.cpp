/*
 * Produces PDF files for tests, sound ones through the engine and broken ones by altering bytes,
 * and reads PDFs back through outside programs so results can be judged independently of the
 * engine. Writers end either in the engine's save or in one helper that writes raw bytes, and both
 * kinds overwrite the given path. Readers launch a command-line tool, wait for it, and parse its
 * standard output into Qt values. A tool that is absent, fails or times out comes back as an empty
 * optional, false, an empty string or a null image, whereas unreadable or unwritable fixture files
 * throw.
 */
#include "support/pdf_fixtures.h"

#include "core/annotation_model.h"
#include "core/pdf_engine.h"
#include "support/pdf_builders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace pdf_fixtures {

namespace {

QByteArray read_all(const QString& path)
{
    // Throws instead of returning empty bytes, so an unreadable file can't pass for a zero-byte
    // fixture.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw PdfEngineError(QStringLiteral("GenericError"), QStringLiteral("cannot read fixture ") + path);
    }
    return f.readAll();
}

void write_all(const QString& path, const QByteArray& bytes)
{
    // Replaces whatever the path held. A short write counts as failure just like a failed open, so
    // a caller that gets past this call has handed over every byte.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        throw PdfEngineError(QStringLiteral("GenericError"), QStringLiteral("cannot write fixture ") + path);
    }
}

// The defaults describe a program that did not start or did not finish: not ok, with both outputs
// empty.
struct Run {
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, for at most 120000 ms (two minutes) after it has started.
// Arguments go to the program as a list without a shell, so paths with spaces or quotes need no
// escaping. On a timeout the early return destroys the QProcess, which kills the child, and
// whatever it had printed is dropped.
Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForStarted() || !p.waitForFinished(120000)) {
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // The exit code means nothing after a crash, so the exit status has to be normal as well.
    // Output is kept even when this is false, which lets callers report the error text.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

} // namespace

// Builds the document in memory and saves it once at the end. Pages are appended before anything
// else because annotations and links name their pages by index, and a link on page 0 may point to
// page 2.
void write_pdf(const QString& path, const DocSpec& layout)
{
    PdfDocument doc = PdfDocument::create();
    for (const PageSpec& page : layout.pages) {
        pdf_builders::append_test_page(doc, page.size, page.rotation, page.text);
    }
    for (const auto& [page, source] : layout.raw_annotations) {
        pdf_builders::add_raw_annotation(doc, page, source);
    }
    // Each link gets the same rectangle, so several links from one page lie on top of each other.
    for (const DocSpec::Link& link : layout.links) {
        pdf_builders::add_test_link(doc, link.from, QRectF(36, 36, 200, 40), link.to, link.as_action);
    }
    // Empty keywords or an empty title mean that the entry is not set at all, rather than set to
    // an empty string.
    if (!layout.keywords.isEmpty()) {
        doc.set_keywords(layout.keywords);
    }
    if (!layout.title.isEmpty()) {
        doc.set_info_entry("Title", layout.title);
    }
    doc.save(path);
}

// Numbers pages from 1: label "Cut" with count 3 gives "Cut page 1", "Cut page 2", "Cut page 3". A
// count of zero or less gives an empty list. Since write_labelled_pdf takes its page texts from
// here, a test can compare extracted text with this same list.
QStringList labels(const QString& label, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i) {
        out << QStringLiteral("%1 page %2").arg(label).arg(i);
    }
    return out;
}

// Returns the path it was given, so the call can stand where a file name is expected.
QString write_labelled_pdf(const QString& path, const QString& label, int count)
{
    DocSpec layout;
    for (const QString& text : labels(label, count)) {
        layout.pages.push_back({A4, 0, text});
    }
    write_pdf(path, layout);
    return path;
}

// Writing an empty array reports 0 bytes written, which equals its size, so write_all accepts it
// and leaves an empty file.
void write_zero_byte(const QString& path) { write_all(path, QByteArray()); }

void write_not_pdf(const QString& path)
{
    write_all(path, QByteArray("This is a plain text file, not a PDF.\n").repeated(20));
}

// Keeps the leading part of a sound three-page file, rounded down to whole bytes: 0.5 of 1001
// bytes keeps 500. The end goes first, and with it the startxref line by which a reader finds the
// objects. A fraction of 1 or more leaves the file whole.
void write_truncated(const QString& path, double fraction)
{
    write_labelled_pdf(path, QStringLiteral("Cut"), 3);
    const QByteArray bytes = read_all(path);
    write_all(path, bytes.left(qsizetype(bytes.size() * fraction)));
}

// Overwrites the objects but keeps the opening lines, the xref table and the trailer. The file
// length doesn't change, so the table's offsets still point inside the file, only at filler
// instead of objects.
void write_damaged(const QString& path)
{
    write_labelled_pdf(path, QStringLiteral("Broken"), 3);
    QByteArray bytes = read_all(path);
    // In "%PDF-1.7\n" the newline is at index 8, so searching from 9 finds the end of the second
    // line, and adding 1 gives the first byte after it.
    const qsizetype header_end = bytes.indexOf('\n', 9) + 1;
    // The leading newline keeps this from matching the "xref" inside "startxref", which comes
    // later in the file.
    const qsizetype xref = bytes.lastIndexOf("\nxref");
    for (qsizetype i = header_end; i < xref; ++i) {
        bytes[i] = 'x';
    }
    write_all(path, bytes);
}

// Leaves every object intact but makes the positions that lead to them wrong, so a reader has to
// find the objects by some other way than the table.
void write_damaged_xref(const QString& path)
{
    write_labelled_pdf(path, QStringLiteral("Xref"), 3);
    QByteArray bytes = read_all(path);
    // Shift the offsets of the xref table and of startxref; the trailer stays.
    const auto bump = [&bytes](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            // Raising only 1 to 8 keeps each number at its width, as 9 would need a carry. An
            // offset of 0000000015 becomes 0000000026, while zeros and nines stay, so the layout
            // of the table is preserved.
            if (bytes[i] >= '1' && bytes[i] <= '8') {
                bytes[i] = char(bytes[i] + 1);
            }
        }
    };
    const qsizetype xref = bytes.lastIndexOf("\nxref");
    const qsizetype trailer = bytes.indexOf("trailer", xref);
    const qsizetype startxref = bytes.lastIndexOf("startxref");
    // The 5 skips "\nxref" and the 9 below skips "startxref". Besides the offsets, the range
    // covers the table's other digits, such as its entry count. The second range runs to the end
    // of the file, where "%%EOF" has no digits to change.
    bump(xref + 5, trailer);
    bump(startxref + 9, bytes.size());
    write_all(path, bytes);
}

// Assembles a PDF by hand, so its objects reach the file exactly as given. The object at list
// index i gets number i + 1, and references inside the sources must use those numbers. The first
// object has to be the catalog, because the trailer names 1 0 R as its root. `shifted` is an
// object number, not an index; a value such as 0 that matches no object leaves the table correct.
QByteArray raw_pdf(const QList<QByteArray>& objects, int shifted, int shift)
{
    QByteArray bytes("%PDF-1.7\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it is where "N 0 obj" begins. The
        // header is 9 bytes long, so object 1 sits at 9; with shifted 1 and shift 3 the table says
        // 12, though the object itself doesn't move.
        offsets.append(bytes.size() + (i + 1 == shifted ? shift : 0));
        bytes += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = bytes.size();
    // The count is one more than the number of objects because entry 0, the head of the free list,
    // belongs to the table too: four objects give "0 5".
    bytes += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        // Table entries have a fixed length of 20 bytes: ten digits, a space, five digits, a
        // space, the letter, then a space and a newline. The space before the newline is part of
        // that length.
        bytes += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    bytes += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
             + QByteArray::number(xref) + "\n%%EOF\n";
    return bytes;
}

void write_raw_pdf(const QString& path, const QList<QByteArray>& objects, int shifted, int shift)
{
    write_all(path, raw_pdf(objects, shifted, shift));
}

// Only object 4, the annotation, gets a wrong offset. The catalog, page tree and page can still be
// found through the table, so the error shows up only when the annotation is looked up.
void write_annotation_with_bad_offset(const QString& path, int shift)
{
    write_raw_pdf(path,
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                   "<< /Type /Annot /Subtype /Square /Rect [20 20 120 80] /C [1 0 0] /Contents (box) >>"},
                  4, shift);
}

// The page's /Annots array names objects 4 and 5 twice, in the order 4, 5, 4, 5. The file thus has
// two annotations but four entries, and its offsets are correct.
void write_annotations_listed_twice(const QString& path)
{
    write_raw_pdf(path,
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 4 0 R 5 0 R] >>",
                   "<< /Type /Annot /Subtype /Square /Rect [20 20 120 80] /C [1 0 0] /Contents (box) >>",
                   "<< /Type /Annot /Subtype /Circle /Rect [30 100 90 160] /C [0 0 1] /Contents (ring) >>"});
}

// False means either that qpdf isn't installed, in which case nothing is written, or that it
// reported failure. The owner password is the user password with "owner-" in front, so "abc" gives
// "owner-abc" and the two differ.
bool write_encrypted(const QString& path, const QString& user_password)
{
    if (!have_tool(QStringLiteral("qpdf"))) {
        return false;
    }
    const QString plain = path + QStringLiteral(".plain.pdf");
    write_labelled_pdf(plain, QStringLiteral("Secret"), 2);
    const Run r = run(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), user_password,
                                               QStringLiteral("owner-") + user_password, QStringLiteral("256"),
                                               QStringLiteral("--"), plain, path});
    // The unencrypted copy next to the target is removed whether or not qpdf succeeded.
    QFile::remove(plain);
    return r.ok;
}

// Searches the PATH anew at each call and doesn't start the program, so true says only that an
// executable was found.
bool have_tool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// Demands more than a good exit status: no "WARNING" in any letter case, and qpdf's own sentence
// that it found no errors. Both output streams are searched, since warnings and the closing
// verdict need not arrive on the same one. `output` may be null; otherwise it is filled before the
// verdict, so a failing test can print it.
bool qpdf_check(const QString& path, QString* output)
{
    const Run r = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    const QString text = QString::fromUtf8(r.out + r.err);
    if (output) {
        *output = text;
    }
    return r.ok && !text.contains(QStringLiteral("WARNING"), Qt::CaseInsensitive)
        && text.contains(QStringLiteral("No syntax or stream encoding errors"));
}

std::optional<QStringList> page_texts(const QString& path)
{
    const Run r = run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                                    QStringLiteral("-")});
    if (!r.ok) {
        return std::nullopt;
    }
    // pdftotext ends each page with a form feed, so "A\fB\f" splits into "A", "B" and an empty
    // piece. Removing just that one piece keeps a blank last page: "A\f\f" still gives two pages.
    QStringList pages = QString::fromUtf8(r.out).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
        pages.removeLast();
    }
    for (QString& p : pages) {
        // Line breaks and runs of spaces become single spaces, so comparisons don't depend on how
        // the tool laid out the text.
        p = p.simplified();
    }
    return pages;
}

// An empty password means that no password option is passed. An empty result means that qpdf
// failed, for instance because the password was wrong.
QString qpdf_encryption(const QString& path, const QString& password)
{
    QStringList args = {QStringLiteral("--show-encryption"), path};
    if (!password.isEmpty()) {
        args.prepend(QStringLiteral("--password=") + password);
    }
    const Run r = run(QStringLiteral("qpdf"), args);
    return r.ok ? QString::fromUtf8(r.out) : QString();
}

// Each key becomes its own --json-key option, which limits the output to those sections; with no
// keys qpdf prints all of them. Output that isn't a JSON object counts as failure even after a
// clean exit.
std::optional<QJsonObject> qpdf_json(const QString& path, const QStringList& keys)
{
    QStringList args = {QStringLiteral("--json")};
    for (const QString& key : keys) {
        args << QStringLiteral("--json-key=") + key;
    }
    args << path;
    const Run r = run(QStringLiteral("qpdf"), args);
    const QJsonDocument json = QJsonDocument::fromJson(r.out);
    if (!r.ok || !json.isObject()) {
        return std::nullopt;
    }
    return json.object();
}

// The options come first, then the input and the output path.
bool qpdf_rewrite(const QString& in, const QString& out, const QStringList& options)
{
    return run(QStringLiteral("qpdf"), options + QStringList{in, out}).ok;
}

// Finds a Python that can import pikepdf by trying the import itself. The answer, including an
// empty one, is kept for the life of the process, so at most two interpreters are started however
// many fixtures ask.
QString foreign_python()
{
    // Debian's pikepdf belongs to the system python, which may not be the
    // first python3 on the path.
    static const QString found = [] {
        for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            if (run(python, {QStringLiteral("-c"), QStringLiteral("import pikepdf")}).ok) {
                return python;
            }
        }
        return QString();
    }();
    return found;
}

namespace {

// The script's folder is fixed at build time by the macro, so the working directory of the test
// doesn't matter.
QString foreign_script() { return QStringLiteral(QUILLFERN_TESTS_DIR "/support/foreign_pdf.py"); }

} // namespace

// The interpreter is checked first, so without pikepdf the script isn't started. False doesn't
// tell that case from a script that failed.
bool write_foreign(const QString& path, const QString& kind)
{
    const QString python = foreign_python();
    return !python.isEmpty() && run(python, {foreign_script(), QStringLiteral("write"), kind, path}).ok;
}

namespace {

// Shared path for the script's reading commands: the script must exit with 0 and print one JSON
// object, or the result is empty.
std::optional<QJsonObject> foreign_json(const QString& command, const QString& path)
{
    const QString python = foreign_python();
    if (python.isEmpty()) {
        return std::nullopt;
    }
    const Run r = run(python, {foreign_script(), command, path});
    const QJsonDocument json = QJsonDocument::fromJson(r.out);
    if (!r.ok || !json.isObject()) {
        return std::nullopt;
    }
    return json.object();
}

} // namespace

std::optional<QJsonObject> foreign_annotations(const QString& path)
{
    return foreign_json(QStringLiteral("annots"), path);
}

std::optional<QJsonObject> foreign_info(const QString& path)
{
    return foreign_json(QStringLiteral("info"), path);
}

QString qpdf_trailer(const QString& path)
{
    const Run r = run(QStringLiteral("qpdf"), {QStringLiteral("--show-object=trailer"), path});
    return r.ok ? QString::fromUtf8(r.out) : QString();
}

// Returns a null image when pdftoppm fails. The PNG is loaded into memory before the temporary
// folder is deleted on return.
QImage poppler_render(const QString& path, int page_index, int dpi)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    // Callers count pages from 0, pdftoppm from 1. Giving the same number as first and last page
    // renders that page alone, and -singlefile keeps the page number out of the file name, so the
    // result is exactly "page.png".
    const QString page = QString::number(page_index + 1);
    const Run r = run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                                   page, QStringLiteral("-l"), page, QStringLiteral("-png"),
                                                   QStringLiteral("-singlefile"), path, prefix});
    if (!r.ok) {
        return {};
    }
    // One fixed pixel format lets callers compare pixels without regard to how the PNG was stored.
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

std::optional<QList<int>> page_rotations(const QString& path)
{
    // Without a page range pdfinfo doesn't print a line for each page. The huge last page stands
    // for "to the end", as the tool stops at the real page count.
    const Run r = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                  QStringLiteral("1000000"), path});
    if (!r.ok) {
        return std::nullopt;
    }
    QList<int> rotations;
    // Matches lines such as "Page    2 rot:   90", from which 90 is taken. Multiline mode is
    // needed for ^ to match at the start of each line and not just of the whole output.
    static const QRegularExpression rot(QStringLiteral("^Page\\s+\\d+\\s+rot:\\s+(\\d+)"),
                                        QRegularExpression::MultilineOption);
    auto it = rot.globalMatch(QString::fromUtf8(r.out));
    while (it.hasNext()) {
        rotations << it.next().captured(1).toInt();
    }
    return rotations;
}

namespace {

// A string of qpdf's JSON form: "u:text", or "b:hex" (UTF-16BE with a byte
// order mark, or PDFDocEncoding read as Latin-1).
QString qpdf_string(const QString& value)
{
    if (value.startsWith(QLatin1String("u:"))) {
        return value.mid(2);
    }
    if (value.startsWith(QLatin1String("b:"))) {
        const QByteArray bytes = QByteArray::fromHex(value.mid(2).toLatin1());
        if (bytes.startsWith("\xfe\xff")) {
            QString text;
            // Starts at 2 to skip the byte order mark and joins two bytes into one UTF-16 unit:
            // "b:feff6ce8" gives 0x6c and 0xe8, hence U+6CE8. Surrogate pairs come out right
            // because both halves are appended in order. An odd last byte is ignored.
            for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
                text += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
            }
            return text;
        }
        return QString::fromLatin1(bytes);
    }
    // Strings without either prefix, such as names like "/Link", are returned unchanged, as is an
    // empty string.
    return value;
}

} // namespace

namespace {

// A file as qpdf's JSON shows it: the pages in order and every object.
struct QpdfObjects {
    QJsonArray pages;
    QJsonObject objects;

    // The value of `ref` ("12 0 R"), or `ref` itself when it is no reference.
    QJsonValue value_of(const QJsonValue& ref) const
    {
        if (ref.isString() && ref.toString().endsWith(QLatin1String(" R"))) {
            // "12 0 R" is looked up under "obj:12 0 R". One step is followed, so a reference to a
            // reference isn't resolved further, and an object that isn't in the map gives an
            // undefined value.
            return objects.value(QStringLiteral("obj:") + ref.toString()).toObject().value(QStringLiteral("value"));
        }
        return ref;
    }
    // Both the page's dictionary and its /Annots may be references, so each goes through value_of.
    // The entries returned may still be references themselves. A page without /Annots gives an
    // empty array.
    QJsonArray annotations_of(const QJsonValue& page) const
    {
        const QJsonObject dictionary = value_of(page.toObject().value(QStringLiteral("object"))).toObject();
        return value_of(dictionary.value(QStringLiteral("/Annots"))).toArray();
    }
};

std::optional<QpdfObjects> qpdf_objects(const QString& path)
{
    // Version 2 of the JSON form is requested by number because the parsing below depends on its
    // layout, in which objects are kept under "qpdf" with "obj:" keys.
    const Run r = run(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), path});
    if (!r.ok) {
        return std::nullopt;
    }
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    QpdfObjects file;
    file.pages = root.value(QStringLiteral("pages")).toArray();
    for (const QJsonValue& part : root.value(QStringLiteral("qpdf")).toArray()) {
        // The "qpdf" array holds a header and the map of objects; the header is recognised by its
        // "jsonversion" key and passed over.
        if (part.isObject() && !part.toObject().contains(QStringLiteral("jsonversion"))) {
            file.objects = part.toObject();
        }
    }
    return file;
}

} // namespace

// Gives one list per page, empty for a page without annotations, and one entry per annotation in
// /Annots order. An annotation without /Subj adds an empty string, so positions still match.
std::optional<QList<QStringList>> annotation_subjects(const QString& path)
{
    const std::optional<QpdfObjects> file = qpdf_objects(path);
    if (!file) {
        return std::nullopt;
    }
    QList<QStringList> pages;
    for (const QJsonValue& page : file->pages) {
        QStringList subjects;
        for (const QJsonValue& annot : file->annotations_of(page)) {
            subjects << qpdf_string(file->value_of(annot).toObject().value(QStringLiteral("/Subj")).toString());
        }
        pages << subjects;
    }
    return pages;
}

// Gives, for each page, the page index that each of its links leads to, in /Annots order. A link
// whose target can't be matched to a page is recorded as -1 instead of being dropped, so the
// number of links stays right.
std::optional<QList<QList<int>>> link_targets(const QString& path)
{
    const std::optional<QpdfObjects> file = qpdf_objects(path);
    if (!file) {
        return std::nullopt;
    }
    QHash<QString, int> index_of;
    for (qsizetype i = 0; i < file->pages.size(); ++i) {
        // Destinations name a page by its object reference, so this maps references to positions.
        // If the pages are "3 0 R" and "5 0 R", a destination starting with "5 0 R" yields 1.
        index_of.insert(file->pages[i].toObject().value(QStringLiteral("object")).toString(), int(i));
    }
    QList<QList<int>> pages;
    for (const QJsonValue& page : file->pages) {
        QList<int> targets;
        for (const QJsonValue& annot : file->annotations_of(page)) {
            const QJsonObject link = file->value_of(annot).toObject();
            if (link.value(QStringLiteral("/Subtype")).toString() != QLatin1String("/Link")) {
                continue;
            }
            QJsonValue dest = file->value_of(link.value(QStringLiteral("/Dest")));
            // /Dest is tried first and the action only when /Dest is absent, which covers both
            // forms that add_test_link can write. Actions other than /GoTo leave the destination
            // undefined.
            if (dest.isUndefined()) {
                const QJsonObject action = file->value_of(link.value(QStringLiteral("/A"))).toObject();
                if (action.value(QStringLiteral("/S")).toString() == QLatin1String("/GoTo")) {
                    dest = file->value_of(action.value(QStringLiteral("/D")));
                }
            }
            // An undefined destination or a named one isn't an array, so it converts to an empty
            // array whose element 0 is undefined, and the link ends up as -1.
            const QJsonValue target = dest.toArray().at(0);
            targets << (target.isString() ? index_of.value(target.toString(), -1) : -1);
        }
        pages << targets;
    }
    return pages;
}

// Looks for the system-wide pdf.js package; pdfjs_render uses a separate copy under the tests
// folder. Empty when pdf.js isn't there.
QString pdfjs_build_dir()
{
    const QString dir = QStringLiteral("/usr/share/javascript/pdf/build");
    return QFileInfo::exists(dir + QStringLiteral("/pdf.js")) ? dir : QString();
}

// Needs node, the system's pdf.js and the QUILLFERN_SOURCE_DIR environment variable, which is read
// at run time. The result is empty if one of them is lacking or the script fails, whereas a file
// without annotations gives an empty vector.
std::optional<std::vector<ReaderAnnotation>> pdfjs_annotations(const QString& path)
{
    const QString source_dir = qEnvironmentVariable("QUILLFERN_SOURCE_DIR");
    const QString script = source_dir + QStringLiteral("/tests/support/pdfjs_annotations.js");
    if (!have_tool(QStringLiteral("node")) || pdfjs_build_dir().isEmpty() || source_dir.isEmpty()
        || !QFileInfo::exists(script)) {
        return std::nullopt;
    }
    const Run r = run(QStringLiteral("node"), {script, pdfjs_build_dir(), path});
    if (!r.ok) {
        return std::nullopt;
    }
    std::vector<ReaderAnnotation> annotations;
    // The script prints one JSON object per line, so each line is parsed by itself, and the blank
    // piece after the last newline is skipped.
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QJsonArray rect = object.value(QStringLiteral("rect")).toArray();
        ReaderAnnotation annotation;
        annotation.page = object.value(QStringLiteral("page")).toInt();
        annotation.subtype = object.value(QStringLiteral("subtype")).toString();
        annotation.contents = object.value(QStringLiteral("contents")).toString();
        // The four numbers are two opposite corners in either order; normalizing makes width and
        // height positive. With another count the rectangle stays empty.
        if (rect.size() == 4) {
            annotation.rect = QRectF(QPointF(rect.at(0).toDouble(), rect.at(1).toDouble()),
                                     QPointF(rect.at(2).toDouble(), rect.at(3).toDouble()))
                                  .normalized();
        }
        annotations.push_back(annotation);
    }
    return annotations;
}

// Makes an annotation whose properties follow from page and slot, apart from the fresh id. Slots 0
// to 9 run through the kinds, with "rect" twice, and slot 10 starts over with "text". Fields are
// filled in whether or not the kind uses them.
AnnotationModel sample_annotation(int page, int slot)
{
    static const char* const kinds[] = {"text", "note",  "highlight", "rect",  "ellipse",
                                        "arrow", "freehand", "stamp", "date_stamp", "rect"};
    AnnotationModel m;
    m.id = annotation_model::new_model_id();
    m.page = page;
    m.kind = QString::fromLatin1(kinds[slot % 10]);
    // Two columns, with the row from integer division: slot 3 lands at x = 420, y = 250. The steps
    // of 380 and 210 exceed the size of 300 by 150, so different slots on a page don't overlap.
    m.rect = QRectF(40 + (slot % 2) * 380, 40 + (slot / 2) * 210, 300, 150);
    m.color = QStringLiteral("#1565c0");
    m.font_size = 12;
    m.text = QStringLiteral("注釈 %1-%2").arg(page + 1).arg(slot + 1);
    m.line_color = QStringLiteral("#2e7d32");
    m.fill_color = QStringLiteral("#fff2cc");
    // True for slots 0, 3, 6 and 9, so both "rect" slots are filled while the "ellipse" in slot 4
    // is not.
    m.fill_enabled = slot % 3 == 0;
    m.line_width = 2.5;
    m.line_style = QStringLiteral("dash");
    m.opacity = 80;
    m.highlight_color = QStringLiteral("#fff200");
    m.highlight_width = 14.0;
    m.arrow_style = QStringLiteral("end");
    if (m.kind == QLatin1String("highlight") || m.kind == QLatin1String("freehand")) {
        QList<QPointF> stroke;
        for (int i = 0; i <= 40; ++i) {
            // Draws a sawtooth of 41 points: x runs from 0 to 1 while y repeats about 0.1, 0.37,
            // 0.63, 0.9. All coordinates thus stay between 0 and 1.
            stroke << QPointF(i / 40.0, 0.5 + 0.4 * ((i % 4) - 1.5) / 1.5);
        }
        m.strokes = QList<QList<QPointF>>{stroke};
    }
    if (m.kind == QLatin1String("date_stamp")) {
        nlohmann::ordered_json stamp = nlohmann::ordered_json::object();
        stamp["top_text"] = "承認";
        stamp["bottom_text"] = "担当者";
        stamp["color"] = "#d32f2f";
        stamp["diameter_mm"] = 21.0;
        stamp["font_size"] = 10;
        stamp["line_width"] = 1.3;
        stamp["date_text"] = "26.7.11";
        m.date_stamp = stamp;
        // Only the size changes; the top-left corner stays where the slot put it.
        m.rect.setSize(QSizeF(80.36, 80.36));
    }
    return m;
}

std::optional<std::vector<WordBox>> word_boxes(const QString& path, int page_index)
{
    const QString number = QString::number(page_index + 1);
    const Run r = run(QStringLiteral("pdftotext"),
                      {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                       number, QStringLiteral("-l"), number, path, QStringLiteral("-")});
    if (!r.ok) {
        return std::nullopt;
    }
    // The word itself is matched as anything up to the next "<", which works because the tool
    // writes a literal "<" as "&lt;".
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re"));
    std::vector<WordBox> words;
    for (const QRegularExpressionMatch& m : word.globalMatch(QString::fromUtf8(r.out))) {
        WordBox w;
        w.text = m.captured(5);
        // "&amp;" has to be replaced last. A word that really reads "&lt;" arrives as "&amp;lt;",
        // and undoing the ampersand first would turn it into "<".
        w.text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        w.box = QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        words.push_back(w);
    }
    return words;
}

// Checks what it needs before rendering, and each failed check returns a null image with its
// reason in `why`. `why` may be null and is left untouched on success.
QImage pdfjs_render(const QString& path, int page_index, double scale, QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why) {
            *why = reason;
        }
        return QImage();
    };
    if (!have_tool(QStringLiteral("node"))) {
        return fail(QStringLiteral("node is not installed"));
    }
    const QString folder = QStringLiteral(QUILLFERN_TESTS_DIR "/support/pdfjs");
    if (!QFileInfo::exists(folder + QStringLiteral("/node_modules/pdfjs-dist/package.json"))) {
        return fail(QStringLiteral("pdf.js is not installed in tests/support/pdfjs (scripts/install-deps.sh)"));
    }
    const Run version = run(QStringLiteral("node"), {QStringLiteral("-p"), QStringLiteral("process.versions.node")});
    const QStringList parts = QString::fromUtf8(version.out).trimmed().split(QLatin1Char('.'));
    // Compares major and minor numbers as integers: 20.15 is refused, 20.16 and 21.0 are accepted.
    // If node couldn't report its version, the empty text splits into one part and is refused too.
    if (parts.size() < 2 || parts[0].toInt() < 20 || (parts[0].toInt() == 20 && parts[1].toInt() < 16)) {
        return fail(QStringLiteral("pdf.js needs node 20.16 or later"));
    }
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    const Run r = run(QStringLiteral("node"), {folder + QStringLiteral("/render.mjs"), path, png,
                                               QString::number(scale), QString::number(page_index + 1)});
    if (!r.ok) {
        // Only the first 300 characters of the error output are kept. After a timeout there is no
        // error text, so the reason is just the prefix.
        return fail(QStringLiteral("pdf.js failed: ") + QString::fromUtf8(r.err).left(300));
    }
    // The image is read here, while the temporary folder still exists; the folder and its PNG go
    // away on return.
    return QImage(png);
}

} // namespace pdf_fixtures
