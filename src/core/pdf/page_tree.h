#pragma once

// Internal to core/pdf: a document's page tree read in one walk (the page
// map) and page objects found through it.

#include "core/pdf/mupdf_call.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace page_tree {

// A page map (see PdfDocument::PageMap) as plain pointers for use between
// fz_try and fz_catch; `objects` is null when there is no map.
struct PageIndex {
    const int* objects = nullptr;
    const int* gens = nullptr;
    const std::pair<int, int>* by_object = nullptr;
    size_t size = 0;
};

// The number of pages below `node` as MuPDF's lookup tells pages from
// nodes, found by walking the tree; -1 for a tree deeper than MuPDF allows
// or with more than `budget` nodes and pages (a cycle, or subtrees shown
// many times over). Allocates nothing.
int count_leaves(fz_context* c, pdf_obj* node, int budget);

// The map's vectors as a PageIndex; an empty one when there is no map.
PageIndex index_of(const std::vector<int>& objects, const std::vector<int>& gens,
                   const std::vector<std::pair<int, int>>& by_object);

// The page object of page `index` (an indirect reference, to be dropped).
pdf_obj* keep_page_object(fz_context* c, pdf_document* doc, const PageIndex& pages, int index);

// Calls `read(index, page_object)` for the first `count` pages in turn, each
// inside fz_try; `read` may throw MuPDF errors only and must own nothing
// with a destructor.
template <typename Read>
void read_page_objects(fz_context* c, pdf_document* doc, const PageIndex& pages, int count, Read&& read)
{
    for (int i = 0; i < count; ++i) {
        pdf_obj* page = keep_page_object(c, doc, pages, i);
        fz_var(i);
        fz_try(c)
        {
            read(i, page);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, page);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    }
}

// The index of the page `page` of `doc` (its first place when the tree
// shows it twice), or -1.
int page_number_of(fz_context* c, pdf_document* doc, const PageIndex& pages, pdf_obj* page);

// Puts the page object `ref` after the last page of `dst`. When the last kid
// of the tree's root is a page (always so in a tree this module builds) it
// joins the root's /Kids, where MuPDF's insertion would put it too, without
// MuPDF's walk to the last page; otherwise MuPDF inserts it.
void append_page_object(fz_context* c, pdf_document* dst, pdf_obj* ref);

} // namespace page_tree
