#pragma once

// Fonts written into a document for appearance streams, and the Japanese font
// built into the PDF library.

#include <QByteArray>
#include <QRect>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// A composite font (Type0, Identity-H, two-byte codes) with an embedded CFF
// font program (FontFile3 /CIDFontType0C), written for appearance streams
// that draw text. Codes are the program's CIDs (its glyph indexes when it is
// not CID-keyed).
struct PdfFontProgram {
    QByteArray cff;
    // PostScript name with its subset tag: "ABCDEF+NotoSerifCJKjp-Regular".
    QByteArray name;
    // code → advance in thousandths of the font size; unlisted codes 1000.
    std::vector<std::pair<int, int>> widths;
    // code → the text it stands for (ToUnicode), for search and copying.
    std::vector<std::pair<int, QString>> unicode;
    // Metrics in thousandths of the font size, y upwards.
    QRect bbox;
    int ascent = 880;
    int descent = -120;
    int cap_height = 700;
};

// The Japanese font built into the PDF library (a TrueType/OpenType
// collection) and the index of its Japanese face; nothing when the library
// was built without it. The bytes are the library's own and stay valid.
std::optional<std::pair<QByteArray, int>> builtin_japanese_font();
