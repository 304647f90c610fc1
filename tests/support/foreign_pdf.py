#!/usr/bin/python3
"""PDF fixtures as other programs write them, made with pikepdf (qpdf).

  foreign_pdf.py write KIND OUT     writes a fixture (KIND: rich, form)
  foreign_pdf.py annots PDF         prints a JSON digest of every annotation
                                    that carries an /NM, keyed by that name
  foreign_pdf.py info PDF           prints the XMP title and the document
                                    information as JSON

review: one A4 page reviewed by two people: Lucas's Square with a popup,
his note (/Comment icon) with a popup and Mia's reply to it (/IRT, /RT /R),
and his FreeText; each with author, colours, dates and an appearance.

rich: three A4 pages ("Foreign page N"). Page 1 holds annotations written
directly into /Annots (inline dictionaries: a Highlight, a Text note, an Ink,
a Stamp) and one indirect Square, each with its own appearance stream.
Page 2 holds a form: a text field "name" with a value and a default, a
checkbox "agree" set to Yes, and "address.city" below a parent field. Page 3
links to page 1. Bookmarks for every page (one nested), an attached file,
XMP metadata and document information (Title, Author, Keywords).

form: one A4 page with fields "name" (another value) and "phone".
"""

import hashlib
import json
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

A4 = (595, 842)


def page_with_text(pdf, text):
    page = pdf.add_blank_page(page_size=A4)
    font = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                      Encoding=Name.WinAnsiEncoding)
    page.obj.Resources = Dictionary(Font=Dictionary(F1=font))
    page.obj.Contents = pdf.make_stream(("BT /F1 24 Tf 36 782 Td (%s) Tj ET" % text).encode("latin-1"))
    return page


def appearance(pdf, rect, ops, resources=None):
    stream = pdf.make_stream(ops.encode("latin-1"))
    stream.Type = Name.XObject
    stream.Subtype = Name.Form
    stream.BBox = Array(rect)
    if resources is not None:
        stream.Resources = resources
    return stream


def annotation(pdf, page, subtype, name, rect, ops, **entries):
    d = Dictionary(Type=Name.Annot, Subtype=subtype, NM=String(name), Rect=Array(rect), F=4,
                   AP=Dictionary(N=appearance(pdf, rect, ops)))
    for key, value in entries.items():
        d[Name("/" + key)] = value
    return d


def helv(pdf):
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))


def text_field(pdf, page, font, name, value, default, rect, parent=None):
    x0, y0, x1, y1 = rect
    ops = "/Tx BMC q BT /Helv 12 Tf 0 g 2 5 Td (%s) Tj ET Q EMC" % value
    ap = pdf.make_stream(ops.encode("latin-1"))
    ap.Type = Name.XObject
    ap.Subtype = Name.Form
    ap.BBox = Array([0, 0, x1 - x0, y1 - y0])
    ap.Resources = Dictionary(Font=Dictionary(Helv=font))
    field = Dictionary(Type=Name.Annot, Subtype=Name.Widget, T=String(name), V=String(value),
                       DV=String(default), DA=String("/Helv 12 Tf 0 g"), Rect=Array(rect), F=4,
                       P=page.obj, AP=Dictionary(N=ap), NM=String("fg-field-" + name))
    if parent is None:
        field.FT = Name.Tx
    else:
        field.Parent = parent
    return pdf.make_indirect(field)


def checkbox(pdf, page, name, rect):
    x0, y0, x1, y1 = rect
    box = [0, 0, x1 - x0, y1 - y0]
    on = pdf.make_stream(b"0 g 2 2 14 14 re f")
    on.Type, on.Subtype, on.BBox = Name.XObject, Name.Form, Array(box)
    off = pdf.make_stream(b"0 G 1 w 1 1 16 16 re S")
    off.Type, off.Subtype, off.BBox = Name.XObject, Name.Form, Array(box)
    return pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, T=String(name), V=Name.Yes, AS=Name.Yes,
        DV=Name.Off, Rect=Array(rect), F=4, P=page.obj, NM=String("fg-field-" + name),
        AP=Dictionary(N=Dictionary(Yes=on, Off=off))))


def add_form(pdf, page, field_defs):
    font = helv(pdf)
    fields = Array()
    widgets = Array()
    for entry in field_defs:
        kind = entry[0]
        if kind == "text":
            field = text_field(pdf, page, font, entry[1], entry[2], entry[3], entry[4])
            fields.append(field)
            widgets.append(field)
        elif kind == "check":
            field = checkbox(pdf, page, entry[1], entry[2])
            fields.append(field)
            widgets.append(field)
        elif kind == "parent":
            parent = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String(entry[1]), Kids=Array()))
            kid = text_field(pdf, page, font, entry[2], entry[3], "", entry[4], parent=parent)
            parent.Kids.append(kid)
            fields.append(parent)
            widgets.append(kid)
    page.obj.Annots = widgets
    pdf.Root.AcroForm = Dictionary(Fields=fields, DA=String("/Helv 0 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=font)))


def write_rich(out):
    pdf = pikepdf.new()
    pages = [page_with_text(pdf, "Foreign page %d" % n) for n in (1, 2, 3)]

    p1 = pages[0]
    annots = Array()
    # Inline dictionaries, as some producers write them.
    annots.append(annotation(pdf, p1, Name.Highlight, "fg-highlight", [100, 600, 300, 620],
                             "1 1 0 rg 100 600 200 20 re f",
                             QuadPoints=Array([100, 620, 300, 620, 100, 600, 300, 600]),
                             C=Array([1, 1, 0]), Contents=String("foreign highlight")))
    annots.append(annotation(pdf, p1, Name.Text, "fg-note", [320, 600, 340, 620],
                             "0 0 1 rg 320 600 20 20 re f", C=Array([0, 0, 1]), Name=Name.Comment,
                             Contents=String("foreign note")))
    annots.append(annotation(pdf, p1, Name.Ink, "fg-ink", [100, 400, 300, 500],
                             "0 0.5 0 RG 3 w 110 410 m 200 490 l 290 410 l S",
                             InkList=Array([Array([110, 410, 200, 490, 290, 410])]),
                             C=Array([0, 0.5, 0]), BS=Dictionary(W=3)))
    annots.append(annotation(pdf, p1, Name.Stamp, "fg-stamp", [100, 200, 250, 260],
                             "0.8 0 0 RG 4 w 102 202 146 56 re S", Name=Name.Approved))
    # Inline and without appearance streams, left to the viewer to draw.
    annots.append(Dictionary(Type=Name.Annot, Subtype=Name.Underline, NM=String("fg-underline"),
                             Rect=Array([100, 540, 300, 560]), F=4, C=Array([0, 0, 1]),
                             QuadPoints=Array([100, 560, 300, 560, 100, 540, 300, 540])))
    annots.append(Dictionary(Type=Name.Annot, Subtype=Name.Circle, NM=String("fg-circle"),
                             Rect=Array([350, 200, 450, 300]), F=4, C=Array([1, 0, 1]), BS=Dictionary(W=2)))
    # And one indirect, as most producers write them.
    annots.append(pdf.make_indirect(annotation(pdf, p1, Name.Square, "fg-square", [350, 400, 500, 500],
                                               "1 0 0 RG 2 w 351 401 148 98 re S", C=Array([1, 0, 0]),
                                               BS=Dictionary(W=2))))
    p1.obj.Annots = annots

    add_form(pdf, pages[1], [
        ("text", "name", "Taro Yamada", "nobody", [100, 700, 300, 720]),
        ("check", "agree", [100, 650, 118, 668]),
        ("parent", "address", "city", "Kyoto", [100, 600, 300, 620]),
    ])

    link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([36, 700, 236, 740]),
                                        Border=Array([0, 0, 0]), Dest=Array([pages[0].obj, Name.Fit])))
    pages[2].obj.Annots = Array([link])

    with pdf.open_outline() as outline:
        outline.root.append(pikepdf.OutlineItem("Chapter 1", 0))
        chapter2 = pikepdf.OutlineItem("Chapter 2", 1)
        chapter2.children.append(pikepdf.OutlineItem("Section 2.1", 1))
        outline.root.append(chapter2)
        outline.root.append(pikepdf.OutlineItem("Chapter 3", 2))

    pdf.attachments["note.txt"] = pikepdf.AttachedFileSpec(pdf, b"attached text\n", description="note",
                                                           filename="note.txt", mime_type="text/plain")
    with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
        meta["dc:title"] = "Foreign fixture"
    pdf.docinfo[Name.Title] = String("Foreign fixture")
    pdf.docinfo[Name.Author] = String("pikepdf")
    pdf.docinfo[Name.Keywords] = String("invoice")
    pdf.save(out)


def write_review(out):
    pdf = pikepdf.new()
    page = page_with_text(pdf, "Review page")
    created = String("D:20250103091500+09'00'")
    modified = String("D:20250104101500+09'00'")

    def reviewed(subtype, name, rect, ops, author, **entries):
        return pdf.make_indirect(annotation(pdf, page, subtype, name, rect, ops, T=String(author),
                                            CreationDate=created, M=modified, **entries))

    def popup_of(parent, rect):
        popup = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Popup, Rect=Array(rect), F=28,
                                             Open=False, Parent=parent))
        parent.Popup = popup
        return popup

    square = reviewed(Name.Square, "rv-square", [100, 600, 250, 700],
                      "0 0 1 RG 1 1 0.8 rg 2 w 101 601 148 98 re B", "Lucas",
                      C=Array([0, 0, 1]), IC=Array([1, 1, 0.8]), BS=Dictionary(W=2, S=Name.S),
                      Subj=String("Rectangle"), Contents=String("Check this figure"))
    square_popup = popup_of(square, [260, 600, 420, 700])
    note = reviewed(Name.Text, "rv-note", [300, 500, 320, 520], "1 0.5 0 rg 300 500 20 20 re f", "Lucas",
                    C=Array([1, 0.5, 0]), Name=Name.Comment, Subj=String("Sticky Note"),
                    Contents=String("Is this the final figure?"))
    note_popup = popup_of(note, [330, 420, 490, 520])
    reply = reviewed(Name.Text, "rv-reply", [300, 500, 320, 520], "0 1 0 rg 300 500 20 20 re f", "Mia",
                     C=Array([0, 1, 0]), Name=Name.Comment, IRT=note, RT=Name.R,
                     Contents=String("Yes, it is."))
    font = helv(pdf)
    free = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.FreeText, NM=String("rv-free"), Rect=Array([100, 300, 300, 340]), F=4,
        T=String("Lucas"), CreationDate=created, M=modified, DA=String("/Helv 12 Tf 1 0 0 rg"),
        Contents=String("Foreign words"), C=Array([0.9, 0.9, 1]),
        AP=Dictionary(N=appearance(pdf, [100, 300, 300, 340], "BT /Helv 12 Tf 1 0 0 rg 104 316 Td (Foreign words) Tj ET",
                                   Dictionary(Font=Dictionary(Helv=font))))))
    page.obj.Annots = Array([square, square_popup, note, note_popup, reply, free])
    pdf.save(out)


def write_form(out):
    pdf = pikepdf.new()
    page = page_with_text(pdf, "Second form")
    add_form(pdf, page, [
        ("text", "name", "Hanako", "", [100, 700, 300, 720]),
        ("text", "phone", "012-345", "", [100, 650, 300, 670]),
    ])
    pdf.save(out)


def canonical(obj, seen):
    """A JSON-able form of an object with references resolved (never /P or
    /Parent, whose targets are renumbered by any rewrite)."""
    if isinstance(obj, pikepdf.Stream):
        key = obj.objgen
        if key in seen:
            return "<cycle>"
        seen = seen | {key}
        entries = {str(k): canonical(v, seen) for k, v in obj.items()
                   if str(k) not in ("/Length", "/Filter", "/DecodeParms")}
        return {"stream": entries, "data": hashlib.sha256(obj.read_bytes()).hexdigest()}
    if isinstance(obj, pikepdf.Dictionary):
        if obj.is_indirect:
            key = obj.objgen
            if key in seen:
                return "<cycle>"
            seen = seen | {key}
        return {str(k): canonical(v, seen) for k, v in obj.items() if str(k) not in ("/P", "/Parent")}
    if isinstance(obj, pikepdf.Array):
        return [canonical(v, seen) for v in obj]
    if isinstance(obj, pikepdf.Name):
        return str(obj)
    if isinstance(obj, pikepdf.String):
        return "(" + str(obj) + ")"
    if isinstance(obj, bool):
        return obj
    try:
        return float(obj)
    except (TypeError, ValueError):
        return repr(obj)


def print_annots(path):
    pdf = pikepdf.open(path)
    result = {}
    for index, page in enumerate(pdf.pages):
        for annot in page.obj.get("/Annots", Array()):
            name = annot.get("/NM")
            if name is None:
                continue
            digest = canonical(annot, frozenset())
            entry = {"page": index, "inline": not annot.is_indirect, "digest": digest}
            # Links between annotations: whom it answers, and whether its
            # popup points back to it.
            if "/IRT" in annot:
                entry["irt"] = str(annot.IRT.get("/NM", ""))
            if "/Popup" in annot and annot.is_indirect:
                entry["popup_parent"] = annot.Popup.get("/Parent") is not None \
                    and annot.Popup.Parent.objgen == annot.objgen
            result[str(name)] = entry
    print(json.dumps(result, sort_keys=True))


def print_info(path):
    pdf = pikepdf.open(path)
    meta = pdf.open_metadata()
    info = {str(k): str(v) for k, v in pdf.docinfo.items()}
    print(json.dumps({"xmp_title": meta.get("dc:title"), "info": info}, sort_keys=True))


def main(argv):
    if len(argv) == 4 and argv[1] == "write":
        {"rich": write_rich, "form": write_form, "review": write_review}[argv[2]](argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "annots":
        print_annots(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "info":
        print_info(argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
