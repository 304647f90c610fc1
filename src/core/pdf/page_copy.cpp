// Pages copied with their annotations, form fields and the links between
// them: PdfDocument::append_pages_from and the steps it shares.
#include "core/pdf/page_copy.h"

#include "core/pdf/page_tree.h"
#include "core/pdf/pdf_document.h"

#include <cstring>
#include <vector>

using namespace mupdf_call;
using namespace page_tree;

namespace page_copy {

namespace {

bool is_key(fz_context* c, pdf_obj* key, pdf_obj* name) { return pdf_name_eq(c, key, name); }

// A link that points into the source document's own pages (a destination or a
// GoTo action) would drag the source's page tree along; such links are left out.
bool is_internal_link(fz_context* c, pdf_obj* annot)
{
    if (!pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(Link))) {
        return false;
    }
    if (pdf_dict_get(c, annot, PDF_NAME(Dest))) {
        return true;
    }
    pdf_obj* action = pdf_dict_get(c, annot, PDF_NAME(A));
    return action && pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(GoTo));
}

constexpr int MAX_FIELD_DEPTH = 64;

// The copy in `dst` of the source field `field`, made (with its ancestors)
// the first time it is needed; its /Kids hold only what is copied.
pdf_obj* copy_field(fz_context* c, pdf_graft_map* map, pdf_document* dst, pdf_obj* field, const FieldCopies& fields,
                    int depth)
{
    char key[32];
    fz_snprintf(key, sizeof key, "%d", pdf_to_num(c, field));
    if (pdf_obj* existing = pdf_dict_gets(c, fields.copied, key)) {
        return existing;
    }
    pdf_obj* parent = pdf_dict_get(c, field, PDF_NAME(Parent));
    pdf_obj* parent_copy = nullptr;
    if (pdf_is_indirect(c, parent) && pdf_is_dict(c, parent) && depth < MAX_FIELD_DEPTH) {
        parent_copy = copy_field(c, map, dst, parent, fields, depth + 1);
    }
    pdf_obj* dict = pdf_new_dict(c, dst, pdf_dict_len(c, field));
    pdf_obj* ref = nullptr;
    fz_var(ref);
    fz_try(c)
    {
        const int len = pdf_dict_len(c, field);
        for (int k = 0; k < len; ++k) {
            pdf_obj* name = pdf_dict_get_key(c, field, k);
            if (is_key(c, name, PDF_NAME(Kids)) || is_key(c, name, PDF_NAME(Parent)) || is_key(c, name, PDF_NAME(P))) {
                continue;
            }
            pdf_dict_put_drop(c, dict, name, pdf_graft_mapped_object(c, map, pdf_dict_get_val(c, field, k)));
        }
        pdf_dict_put_array(c, dict, PDF_NAME(Kids), 2);
        if (parent_copy) {
            pdf_dict_put(c, dict, PDF_NAME(Parent), parent_copy);
        }
        ref = pdf_add_object(c, dst, dict);
        pdf_dict_puts(c, fields.copied, key, ref);
        pdf_array_push(c, parent_copy ? pdf_dict_get(c, parent_copy, PDF_NAME(Kids)) : fields.top, ref);
    }
    fz_always(c)
    {
        pdf_drop_obj(c, dict);
        pdf_drop_obj(c, ref);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
    return pdf_dict_gets(c, fields.copied, key);
}

// Copies the annotations of `src_page` onto `dst_page` (a dictionary already in
// `dst`, referred to by `dst_ref`). Each annotation gets a dictionary of its own;
// its values are grafted through `map`, so appearance streams share resources.
// A widget brings its form field along (with the field's ancestors, holding
// only copied widgets), its value, appearance and default included.
void copy_annotations(fz_context* c, pdf_graft_map* map, pdf_document* dst, pdf_obj* src_page,
                      pdf_obj* dst_page, pdf_obj* dst_ref, const FieldCopies& fields)
{
    pdf_obj* annots = pdf_dict_get(c, src_page, PDF_NAME(Annots));
    const int n = pdf_array_len(c, annots);
    if (n == 0) {
        return;
    }
    pdf_obj* new_annots = pdf_dict_put_array(c, dst_page, PDF_NAME(Annots), n);
    for (int i = 0; i < n; ++i) {
        pdf_obj* a = pdf_array_get(c, annots, i);
        if (!pdf_is_dict(c, a)) {
            continue;
        }
        pdf_obj* subtype = pdf_dict_get(c, a, PDF_NAME(Subtype));
        const bool widget = pdf_name_eq(c, subtype, PDF_NAME(Widget));
        if (pdf_name_eq(c, subtype, PDF_NAME(Popup)) || is_internal_link(c, a)) {
            continue;
        }
        pdf_obj* copy = pdf_new_dict(c, dst, pdf_dict_len(c, a));
        pdf_obj* ref = nullptr;
        fz_var(ref);
        fz_try(c)
        {
            const int len = pdf_dict_len(c, a);
            for (int k = 0; k < len; ++k) {
                pdf_obj* key = pdf_dict_get_key(c, a, k);
                if (is_key(c, key, PDF_NAME(P)) || is_key(c, key, PDF_NAME(Popup))
                    || is_key(c, key, PDF_NAME(Parent)) || is_key(c, key, PDF_NAME(IRT))) {
                    continue;
                }
                pdf_dict_put_drop(c, copy, key, pdf_graft_mapped_object(c, map, pdf_dict_get_val(c, a, k)));
            }
            pdf_dict_put(c, copy, PDF_NAME(P), dst_ref);
            pdf_obj* parent = widget ? pdf_dict_get(c, a, PDF_NAME(Parent)) : nullptr;
            pdf_obj* parent_copy = nullptr;
            if (pdf_is_indirect(c, parent) && pdf_is_dict(c, parent)) {
                parent_copy = copy_field(c, map, dst, parent, fields, 0);
                pdf_dict_put(c, copy, PDF_NAME(Parent), parent_copy);
            }
            ref = pdf_add_object(c, dst, copy);
            pdf_array_push(c, new_annots, ref);
            if (parent_copy) {
                pdf_array_push(c, pdf_dict_get(c, parent_copy, PDF_NAME(Kids)), ref);
            } else if (widget && (pdf_dict_get(c, a, PDF_NAME(T)) || pdf_dict_get(c, a, PDF_NAME(FT)))) {
                pdf_array_push(c, fields.top, ref);
            }
        }
        fz_always(c)
        {
            pdf_drop_obj(c, copy);
            pdf_drop_obj(c, ref);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    }
}

// True when a field of `fields` (the form's top level) is named `name`.
bool field_name_taken(fz_context* c, pdf_obj* fields, const char* name)
{
    for (int i = 0; i < pdf_array_len(c, fields); ++i) {
        pdf_obj* t = pdf_dict_get(c, pdf_array_get(c, fields, i), PDF_NAME(T));
        if (t && strcmp(pdf_to_text_string(c, t), name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

void register_fields(fz_context* c, pdf_graft_map* map, pdf_document* dst, pdf_document* src, pdf_obj* top)
{
    const int n = pdf_array_len(c, top);
    if (n == 0) {
        return;
    }
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, dst), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_get(c, root, PDF_NAME(AcroForm));
    if (!pdf_is_dict(c, form)) {
        form = pdf_dict_put_dict(c, root, PDF_NAME(AcroForm), 4);
    }
    pdf_obj* fields = pdf_dict_get(c, form, PDF_NAME(Fields));
    if (!pdf_is_array(c, fields)) {
        fields = pdf_dict_put_array(c, form, PDF_NAME(Fields), n);
    }
    for (int i = 0; i < n; ++i) {
        pdf_obj* field = pdf_array_get(c, top, i);
        pdf_obj* t = pdf_dict_get(c, field, PDF_NAME(T));
        if (t && field_name_taken(c, fields, pdf_to_text_string(c, t))) {
            char base[256];
            char name[300];
            fz_strlcpy(base, pdf_to_text_string(c, t), sizeof base);
            for (int k = 1;; ++k) {
                fz_snprintf(name, sizeof name, "%s+%d", base, k);
                if (!field_name_taken(c, fields, name)) {
                    break;
                }
            }
            pdf_dict_put_text_string(c, field, PDF_NAME(T), name);
        }
        pdf_array_push(c, fields, field);
    }
    pdf_obj* source = pdf_dict_getp(c, pdf_trailer(c, src), "Root/AcroForm");
    if (!pdf_is_dict(c, source)) {
        return;
    }
    pdf_obj* da = pdf_dict_get(c, source, PDF_NAME(DA));
    if (da && !pdf_dict_get(c, form, PDF_NAME(DA))) {
        pdf_dict_put_drop(c, form, PDF_NAME(DA), pdf_graft_mapped_object(c, map, da));
    }
    if (pdf_to_bool(c, pdf_dict_gets(c, source, "NeedAppearances"))) {
        pdf_dict_puts(c, form, "NeedAppearances", PDF_TRUE);
    }
    pdf_obj* src_dr = pdf_dict_get(c, source, PDF_NAME(DR));
    if (!pdf_is_dict(c, src_dr)) {
        return;
    }
    pdf_obj* dr = pdf_dict_get(c, form, PDF_NAME(DR));
    if (!pdf_is_dict(c, dr)) {
        pdf_dict_put_drop(c, form, PDF_NAME(DR), pdf_graft_mapped_object(c, map, src_dr));
        return;
    }
    for (int k = 0; k < pdf_dict_len(c, src_dr); ++k) {
        pdf_obj* category = pdf_dict_get_key(c, src_dr, k);
        pdf_obj* entries = pdf_dict_get_val(c, src_dr, k);
        pdf_obj* into = pdf_dict_get(c, dr, category);
        if (!pdf_is_dict(c, entries)) {
            continue;
        }
        if (!pdf_is_dict(c, into)) {
            into = pdf_dict_put_dict(c, dr, category, pdf_dict_len(c, entries));
        }
        for (int e = 0; e < pdf_dict_len(c, entries); ++e) {
            pdf_obj* name = pdf_dict_get_key(c, entries, e);
            if (!pdf_dict_get(c, into, name)) {
                pdf_dict_put_drop(c, into, name, pdf_graft_mapped_object(c, map, pdf_dict_get_val(c, entries, e)));
            }
        }
    }
}

pdf_obj* copy_page(fz_context* c, pdf_graft_map* map, pdf_document* dst, pdf_obj* src_page, const FieldCopies& fields)
{
    pdf_obj* const keys[] = {
        PDF_NAME(Contents), PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
        PDF_NAME(BleedBox), PDF_NAME(TrimBox),   PDF_NAME(ArtBox),   PDF_NAME(Rotate),
        PDF_NAME(UserUnit), PDF_NAME(Group),
    };
    pdf_obj* page_dict = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(page_dict);
    fz_var(ref);
    fz_try(c)
    {
        page_dict = pdf_new_dict(c, dst, 12);
        pdf_dict_put(c, page_dict, PDF_NAME(Type), PDF_NAME(Page));
        for (pdf_obj* key : keys) {
            pdf_obj* value = pdf_dict_get_inheritable(c, src_page, key);
            if (value) {
                pdf_dict_put_drop(c, page_dict, key, pdf_graft_mapped_object(c, map, value));
            }
        }
        ref = pdf_add_object(c, dst, page_dict);
        copy_annotations(c, map, dst, src_page, page_dict, ref, fields);
    }
    fz_always(c)
    {
        pdf_drop_obj(c, page_dict);
    }
    fz_catch(c)
    {
        pdf_drop_obj(c, ref);
        fz_rethrow(c);
    }
    return ref;
}

namespace {

// The explicit destination array of an internal link of `src` (from /Dest or a
// GoTo action, named destinations looked up); nothing for other links.
pdf_obj* internal_destination(fz_context* c, pdf_document* src, pdf_obj* link)
{
    if (!is_internal_link(c, link)) {
        return nullptr;
    }
    pdf_obj* dest = pdf_dict_get(c, link, PDF_NAME(Dest));
    if (!dest) {
        dest = pdf_dict_get(c, pdf_dict_get(c, link, PDF_NAME(A)), PDF_NAME(D));
    }
    if (pdf_is_name(c, dest) || pdf_is_string(c, dest)) {
        dest = pdf_lookup_dest(c, src, dest);
    }
    if (pdf_is_dict(c, dest)) {
        dest = pdf_dict_get(c, dest, PDF_NAME(D));
    }
    return pdf_is_array(c, dest) ? dest : nullptr;
}

// Copies numbers of an array (a /Rect or /Border) into a new array of `dst`.
pdf_obj* copy_numbers(fz_context* c, pdf_document* dst, pdf_obj* array)
{
    const int n = pdf_array_len(c, array);
    pdf_obj* out = pdf_new_array(c, dst, n);
    for (int i = 0; i < n; ++i) {
        pdf_array_push_real(c, out, pdf_array_get_real(c, array, i));
    }
    return out;
}

// Re-creates on `page` (a page of `dst`) the internal links among `annots`
// (of a page of `src`) whose target page was copied too: `first_copy[i]` is
// the object number in `dst` of the first copy of source page i, or 0.
void relink_annotations(fz_context* c, pdf_document* dst, pdf_document* src, const PageIndex& pages,
                        pdf_obj* annots, pdf_obj* page, const int* first_copy, int src_count)
{
    const int n = pdf_array_len(c, annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* link = pdf_array_get(c, annots, i);
        pdf_obj* dest = internal_destination(c, src, link);
        if (!dest) {
            continue;
        }
        pdf_obj* target = pdf_array_get(c, dest, 0);
        const int t = pdf_is_int(c, target) ? pdf_to_int(c, target) : page_number_of(c, src, pages, target);
        fz_var(t);
        if (t < 0 || t >= src_count || first_copy[t] <= 0) {
            continue;
        }
        pdf_obj* copy = pdf_new_dict(c, dst, 6);
        fz_try(c)
        {
            pdf_dict_put(c, copy, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(c, copy, PDF_NAME(Subtype), PDF_NAME(Link));
            pdf_dict_put_drop(c, copy, PDF_NAME(Rect), copy_numbers(c, dst, pdf_dict_get(c, link, PDF_NAME(Rect))));
            pdf_obj* border = pdf_dict_get(c, link, PDF_NAME(Border));
            if (pdf_is_array(c, border)) {
                pdf_dict_put_drop(c, copy, PDF_NAME(Border), copy_numbers(c, dst, border));
            }
            pdf_obj* new_dest = pdf_dict_put_array(c, copy, PDF_NAME(Dest), pdf_array_len(c, dest));
            pdf_array_push_drop(c, new_dest, pdf_new_indirect(c, dst, first_copy[t], 0));
            for (int k = 1; k < pdf_array_len(c, dest); ++k) {
                pdf_obj* v = pdf_array_get(c, dest, k);
                if (pdf_is_number(c, v)) {
                    pdf_array_push_real(c, new_dest, pdf_to_real(c, v));
                } else if (pdf_is_name(c, v)) {
                    pdf_array_push(c, new_dest, v);
                } else {
                    pdf_array_push(c, new_dest, PDF_NULL);
                }
            }
            pdf_dict_put(c, copy, PDF_NAME(P), page);
            pdf_obj* page_annots = pdf_dict_get(c, page, PDF_NAME(Annots));
            if (!pdf_is_array(c, page_annots)) {
                page_annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 1);
            }
            pdf_array_push_drop(c, page_annots, pdf_add_object(c, dst, copy));
        }
        fz_always(c)
        {
            pdf_drop_obj(c, copy);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    }
}

// relink_annotations for source page `s` and its copy, the object `d_num`.
void relink_page(fz_context* c, pdf_document* dst, pdf_document* src, const PageIndex& pages, int s, int d_num,
                 const int* first_copy, int src_count)
{
    pdf_obj* src_page = keep_page_object(c, src, pages, s);
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(c)
    {
        page = pdf_new_indirect(c, dst, d_num, 0);
        relink_annotations(c, dst, src, pages, pdf_dict_get(c, src_page, PDF_NAME(Annots)), page, first_copy,
                           src_count);
    }
    fz_always(c)
    {
        pdf_drop_obj(c, page);
        pdf_drop_obj(c, src_page);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
}

} // namespace

} // namespace page_copy

using namespace page_copy;

void PdfDocument::append_pages_from(const PdfDocument& source, const std::vector<int>& indexes)
{
    pdf_document* dst = checked(m_doc);
    pdf_document* src = checked(source.m_doc);
    const int count = source.page_count();
    for (int index : indexes) {
        check_index(index, count);
    }
    // A page copied a second time gets its own objects (a map of its own), so
    // that editing one copy later never changes the other.
    std::vector<char> copied(static_cast<size_t>(count), 0);
    _forget_page_map();
    pdf_graft_map* map = nullptr;
    guarded([&](fz_context* c) { map = pdf_new_graft_map(c, dst); });
    struct MapGuard {
        pdf_graft_map* map;
        ~MapGuard() { pdf_drop_graft_map(context(), map); }
    } guard{map};
    // Form fields copied with their widgets; a page copied again gets fields
    // of its own too (renamed, as their names are taken by then).
    FieldCopies fields{nullptr, nullptr};
    guarded([&](fz_context* c) {
        fields.copied = pdf_new_dict(c, dst, 8);
        fields.top = pdf_new_array(c, dst, 8);
    });
    struct FieldsGuard {
        FieldCopies* fields;
        ~FieldsGuard()
        {
            pdf_drop_obj(context(), fields->copied);
            pdf_drop_obj(context(), fields->top);
        }
    } fields_guard{&fields};
    // Source pages are looked up through the source's page map, built once.
    // This document's tree changes here; a map of it (also when it is the
    // source) is forgotten when the copy is done.
    const PageMap& source_pages = source._page_map();
    const PageIndex pages = index_of(source_pages.objects, source_pages.gens, source_pages.by_object);
    struct ForgetMap {
        const PdfDocument* doc;
        ~ForgetMap() { doc->_forget_page_map(); }
    } forget{this};
    // The object number of each copy, in order.
    std::vector<int> appended(indexes.size(), 0);
    int* appended_at = appended.data();
    for (size_t k = 0; k < indexes.size(); ++k) {
        const int index = indexes[k];
        const bool again = copied[size_t(index)] != 0;
        copied[size_t(index)] = 1;
        guarded([&](fz_context* c) {
            pdf_obj* src_page = keep_page_object(c, src, pages, index);
            pdf_obj* copy = nullptr;
            pdf_graft_map* own = nullptr;
            pdf_obj* own_copied = nullptr;
            fz_var(copy);
            fz_var(own);
            fz_var(own_copied);
            fz_try(c)
            {
                if (!again) {
                    copy = copy_page(c, map, dst, src_page, fields);
                } else {
                    own = pdf_new_graft_map(c, dst);
                    own_copied = pdf_new_dict(c, dst, 8);
                    copy = copy_page(c, own, dst, src_page, FieldCopies{own_copied, fields.top});
                }
                append_page_object(c, dst, copy);
                appended_at[k] = pdf_to_num(c, copy);
            }
            fz_always(c)
            {
                pdf_drop_obj(c, copy);
                pdf_drop_obj(c, own_copied);
                pdf_drop_graft_map(c, own);
                pdf_drop_obj(c, src_page);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        });
    }
    guarded([&](fz_context* c) { register_fields(c, map, dst, src, fields.top); });
    // Where each source page landed first, for links between copied pages.
    std::vector<int> first_copy(static_cast<size_t>(count), 0);
    for (size_t k = 0; k < indexes.size(); ++k) {
        int& first = first_copy[size_t(indexes[k])];
        if (first == 0) {
            first = appended[k];
        }
    }
    const int* firsts = first_copy.data();
    for (size_t k = 0; k < indexes.size(); ++k) {
        const int index = indexes[k];
        const int to = appended[k];
        guarded([&](fz_context* c) { relink_page(c, dst, src, pages, index, to, firsts, count); });
    }
}

void PdfDocument::append_all_pages_from(const PdfDocument& source)
{
    const int count = source.page_count();
    std::vector<int> indexes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        indexes[size_t(i)] = i;
    }
    append_pages_from(source, indexes);
}
