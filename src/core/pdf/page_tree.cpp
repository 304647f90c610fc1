// The page map of PdfDocument, read in one walk of the page tree, and
// PdfPageLookups, which lends MuPDF's own page lookups a map of the tree.
#include "core/pdf/page_tree.h"

#include "core/pdf/pdf_document.h"

#include <algorithm>
#include <climits>

using namespace mupdf_call;

namespace page_tree {

namespace {

constexpr int MAX_PAGE_TREE_DEPTH = 64;

// A node of the page tree as MuPDF's page lookup tells it from a page.
bool is_tree_node(fz_context* c, pdf_obj* kid)
{
    pdf_obj* type = pdf_dict_get(c, kid, PDF_NAME(Type));
    return type ? pdf_name_eq(c, type, PDF_NAME(Pages))
                : pdf_dict_get(c, kid, PDF_NAME(Kids)) && !pdf_dict_get(c, kid, PDF_NAME(MediaBox));
}

// Writes the object number of every page below `node`, in order, to `out`
// and its generation to `gens` (room for `room`; `filled` so far). False where MuPDF's lookup, which
// skips subtrees by their /Count, could find other pages: a node whose
// /Count is not the number of its pages, a page stored inline, more pages
// than room, a tree deeper than MAX_PAGE_TREE_DEPTH or with more nodes than
// `budget` (a cycle).
bool walk_page_tree(fz_context* c, pdf_obj* node, int* out, int* gens, int room, int* filled, int* budget,
                    int depth)
{
    if (--*budget < 0) {
        return false;
    }
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    const int n = pdf_array_len(c, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(c, kids, i);
        if (is_tree_node(c, kid)) {
            const int before = *filled;
            if (depth >= MAX_PAGE_TREE_DEPTH || !walk_page_tree(c, kid, out, gens, room, filled, budget, depth + 1)
                || pdf_dict_get_int(c, kid, PDF_NAME(Count)) != *filled - before) {
                return false;
            }
            continue;
        }
        const int num = pdf_to_num(c, kid);
        if (*filled >= room || num <= 0) {
            return false;
        }
        gens[*filled] = pdf_to_gen(c, kid);
        out[(*filled)++] = num;
    }
    return true;
}

int count_below(fz_context* c, pdf_obj* node, int* budget, int depth)
{
    if (--*budget < 0 || depth > MAX_PAGE_TREE_DEPTH) {
        return -1;
    }
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    const int n = pdf_array_len(c, kids);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(c, kids, i);
        int below = 1;
        if (is_tree_node(c, kid)) {
            below = count_below(c, kid, budget, depth + 1);
        } else if (--*budget < 0) {
            below = -1;
        }
        if (below < 0 || below > INT_MAX - count) {
            return -1;
        }
        count += below;
    }
    return count;
}

} // namespace

int count_leaves(fz_context* c, pdf_obj* node, int budget) { return count_below(c, node, &budget, 0); }

PageIndex index_of(const std::vector<int>& objects, const std::vector<int>& gens,
                   const std::vector<std::pair<int, int>>& by_object)
{
    if (objects.empty()) {
        return {};
    }
    return {objects.data(), gens.data(), by_object.data(), by_object.size()};
}

pdf_obj* keep_page_object(fz_context* c, pdf_document* doc, const PageIndex& pages, int index)
{
    if (pages.objects) {
        return pdf_new_indirect(c, doc, pages.objects[index], pages.gens[index]);
    }
    return pdf_keep_obj(c, pdf_lookup_page_obj(c, doc, index));
}

int page_number_of(fz_context* c, pdf_document* doc, const PageIndex& pages, pdf_obj* page)
{
    if (!pages.objects) {
        return pdf_lookup_page_number(c, doc, page);
    }
    const int num = pdf_to_num(c, page);
    const std::pair<int, int>* end = pages.by_object + pages.size;
    const std::pair<int, int>* found = std::lower_bound(pages.by_object, end, std::pair<int, int>(num, INT_MIN));
    return found != end && found->first == num ? found->second : -1;
}

void append_page_object(fz_context* c, pdf_document* dst, pdf_obj* ref)
{
    pdf_obj* tree = pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, dst), PDF_NAME(Root)), PDF_NAME(Pages));
    pdf_obj* kids = pdf_dict_get(c, tree, PDF_NAME(Kids));
    const int n = pdf_array_len(c, kids);
    const int count = pdf_dict_get_int(c, tree, PDF_NAME(Count));
    const bool flat = pdf_is_indirect(c, tree) && pdf_is_array(c, kids)
        && (n == 0 ? count == 0 : count > 0 && !is_tree_node(c, pdf_array_get(c, kids, n - 1)));
    if (!flat) {
        pdf_insert_page(c, dst, pdf_count_pages(c, dst), ref);
        return;
    }
    pdf_array_push(c, kids, ref);
    pdf_dict_put(c, ref, PDF_NAME(Parent), tree);
    pdf_dict_put_int(c, tree, PDF_NAME(Count), count + 1);
}

} // namespace page_tree

using namespace page_tree;

const PdfDocument::PageMap& PdfDocument::_page_map() const
{
    pdf_document* doc = checked(m_doc);
    if (m_page_map.built) {
        return m_page_map;
    }
    const int count = page_count();
    // Filled in place: nothing is allocated inside fz_try.
    std::vector<int> objects(static_cast<size_t>(count), 0);
    std::vector<int> gens(static_cast<size_t>(count), 0);
    int* out = objects.data();
    int* out_gens = gens.data();
    bool whole = false;
    guarded([&](fz_context* c) {
        fz_try(c)
        {
            pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
            int filled = 0;
            int budget = 2 * count + 64;
            whole = walk_page_tree(c, root, out, out_gens, count, &filled, &budget, 0) && filled == count;
        }
        fz_catch(c)
        {
            // A tree that cannot be walked: MuPDF looks each page up itself.
            whole = false;
        }
    });
    PageMap map;
    map.built = true;
    if (whole && count > 0) {
        map.by_object.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            map.by_object.emplace_back(objects[size_t(i)], i);
        }
        std::sort(map.by_object.begin(), map.by_object.end());
        map.objects = std::move(objects);
        map.gens = std::move(gens);
    }
    m_page_map = std::move(map);
    return m_page_map;
}

PdfPageLookups::PdfPageLookups(const PdfDocument& document)
{
    pdf_document* doc = checked(document.m_doc);
    // page() must know each page's object to put it right; a tree that our
    // own map cannot follow is left to MuPDF's walk.
    if (document._page_map().objects.empty()) {
        return;
    }
    bool loaded = false;
    guarded([&](fz_context* c) {
        fz_try(c)
        {
            pdf_load_page_tree(c, doc);
            loaded = true;
        }
        fz_catch(c)
        {
            // Pages are then looked up by walking the tree.
        }
    });
    if (loaded) {
        guarded([&](fz_context* c) { fz_keep_document(c, &doc->super); });
        m_doc = doc;
    }
}

PdfPageLookups::~PdfPageLookups()
{
    if (!m_doc) {
        return;
    }
    fz_context* c = context();
    pdf_document* doc = doc_of(m_doc);
    fz_try(c)
    {
        pdf_drop_page_tree(c, doc);
    }
    fz_always(c)
    {
        fz_drop_document(c, &doc->super);
    }
    fz_catch(c)
    {
        // Dropping the map frees memory only; nothing to report.
    }
}
