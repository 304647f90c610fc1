#pragma once

// PdfAnnotation: one annotation of a loaded page, its subtypes and what its
// appearance is drawn with.

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// PDF annotation subtypes; the values are MuPDF's (and the usual numbering).
enum class PdfAnnotType {
    Unknown = -1,
    Text = 0,
    Link = 1,
    FreeText = 2,
    Line = 3,
    Square = 4,
    Circle = 5,
    Polygon = 6,
    PolyLine = 7,
    Highlight = 8,
    Underline = 9,
    Squiggly = 10,
    StrikeOut = 11,
    Redact = 12,
    Stamp = 13,
    Caret = 14,
    Ink = 15,
    Popup = 16,
    FileAttachment = 17,
    Sound = 18,
    Movie = 19,
    RichMedia = 20,
    Widget = 21,
};

// Default appearance of a text annotation (/DA): font resource name, size in
// points and text colour.
struct PdfDefaultAppearance {
    QString font;
    double size = 12.0;
    QColor color;
};

// What an appearance stream of PdfAnnotation::set_appearance draws with.
struct PdfAppearanceResources {
    // Resource name ("F0") → object number of a font (PdfDocument::reserve_object).
    std::vector<std::pair<QByteArray, int>> fonts;
    // When set, the stream can select it with "/GS0 gs": fills at this
    // opacity, strokes opaque.
    std::optional<double> fill_opacity;
};

// One annotation of a loaded page. Keeps its page (and so its document) alive.
// Colours are RGB; gray and CMYK colours of foreign files are converted.
class PdfAnnotation {
public:
    PdfAnnotation(const PdfAnnotation& other);
    PdfAnnotation& operator=(const PdfAnnotation& other);
    PdfAnnotation(PdfAnnotation&& other) noexcept;
    PdfAnnotation& operator=(PdfAnnotation&& other) noexcept;
    ~PdfAnnotation();

    // The PDF object number of the annotation dictionary.
    int xref() const;
    PdfAnnotType type() const;
    // The subtype name as written in the file ("Square", "FreeText", ...).
    QString type_name() const;

    QRectF rect() const;
    void set_rect(const QRectF& rect);
    // The rectangle (/Rect) in page space for every annotation type, also
    // those whose /Rect MuPDF does not let rect() read (Line, Ink).
    QRectF bounds() const;

    // Stroke colour (/C); nothing when absent or empty.
    std::optional<QColor> color() const;
    // Nothing (or an invalid colour) removes it.
    void set_color(const std::optional<QColor>& color);
    // Interior colour (/IC).
    std::optional<QColor> interior_color() const;
    void set_interior_color(const std::optional<QColor>& color);

    // Border width from /BS /W, else from /Border; nothing when the annotation
    // carries neither.
    std::optional<double> border_width() const;
    void set_border_width(double width);
    // Dash array of /BS /D when the border style is dashed (/S /D); empty for
    // a solid border.
    std::vector<double> border_dash() const;
    // A non-empty array makes the border dashed, an empty one solid.
    void set_border_dash(const std::vector<double>& dash);

    // Line endings (/LE) as PDF names: "None", "Square", "Circle", "Diamond",
    // "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash".
    std::pair<QString, QString> line_ending_styles() const;
    void set_line_ending_styles(const QString& start, const QString& end);
    // The points of /L; nothing when the annotation has fewer than two.
    std::optional<std::pair<QPointF, QPointF>> line() const;
    void set_line(const QPointF& start, const QPointF& end);

    // Ink paths (/InkList).
    std::vector<std::vector<QPointF>> ink_list() const;
    void set_ink_list(const std::vector<std::vector<QPointF>>& strokes);

    // Constant opacity (/CA) as written; nothing when absent.
    std::optional<double> opacity() const;
    void set_opacity(double opacity);

    // /T, /Subj and /Contents as text; empty when absent.
    QString title() const;
    void set_title(const QString& title);
    QString subject() const;
    void set_subject(const QString& subject);
    QString contents() const;
    void set_contents(const QString& contents);

    // /DA of FreeText annotations. set_default_appearance accepts a base-14
    // resource name ("Helv", "TiRo", "Cour") or any other name (for example
    // "japan"); characters the font lacks are drawn with MuPDF's built-in CJK
    // fallback font when the appearance is generated.
    PdfDefaultAppearance default_appearance() const;
    void set_default_appearance(const QString& font, double size, const QColor& color);
    // /Q: 0 left, 1 centre, 2 right.
    int quadding() const;
    void set_quadding(int quadding);
    // /Name of Text annotations ("Note", "Comment", ...).
    QString icon_name() const;
    void set_icon_name(const QString& name);

    // Paints the normal appearance with fills at `fill` and strokes at
    // `stroke` opacity: a graphics state selected at the start of the
    // stream, so the annotation needs no /CA, which readers apply to all of
    // it. Call it after the appearance is generated.
    void set_appearance_opacity(double fill, double stroke);

    // Regenerates the appearance stream if the annotation changed (a dashed
    // border is drawn dashed). Returns whether it was regenerated.
    bool update();

    // Makes `content` the annotation's normal appearance (/AP /N): a form of
    // the rectangle's size in which (0, 0) is the rectangle's bottom-left
    // corner as displayed, x to the right and y upwards, also on a turned
    // page. The library keeps it and does not generate another one unless
    // the annotation is changed afterwards; set every other property first.
    void set_appearance(const QByteArray& content, const PdfAppearanceResources& resources);

    // Direct access to entries of the annotation dictionary, for what the
    // accessors above do not cover. A key is a name without the slash.
    bool has_entry(const char* key) const;
    std::optional<double> number_entry(const char* key) const;
    std::optional<QString> name_entry(const char* key) const;
    std::optional<QString> text_entry(const char* key) const;
    void set_number_entry(const char* key, double value);
    void set_name_entry(const char* key, const QString& value);
    void set_text_entry(const char* key, const QString& value);
    void remove_entry(const char* key);

private:
    friend class PdfPage;
    PdfAnnotation(void* page, void* annot);
    void release() noexcept;
    void _apply_dash();
    void* m_page = nullptr;  // pdf_page*, kept
    void* m_annot = nullptr; // pdf_annot*, kept
};
