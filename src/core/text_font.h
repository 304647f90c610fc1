#pragma once

#include <QByteArray>
#include <QPainterPath>
#include <QRect>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// A font face (CFF outlines, as in an OpenType collection) that written texts
// are laid out and drawn in: glyphs and advances for layout, the metrics a PDF
// font needs, and subsets of the face to embed. Codes are what a PDF content
// stream shows: the glyph's CID in a CID-keyed font, else its glyph index.
class TextFont {
public:
    // The PDF library's built-in Japanese face (Mincho), loaded once; nothing
    // when the library was built without it.
    static std::shared_ptr<const TextFont> japanese();
    // A face of an OpenType font or collection with CFF outlines. Throws
    // std::runtime_error when the data holds no such face. `data` must stay
    // valid for the object's life.
    static std::shared_ptr<const TextFont> from_data(const QByteArray& data, int index);

    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    struct Glyph {
        int index = 0;     // glyph index in the face
        int code = 0;      // code in a content stream (CID)
        int advance = 0;   // thousandths of the font size
    };
    // Nothing when the face has no glyph for the character.
    std::optional<Glyph> glyph(char32_t character) const;
    // The glyph drawn for characters the face lacks (.notdef).
    Glyph missing_glyph() const;
    // The outline of a glyph (by index) in thousandths of the font size,
    // origin on the baseline, y upwards.
    QPainterPath outline(int glyph_index) const;

    // Metrics in thousandths of the font size, y upwards. The em box (ascent
    // to descent) is what a line of Japanese text fills; line_height is the
    // distance between baselines of consecutive lines.
    int ascent() const { return m_ascent; }
    int descent() const { return m_descent; }
    int line_height() const { return m_line_height; }
    int cap_height() const { return m_cap_height; }
    QRect bbox() const { return m_bbox; }
    QByteArray postscript_name() const { return m_postscript_name; }

    // The face's CFF font program reduced to `glyph_indexes` (and .notdef),
    // keeping each glyph's code. Throws std::runtime_error when subsetting
    // fails or the subset would show other glyphs for the same codes.
    QByteArray cff_subset(const std::set<int>& glyph_indexes) const;

private:
    TextFont() = default;
    struct Face;
    std::unique_ptr<Face> m_face;
    int m_ascent = 880;
    int m_descent = -120;
    int m_line_height = 1200;
    int m_cap_height = 700;
    QRect m_bbox;
    QByteArray m_postscript_name;
};
