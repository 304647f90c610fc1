#pragma once

// Internal to core/pdf: copying a page with its annotations and form fields,
// for appending pages and for repeating one in a rearrangement.

#include "core/pdf/mupdf_call.h"

namespace page_copy {

// Where copied form fields are kept track of during one copy: `copied` maps
// the object number of a source field (as a decimal key) to its copy, `top`
// collects copied fields without a parent, for the form's /Fields.
struct FieldCopies {
    pdf_obj* copied;
    pdf_obj* top;
};


// Adds the copied top-level fields to the form of `dst` (made when missing).
// A name already taken gets "+1", "+2", … as qpdf does. The form's default
// appearance, default resources (names not yet there) and the request to
// regenerate appearances come from the source's form.
void register_fields(fz_context* c, pdf_graft_map* map, pdf_document* dst, pdf_document* src, pdf_obj* top);

// A copy in `dst` of the page `src_page` (of another document or of `dst`
// itself), not yet in the page tree; the caller drops the returned object.
pdf_obj* copy_page(fz_context* c, pdf_graft_map* map, pdf_document* dst, pdf_obj* src_page, const FieldCopies& fields);

} // namespace page_copy
