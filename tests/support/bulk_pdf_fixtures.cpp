/*
 * Makes long PDFs by joining object syntax in memory and writing the result in one go. The two
 * public functions each pass a callback to `write_pages`, which calls it once per page to add that
 * page's streams and annotations. Object numbers are reserved before the bodies are known, because
 * the catalog, the page tree and the links refer to objects filled in later. The order is catalog
 * and root, shared objects, page numbers, tree nodes, then page contents; `RawPdf::write` comes
 * last, when the bodies are set and byte offsets can be counted.
 */
#include "support/bulk_pdf_fixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace bulk_pdf_fixtures {

namespace {

// Objects are numbered 1 … n in the order they are added.
class RawPdf {
public:
    // Hands out the next number with an empty body, so that other objects can refer to it at once.
    // `set` has to fill the body before `write`, which emits whatever is stored.
    int reserve()
    {
        m_objects.emplace_back();
        return int(m_objects.size());
    }
    // `number` must come from `reserve` or `add`: numbers start at 1 and the vector at 0, so
    // object 1 is element 0.
    void set(int number, const QByteArray& body) { m_objects[size_t(number - 1)] = body; }
    int add(const QByteArray& body)
    {
        const int number = reserve();
        set(number, body);
        return number;
    }
    // /Length counts `data` alone; the line break before "endstream" is not part of it.
    static QByteArray stream(const QByteArray& dictionary_entries, const QByteArray& data)
    {
        return "<< " + dictionary_entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
            + "\nendstream";
    }

    void write(const QString& path, int root) const
    {
        // The bytes above 127 in the second line mark the file as binary for tools that would
        // otherwise treat it as text.
        QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
        std::vector<qsizetype> offsets;
        offsets.reserve(m_objects.size());
        for (size_t i = 0; i < m_objects.size(); ++i) {
            // Taken before the object is appended, so the offset points at the first digit of its
            // number.
            offsets.push_back(out.size());
            out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        // The table has one entry more than there are objects: entry 0 heads the list of free
        // objects. Three objects give "0 4" here and /Size 4 in the trailer.
        out += "xref\n0 " + QByteArray::number(qulonglong(m_objects.size() + 1)) + "\n0000000000 65535 f \n";
        for (qsizetype offset : offsets) {
            // An entry must be exactly 20 bytes, since readers seek to entry n by multiplication:
            // ten digits, a space, five digits, a space, "n", a space and the line break.
            out += QByteArray::number(qlonglong(offset)).rightJustified(10, '0') + " 00000 n \n";
        }
        out += "trailer\n<< /Size " + QByteArray::number(qulonglong(m_objects.size() + 1)) + " /Root "
            + QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(qlonglong(xref))
            + "\n%%EOF\n";
        QFile file(path);
        // A short write throws just as a failed open does, so a caller does not go on with a
        // truncated PDF.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
            throw std::runtime_error("cannot write " + path.toStdString());
        }
    }

private:
    std::vector<QByteArray> m_objects;
};

// A zlib stream for /FlateDecode (qCompress puts a 4-byte length first).
QByteArray flate(const QByteArray& data)
{
    return qCompress(data, 6).mid(4);
}

struct PageContent {
    int contents = 0;     // object number of the content stream
    QByteArray resources; // the page's /Resources dictionary
    QByteArray annots;    // the page's /Annots array, none when empty
};

// `add_page` writes the objects of page n (1-based) and says how to refer to
// them; `page_objects` holds the object number of every page.
using AddPage = std::function<PageContent(RawPdf&, int n, const std::vector<int>& page_objects)>;

// A node of the page tree: its kids, how many pages are below it, its parent.
struct TreeNode {
    int object = 0;
    QByteArray kids;
    int count = 0;
    // 0 means no parent, which holds for the root alone once the tree is built; object numbers
    // start at 1.
    int parent = 0;
};

// The nodes of a page tree over `page_objects` with at most `fanout` kids a
// node (one flat root when `fanout` is below 2), the root (object `root`)
// last; sets the parent of every page in `page_parents`.
std::vector<TreeNode> page_tree(RawPdf& pdf, int root, const std::vector<int>& page_objects, int fanout,
                                std::vector<int>& page_parents)
{
    std::vector<TreeNode> nodes;
    std::vector<std::pair<int, int>> level; // (object, pages below) of this level
    for (const int page : page_objects) {
        level.emplace_back(page, 1);
    }
    // Right as it stands for a flat tree; the first pass of the loop below overwrites it when
    // there are intermediate nodes.
    page_parents.assign(page_objects.size(), root);
    bool pages_level = true;
    // Each pass groups the level into nodes of up to `fanout` kids until the rest fits under the
    // root. Ten pages with a fanout of 3 give nodes over 3, 3, 3 and 1 pages, then two nodes over
    // 9 and 1, which become the root's kids. A fanout of 1 would never shrink the level, hence the
    // lower bound.
    while (fanout >= 2 && level.size() > size_t(fanout)) {
        std::vector<std::pair<int, int>> next;
        for (size_t first = 0; first < level.size(); first += size_t(fanout)) {
            TreeNode node;
            node.object = pdf.reserve();
            for (size_t k = first; k < std::min(level.size(), first + size_t(fanout)); ++k) {
                node.kids += QByteArray::number(level[k].first) + " 0 R ";
                // /Count is the number of pages below a node, not of its direct kids, so the sums
                // are carried up from level to level.
                node.count += level[k].second;
                if (pages_level) {
                    page_parents[k] = node.object;
                } else {
                    // Nodes are reserved one after another with no other object in between, so the
                    // distance from the first node's number is the index in `nodes`. If the first
                    // is object 14, object 16 is `nodes[2]`. Adding other objects inside this loop
                    // would break that.
                    nodes[size_t(level[k].first - nodes.front().object)].parent = node.object;
                }
            }
            nodes.push_back(node);
            next.emplace_back(node.object, node.count);
        }
        level = std::move(next);
        pages_level = false;
    }
    TreeNode top;
    top.object = root;
    for (const auto& [object, below] : level) {
        top.kids += QByteArray::number(object) + " 0 R ";
        top.count += below;
        // In a flat tree the kids are pages, whose parents are already set, and `nodes` is still
        // empty.
        if (!pages_level) {
            nodes[size_t(object - nodes.front().object)].parent = root;
        }
    }
    nodes.push_back(top);
    return nodes;
}

void write_pages(const QString& path, int count, const AddPage& add_page,
                 const std::function<void(RawPdf&)>& add_shared = {}, int fanout = 0)
{
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int pages = pdf.reserve();
    // Runs before the first `add_page` call, so the page callback can use what it sets up.
    if (add_shared) {
        add_shared(pdf);
    }
    std::vector<int> page_objects;
    for (int n = 1; n <= count; ++n) {
        // The page numbers are all reserved before any content is made, so a link can point to a
        // later page.
        page_objects.push_back(pdf.reserve());
    }
    std::vector<int> parents;
    const std::vector<TreeNode> tree = page_tree(pdf, pages, page_objects, fanout, parents);
    for (int n = 1; n <= count; ++n) {
        const PageContent content = add_page(pdf, n, page_objects);
        const int page = page_objects[size_t(n - 1)];
        pdf.set(page, "<< /Type /Page /Parent " + QByteArray::number(parents[size_t(n - 1)])
                          + " 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(content.contents)
                          + " 0 R /Resources " + content.resources
                          + (content.annots.isEmpty() ? QByteArray() : " /Annots " + content.annots) + " >>");
    }
    for (const TreeNode& node : tree) {
        pdf.set(node.object, "<< /Type /Pages "
                                 + (node.parent ? "/Parent " + QByteArray::number(node.parent) + " 0 R " : QByteArray())
                                 + "/Count " + QByteArray::number(node.count) + " /Kids [ " + node.kids + "] >>");
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>");
    pdf.write(path, catalog);
}

} // namespace

void write_text_pages(const QString& path, int count, const QByteArray& label, bool links, int fanout)
{
    static const QByteArray words[] = {"quill", "fern", "desk",  "ledger", "invoice", "margin", "folio",
                                       "stack", "paper", "ink",  "record", "draft",   "summary", "index"};
    // Shared by both lambdas: `add_font` fills it once, and the page callback then gives the same
    // dictionary to each page.
    QByteArray resources;
    const auto add_font = [&](RawPdf& pdf) {
        const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        resources = "<< /Font << /F1 " + QByteArray::number(font) + " 0 R >> >>";
    };
    write_pages(
        path, count,
        [&](RawPdf& pdf, int n, const std::vector<int>& page_objects) {
            // `label` goes into a PDF string as it is, so it must hold no backslash or unbalanced
            // parenthesis. "14 TL" sets the line spacing that the ' operator below moves by.
            QByteArray content = "BT /F1 18 Tf 56 780 Td (" + label + " " + QByteArray::number(n)
                + ") Tj ET\nBT /F1 10 Tf 56 750 Td 14 TL\n";
            // Seeded from the page number alone, so page n gets the same words in each run while
            // pages differ. The unsigned arithmetic may wrap without harm.
            unsigned seed = unsigned(n) * 2654435761u;
            // The ' operator moves down before it shows text, so the baselines run from 736 to 750
            // - 46 * 14 = 106, above the lower link's rectangle, which ends at 70.
            for (int line = 0; line < 46; ++line) {
                QByteArray text;
                while (text.size() < 88) {
                    seed = seed * 1103515245u + 12345u;
                    // Uses the upper bits, because the low bits of such a generator repeat after
                    // short periods. A line ends up with 88 to 95 characters, the longest word
                    // with its space being 8.
                    text += words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))] + ' ';
                }
                content += "(" + text + ") '\n";
            }
            content += "ET\n";
            QByteArray annots;
            if (links) {
                // `page_objects` is 0-based and n 1-based, so index n is the next page. Of 5
                // pages, page 2 gets index 2, which is page 3, and page 5 gets index 0, which is
                // page 1.
                const QByteArray next = QByteArray::number(page_objects[size_t(n % count)]);
                const QByteArray self = QByteArray::number(page_objects[size_t(n - 1)]);
                const int to_next = pdf.add("<< /Type /Annot /Subtype /Link /Rect [56 770 156 800] /Border [0 0 0]"
                                            " /Dest [" + next + " 0 R /XYZ 0 842 0] >>");
                const int to_self = pdf.add("<< /Type /Annot /Subtype /Link /Rect [56 40 156 70] /Border [0 0 0]"
                                            " /A << /S /GoTo /D [" + self + " 0 R /Fit] >> >>");
                annots = "[" + QByteArray::number(to_next) + " 0 R " + QByteArray::number(to_self) + " 0 R]";
            }
            return PageContent{pdf.add(RawPdf::stream("/Filter /FlateDecode", flate(content))), resources, annots};
        },
        add_font, fanout);
}

void write_image_pages(const QString& path, int count, int pixel_width)
{
    // Multiplies before dividing, as 842 / 595 alone would be 1 in integers. A width of 827 gives
    // a height of 1170.
    const int pixel_height = pixel_width * 842 / 595;
    write_pages(
        path, count,
        [&](RawPdf& pdf, int n, const std::vector<int>&) {
            QImage picture(pixel_width, pixel_height, QImage::Format_RGB888);
            QPainter painter(&picture);
            QLinearGradient gradient(0, 0, pixel_width, pixel_height);
            gradient.setColorAt(0, QColor::fromHsv((n * 37) % 360, 90, 240));
            gradient.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 160, 120));
            // A new QImage has undefined pixels, so the gradient has to cover the whole picture.
            painter.fillRect(picture.rect(), gradient);
            painter.setPen(Qt::NoPen);
            for (int k = 0; k < 12; ++k) {
                painter.setBrush(QColor::fromHsv((n * 13 + k * 29) % 360, 200, 220));
                // For a width of 827 the radius lies between 68 and 170. `pixel_width` must be at
                // least 8, or the remainder would be taken by zero.
                const int r = pixel_width / 12 + (n * 7 + k * 11) % (pixel_width / 8);
                painter.drawEllipse(QPoint((n * 53 + k * 97) % pixel_width, (n * 31 + k * 151) % pixel_height), r, r);
            }
            QFont font;
            font.setPixelSize(pixel_width / 10);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Page %1").arg(n));
            painter.end();
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            if (!picture.save(&buffer, "JPG", 80)) {
                throw std::runtime_error("cannot encode a JPEG picture");
            }
            // /DCTDecode lets the JPEG bytes go in unchanged; they are already compressed, so
            // `flate` is used for the page content only.
            const int image = pdf.add(RawPdf::stream(
                "/Type /XObject /Subtype /Image /Width " + QByteArray::number(pixel_width) + " /Height "
                    + QByteArray::number(pixel_height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                jpeg));
            // An image is drawn into a unit square, which the matrix stretches to the full 595 by
            // 842 page.
            const QByteArray content = "q 595 0 0 842 0 0 cm /Im0 Do Q\n";
            return PageContent{pdf.add(RawPdf::stream("/Filter /FlateDecode", flate(content))),
                               "<< /XObject << /Im0 " + QByteArray::number(image) + " 0 R >> >>", {}};
        });
}

} // namespace bulk_pdf_fixtures
