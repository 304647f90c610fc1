#pragma once

// Text recognition of scanned pages and pictures (Japanese, horizontal and
// vertical, and English) through Tesseract. The only module that sees it.

#include <QImage>
#include <QRectF>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace ocr {

// The languages read, as the recogniser names their data.
inline constexpr const char* LANGUAGES = "jpn+jpn_vert+eng";
// The resolution pages are rendered at for recognition.
inline constexpr double PAGE_DPI = 300.0;

// A recognised word: its text, where it stands (in the units of the
// recognise() call's `unit` scale), how sure the recogniser is (0 … 1),
// whether it runs top to bottom, and the line it is on.
struct Word {
    QString text;
    QRectF box;
    double confidence = 0.0;
    bool vertical = false;
    int line = 0; // words of one line share it, counted from 0 in reading order
};

// What a page or picture says: its words in reading order, and the text
// they make (words of one line joined, by a space only between words of
// spaced scripts; each line ends with '\n'), with the box of each unit of
// `text` (a null box for spaces and line ends).
struct Result {
    std::vector<Word> words;
    QString text;
    std::vector<QRectF> boxes;
    double confidence = 0.0; // mean over the words
    bool cancelled = false;
};

// Whether the recogniser and its language data are there; `why` tells what
// is missing otherwise.
bool available(QString* why = nullptr);

// Whether `c` belongs to a script written without spaces between words
// (Japanese, Chinese).
bool unspaced(char32_t c);

// One recogniser with its language data loaded (which takes a moment): use
// one per thread, for many pages.
class Recogniser {
public:
    // Throws std::runtime_error when the language data cannot be loaded.
    Recogniser();
    ~Recogniser();
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    // Reads `image`, a picture at `dpi` dots per inch. Boxes come out in
    // image pixels divided by `unit` (pass dpi / 72 for page points).
    // Stops soon after `cancel` is set, with result.cancelled.
    Result recognise(const QImage& image, double dpi, double unit = 1.0, const std::atomic_bool* cancel = nullptr);

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

} // namespace ocr
