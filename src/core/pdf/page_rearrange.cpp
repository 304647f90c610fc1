// Pages moved and rearranged within a document, and what pointed at a page
// left out: bookmarks, links, form fields, the opening action, destinations.
#include "core/pdf/page_copy.h"
#include "core/pdf/page_tree.h"
#include "core/pdf/pdf_document.h"

#include <vector>

using namespace mupdf_call;
using namespace page_copy;
using namespace page_tree;

// Changes the order and selection of a document's pages by editing its PDF objects through MuPDF.
// A single move takes the page out of the tree and puts it back elsewhere. A rearrangement first
// gives each repeated entry its own copied page, then looks up the wanted and unwanted page
// objects, replaces the root's kids with one flat list, and finally cleans up references to the
// dropped pages. That cleanup recognises a page by its object number, through flags shared by the
// helpers. The cached page map describes the old order, so it is forgotten around these changes.
void PdfDocument::move_page(int from, int to)
{
    pdf_document* doc = checked(m_doc);
    const int count = page_count();
    check_index(from, count);
    check_index(to, count);
    if (from == to) {
        return;
    }
    _forget_page_map();
    guarded([&](fz_context* c) {
        // The lookup only lends the page object; the extra reference keeps it alive between its
        // deletion from the tree and its reinsertion.
        pdf_obj* page = pdf_keep_obj(c, pdf_lookup_page_obj(c, doc, from));
        fz_try(c)
        {
            pdf_delete_page(c, doc, from);
            // `to` is the final index, with no correction for the deletion: moving page 1 of A B C
            // D E to 3 first leaves A C D E, and inserting at 3 gives A C D B E.
            pdf_insert_page(c, doc, to, page);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, page);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

namespace {

// The page object a destination shows (an explicit destination, or a named
// one looked up); nothing for other destinations.
pdf_obj* destination_page(fz_context* c, pdf_document* doc, pdf_obj* dest)
{
    if (pdf_is_name(c, dest) || pdf_is_string(c, dest)) {
        dest = pdf_lookup_dest(c, doc, dest);
    }
    if (pdf_is_dict(c, dest)) {
        // A named destination may be wrapped in a dictionary that holds the actual array under /D.
        dest = pdf_dict_get(c, dest, PDF_NAME(D));
    }
    // The first array element is returned as it stands and borrowed. It may be a plain page number
    // instead of a reference, which Removed::has then answers with false.
    return pdf_is_array(c, dest) ? pdf_array_get(c, dest, 0) : nullptr;
}

// The page that a bookmark or a link shows, by /Dest or a GoTo action.
pdf_obj* target_page(fz_context* c, pdf_document* doc, pdf_obj* holder)
{
    pdf_obj* dest = pdf_dict_get(c, holder, PDF_NAME(Dest));
    // /Dest wins over an action; the action is read only when there is no /Dest.
    if (!dest) {
        pdf_obj* action = pdf_dict_get(c, holder, PDF_NAME(A));
        if (!pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(GoTo))) {
            return nullptr;
        }
        dest = pdf_dict_get(c, action, PDF_NAME(D));
    }
    return destination_page(c, doc, dest);
}

// Removed pages, marked by object number.
struct Removed {
    // Indexed by object number and borrowed from the caller, so the buffer must outlive this
    // struct.
    const char* flags;
    int len;
    bool has(fz_context* c, pdf_obj* page) const
    {
        // Flags are kept per object number, so only an indirect reference can be matched.
        if (!pdf_is_indirect(c, page)) {
            return false;
        }
        const int num = pdf_to_num(c, page);
        // Numbers outside the table count as not removed; the bounds are tested before the flag is
        // read.
        return num > 0 && num < len && flags[num];
    }
};

// Limits recursion in the outline, field and name trees, so that a tree that loops back on itself
// cannot exhaust the stack.
constexpr int MAX_TREE_DEPTH = 64;

// Rebuilds the bookmarks below `parent` without those that show a removed
// page; their own (kept) bookmarks take their place. Returns how many
// bookmarks below `parent` are visible when it is open, and sets its /Count.
int prune_outline(fz_context* c, pdf_document* doc, pdf_obj* parent, const Removed& removed, bool is_root,
                  int depth, int* budget)
{
    // Collects the bookmarks of this level in their new order. The array holds its own references,
    // so they stay alive while the links between them are rewritten.
    pdf_obj* kept = pdf_new_array(c, doc, 8);
    int visible = 0;
    fz_try(c)
    {
        pdf_obj* item = pdf_dict_get(c, parent, PDF_NAME(First));
        // The budget is shared by the whole recursion, so a /Next chain that loops ends too, which
        // the depth limit alone would not ensure.
        while (pdf_is_dict(c, item) && --*budget > 0) {
            pdf_obj* next = pdf_dict_get(c, item, PDF_NAME(Next));
            if (depth < MAX_TREE_DEPTH) {
                // Children come first: by the time this bookmark is judged, its /First chain holds
                // only what was kept and its /Count is up to date. The loop below and the sum over
                // /Count both rely on that.
                prune_outline(c, doc, item, removed, false, depth + 1, budget);
            }
            if (removed.has(c, target_page(c, doc, item))) {
                for (pdf_obj* child = pdf_dict_get(c, item, PDF_NAME(First)); pdf_is_dict(c, child) && --*budget > 0;
                     child = pdf_dict_get(c, child, PDF_NAME(Next))) {
                    pdf_array_push(c, kept, child);
                }
            } else {
                pdf_array_push(c, kept, item);
            }
            item = next;
        }
        const int n = pdf_array_len(c, kept);
        for (int i = 0; i < n; ++i) {
            pdf_obj* child = pdf_array_get(c, kept, i);
            // The links are rewritten from the position in `kept`, because a neighbour may be gone
            // or may be a child lifted from a removed bookmark. The ends lose /Prev or /Next, or
            // they would still lead to old neighbours.
            pdf_dict_put(c, child, PDF_NAME(Parent), parent);
            if (i > 0) {
                pdf_dict_put(c, child, PDF_NAME(Prev), pdf_array_get(c, kept, i - 1));
            } else {
                pdf_dict_del(c, child, PDF_NAME(Prev));
            }
            if (i + 1 < n) {
                pdf_dict_put(c, child, PDF_NAME(Next), pdf_array_get(c, kept, i + 1));
            } else {
                pdf_dict_del(c, child, PDF_NAME(Next));
            }
            const int own = pdf_dict_get_int(c, child, PDF_NAME(Count));
            // A closed bookmark has a negative /Count and adds only itself. Kept bookmarks with
            // counts 2, -3 and none give 3 + 1 + 1 = 5.
            visible += 1 + (own > 0 ? own : 0);
        }
        if (n > 0) {
            pdf_dict_put(c, parent, PDF_NAME(First), pdf_array_get(c, kept, 0));
            pdf_dict_put(c, parent, PDF_NAME(Last), pdf_array_get(c, kept, n - 1));
        } else {
            pdf_dict_del(c, parent, PDF_NAME(First));
            pdf_dict_del(c, parent, PDF_NAME(Last));
        }
        // The sign of the old /Count tells open from closed, so it is read before being
        // overwritten. A closed bookmark with 3 visible below it gets -3; the root always counts
        // as open.
        const bool open = is_root || pdf_dict_get_int(c, parent, PDF_NAME(Count)) > 0;
        if (visible > 0 || is_root) {
            pdf_dict_put_int(c, parent, PDF_NAME(Count), open ? visible : -visible);
        } else {
            pdf_dict_del(c, parent, PDF_NAME(Count));
        }
    }
    fz_always(c)
    {
        pdf_drop_obj(c, kept);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
    return visible;
}

// Removes `field` from its parent's /Kids (a parent left without kids goes
// too) or, at the top, from the form's /Fields and calculation order.
void remove_field(fz_context* c, pdf_document* doc, pdf_obj* field, int depth)
{
    pdf_obj* form = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm");
    pdf_obj* order = pdf_dict_gets(c, form, "CO");
    // References compare by object number, so the field is found without comparing contents. A
    // missing array gives -1 and nothing is deleted.
    int at = pdf_array_find(c, order, field);
    if (at >= 0) {
        pdf_array_delete(c, order, at);
    }
    pdf_obj* parent = pdf_dict_get(c, field, PDF_NAME(Parent));
    pdf_obj* siblings = parent ? pdf_dict_get(c, parent, PDF_NAME(Kids)) : pdf_dict_get(c, form, PDF_NAME(Fields));
    at = pdf_array_find(c, siblings, field);
    if (at >= 0) {
        pdf_array_delete(c, siblings, at);
    }
    // A field with two widgets, both on removed pages, stays after the first call because one kid
    // is left; the second call empties /Kids and takes the parent out as well.
    if (parent && pdf_array_len(c, siblings) == 0 && depth < MAX_TREE_DEPTH) {
        remove_field(c, doc, parent, depth + 1);
    }
}

// Named destinations of a name tree (leaves /Names [name dest ...]) that show
// a removed page lose their page.
void clear_named_destinations(fz_context* c, pdf_obj* node, const Removed& removed, int depth)
{
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    for (int i = 0; i < pdf_array_len(c, kids) && depth < MAX_TREE_DEPTH; ++i) {
        clear_named_destinations(c, pdf_array_get(c, kids, i), removed, depth + 1);
    }
    pdf_obj* names = pdf_dict_get(c, node, PDF_NAME(Names));
    // Names and destinations alternate, so the destinations sit at the odd indices.
    for (int i = 1; i < pdf_array_len(c, names); i += 2) {
        pdf_obj* dest = pdf_array_get(c, names, i);
        if (pdf_is_dict(c, dest)) {
            dest = pdf_dict_get(c, dest, PDF_NAME(D));
        }
        if (pdf_is_array(c, dest) && removed.has(c, pdf_array_get(c, dest, 0))) {
            // Only the page element is blanked. The name stays in the tree and the pairs keep
            // their alignment.
            pdf_array_put(c, dest, 0, PDF_NULL);
        }
    }
}

// Takes away what pointed at the removed pages: bookmarks, links from kept
// pages, form fields, the opening action, named destinations' pages.
void forget_removed_pages(fz_context* c, pdf_document* doc, pdf_obj* kept_pages, pdf_obj* removed_pages,
                          const Removed& removed)
{
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    pdf_obj* outlines = pdf_dict_get(c, root, PDF_NAME(Outlines));
    if (pdf_is_dict(c, outlines)) {
        // Bounds the steps taken over the whole outline, not per level.
        int budget = 1000000;
        prune_outline(c, doc, outlines, removed, true, 0, &budget);
    }
    for (int p = 0; p < pdf_array_len(c, kept_pages); ++p) {
        pdf_obj* annots = pdf_dict_get(c, pdf_array_get(c, kept_pages, p), PDF_NAME(Annots));
        // Backwards, because a deletion shifts the later entries down and a forward loop would
        // skip one.
        for (int i = pdf_array_len(c, annots) - 1; i >= 0; --i) {
            pdf_obj* annot = pdf_array_get(c, annots, i);
            if (pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(Link))
                && removed.has(c, target_page(c, doc, annot))) {
                pdf_array_delete(c, annots, i);
            }
        }
    }
    for (int p = 0; p < pdf_array_len(c, removed_pages); ++p) {
        pdf_obj* annots = pdf_dict_get(c, pdf_array_get(c, removed_pages, p), PDF_NAME(Annots));
        for (int i = 0; i < pdf_array_len(c, annots); ++i) {
            pdf_obj* annot = pdf_array_get(c, annots, i);
            if (pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(Widget))) {
                // This changes the form's arrays, not the page's /Annots, so the forward loop
                // stays valid.
                remove_field(c, doc, annot, 0);
            }
        }
    }
    pdf_obj* open = pdf_dict_gets(c, root, "OpenAction");
    if (removed.has(c, pdf_is_array(c, open) ? pdf_array_get(c, open, 0) : target_page(c, doc, open))) {
        pdf_dict_dels(c, root, "OpenAction");
    }
    // Destinations are blanked only after bookmarks and links are handled: those may name a
    // destination, and once its page is null they would no longer be recognised as showing a
    // removed page.
    pdf_obj* dests = pdf_dict_get(c, root, PDF_NAME(Dests));
    for (int i = 0; i < pdf_dict_len(c, dests); ++i) {
        pdf_obj* dest = pdf_dict_get_val(c, dests, i);
        if (pdf_is_dict(c, dest)) {
            dest = pdf_dict_get(c, dest, PDF_NAME(D));
        }
        if (pdf_is_array(c, dest) && removed.has(c, pdf_array_get(c, dest, 0))) {
            pdf_array_put(c, dest, 0, PDF_NULL);
        }
    }
    clear_named_destinations(c, pdf_dict_getp(c, root, "Names/Dests"), removed, 0);
}

} // namespace

void PdfDocument::rearrange_pages(const std::vector<int>& order)
{
    pdf_document* doc = checked(m_doc);
    const int count = page_count();
    if (order.empty()) {
        value_error(QStringLiteral("no page would be left"));
    }
    for (int index : order) {
        check_index(index, count);
    }
    // Chars rather than bools, because the flags are later read through a plain pointer.
    std::vector<char> used(static_cast<size_t>(count), 0);
    std::vector<int> repeated; // positions in `order` that show a page again
    for (size_t k = 0; k < order.size(); ++k) {
        // Tested before marking, so the first appearance keeps the original page and only later
        // ones become copies. For 3 pages and the order 2, 0, 2, `repeated` is {2} and page 1
        // stays unused.
        if (used[size_t(order[k])]) {
            repeated.push_back(int(k));
        }
        used[size_t(order[k])] = 1;
    }
    _forget_page_map();
    // A repeated page becomes a copy, appended before the tree is rebuilt.
    std::vector<int> source(order.begin(), order.end());
    for (size_t r = 0; r < repeated.size(); ++r) {
        const int from = order[size_t(repeated[r])];
        guarded([&](fz_context* c) {
            // A fresh graft map and fresh field collections for each copy, so that a page shown
            // three times gets two separate copies.
            pdf_graft_map* own = pdf_new_graft_map(c, doc);
            pdf_obj* copied = nullptr;
            pdf_obj* top = nullptr;
            pdf_obj* page = nullptr;
            pdf_obj* copy = nullptr;
            // These are assigned inside fz_try and read in fz_always; fz_var keeps their values
            // reliable when an error jumps out.
            fz_var(copied);
            fz_var(top);
            fz_var(page);
            fz_var(copy);
            fz_try(c)
            {
                copied = pdf_new_dict(c, doc, 8);
                top = pdf_new_array(c, doc, 8);
                page = pdf_keep_obj(c, pdf_lookup_page_obj(c, doc, from));
                copy = copy_page(c, own, doc, page, FieldCopies{copied, top});
                // Appending leaves the indices of the original pages unchanged, so `from` stays
                // right for the next copy.
                pdf_insert_page(c, doc, pdf_count_pages(c, doc), copy);
                register_fields(c, own, doc, doc, top);
            }
            fz_always(c)
            {
                pdf_drop_obj(c, copied);
                pdf_drop_obj(c, top);
                pdf_drop_obj(c, page);
                pdf_drop_obj(c, copy);
                pdf_drop_graft_map(c, own);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        });
        // Copy r sits at index count + r. In the example above, `source` becomes 2, 0, 3.
        source[size_t(repeated[r])] = count + int(r);
    }
    // The pages (copies included) looked up through one map; the tree is
    // rebuilt below, so the map is forgotten when done.
    const PageMap& page_map = _page_map();
    const PageIndex pages = index_of(page_map.objects, page_map.gens, page_map.by_object);
    // `pages` points into the map's vectors, so the map must last until the lookups are done. The
    // destructor forgets it on every way out, including an exception.
    struct ForgetMap {
        const PdfDocument* doc;
        ~ForgetMap() { doc->_forget_page_map(); }
    } forget{this};
    int xref_len = 0;
    guarded([&](fz_context* c) { xref_len = pdf_xref_len(c, doc); });
    std::vector<char> removed_flags(static_cast<size_t>(xref_len) + 1, 0);
    // Plain pointers are taken here because an error inside fz_try jumps without running
    // destructors, so no C++ containers are built in there.
    char* flags = removed_flags.data();
    const int* wanted = source.data();
    const int wanted_count = int(source.size());
    const char* kept_flags = used.data();
    guarded([&](fz_context* c) {
        pdf_obj* kept = pdf_new_array(c, doc, wanted_count);
        pdf_obj* gone = pdf_new_array(c, doc, 4);
        fz_try(c)
        {
            pdf_obj* const inheritable[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                                            PDF_NAME(Rotate)};
            for (int i = 0; i < count; ++i) {
                if (kept_flags[i]) {
                    continue;
                }
                pdf_obj* page = keep_page_object(c, doc, pages, i);
                // The array takes over the reference, and `page` stays usable below because the
                // array holds it.
                pdf_array_push_drop(c, gone, page);
                const int num = pdf_to_num(c, page);
                if (num > 0 && num < xref_len) {
                    flags[num] = 1;
                }
            }
            for (int k = 0; k < wanted_count; ++k) {
                pdf_obj* page = keep_page_object(c, doc, pages, wanted[k]);
                pdf_array_push_drop(c, kept, page);
                for (pdf_obj* key : inheritable) {
                    if (!pdf_dict_get(c, page, key)) {
                        // The old intermediate nodes drop out of the tree, so a value such as a
                        // /Rotate set on one of them is written to the page itself. This has to
                        // happen while /Parent still leads to the old ancestors.
                        pdf_obj* value = pdf_dict_get_inheritable(c, page, key);
                        if (value) {
                            pdf_dict_put(c, page, key, value);
                        }
                    }
                }
            }
            pdf_obj* tree = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
            // Replaces the old kids, so page lookups must be finished by now: without a map,
            // keep_page_object walks this very tree.
            pdf_obj* kids = pdf_dict_put_array(c, tree, PDF_NAME(Kids), wanted_count);
            for (int k = 0; k < wanted_count; ++k) {
                pdf_obj* page = pdf_array_get(c, kept, k);
                pdf_array_push(c, kids, page);
                pdf_dict_put(c, page, PDF_NAME(Parent), tree);
            }
            pdf_dict_put_int(c, tree, PDF_NAME(Count), wanted_count);
            const Removed removed{flags, xref_len};
            // Works from the collected page objects, not from indices, which already follow the
            // new order. `kept` includes the copies, so their links to removed pages go as well.
            forget_removed_pages(c, doc, kept, gone, removed);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, kept);
            pdf_drop_obj(c, gone);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}
