// Tesseract behind ocr::Recogniser.
#include "core/ocr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ocr {

namespace {

// Language data beside the program (an installation that brings its own),
// else where the recogniser was built to look.
QByteArray data_folder()
{
    // applicationDirPath() needs an application object, so without one the lookup is skipped. The
    // empty result makes the constructor pass a null path to Init.
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessdata"));
        if (QFileInfo(beside).isDir()) {
            return QFile::encodeName(beside) + '/';
        }
    }
    return {};
}

// Tesseract calls this while Recognize runs, with the pointer stored in cancel_this; returning
// true asks it to stop.
bool cancel_requested(void* flag, int) { return static_cast<const std::atomic_bool*>(flag)->load(); }

// The recogniser puts spaces between Japanese characters; they are dropped,
// and so are spaces at the edges.
QString without_inner_spaces(const QString& text)
{
    const QString t = text.trimmed();
    QString out;
    for (int i = 0; i < t.size(); ++i) {
        // A space goes only when both neighbours are unspaced: "承 認" becomes "承認", while "PDF 版"
        // keeps its space because of the F.
        if (t[i].isSpace() && !out.isEmpty() && i + 1 < t.size() && unspaced(out.back().unicode())
            && unspaced(t[i + 1].unicode())) {
            continue;
        }
        out += t[i];
    }
    return out;
}

} // namespace

bool unspaced(char32_t c)
{
    // Kana and CJK punctuation, the ideograph blocks, and the full-width and half-width forms, so
    // a full-width Latin letter counts as unspaced too.
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

struct Recogniser::Engine {
    tesseract::TessBaseAPI api;
};

bool available(QString* why)
{
    try {
        // This loads all the language data and drops it again, so a call costs as much as making a
        // Recogniser.
        Recogniser recogniser;
        return true;
    } catch (const std::exception& e) {
        if (why) {
            *why = QString::fromUtf8(e.what());
        }
        return false;
    }
}

Recogniser::Recogniser()
    : m_engine(std::make_unique<Engine>())
{
    const QByteArray folder = data_folder();
    if (m_engine->api.Init(folder.isEmpty() ? nullptr : folder.constData(), LANGUAGES, tesseract::OEM_LSTM_ONLY) != 0) {
        // The destructor does not run after a throw here; m_engine, already built, is released by
        // its unique_ptr.
        throw std::runtime_error("文字認識の言語データ（jpn, jpn_vert, eng）を読み込めません");
    }
    m_engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    // The recogniser's own notes ("Detected 20 diacritics") go nowhere.
#ifdef Q_OS_WIN
    m_engine->api.SetVariable("debug_file", "nul");
#else
    m_engine->api.SetVariable("debug_file", "/dev/null");
#endif
}

// Defined here because unique_ptr can delete Engine only where its type is complete.
Recogniser::~Recogniser() { m_engine->api.End(); }

Result Recogniser::recognise(const QImage& image, double dpi, double unit, const std::atomic_bool* cancel)
{
    Result result;
    if (image.isNull()) {
        return result;
    }
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    tesseract::TessBaseAPI& api = m_engine->api;
    // QImage pads each row to a multiple of four bytes, so the row stride is passed separately
    // from the width: 10 pixels take 12 bytes.
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api.SetSourceResolution(int(std::lround(dpi)));
    tesseract::ETEXT_DESC monitor;
    if (cancel) {
        monitor.cancel = cancel_requested;
        // cancel_this is a plain void*, hence the cast; cancel_requested only reads the flag.
        monitor.cancel_this = const_cast<std::atomic_bool*>(cancel);
    }
    const int failed = api.Recognize(&monitor);
    // The flag decides, not the return code: a cancel that arrives as recognition finishes still
    // discards the words.
    if (cancel && *cancel) {
        api.Clear();
        result.cancelled = true;
        return result;
    }
    if (failed != 0) {
        api.Clear();
        return result;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    double confidence_sum = 0;
    if (it) {
        const auto level = tesseract::RIL_WORD;
        do {
            if (it->Empty(level)) {
                // In a do-while loop, continue still evaluates the condition, so the iterator
                // moves on.
                continue;
            }
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(level));
            const QString text = without_inner_spaces(QString::fromUtf8(utf8.get()));
            int left = 0, top = 0, right = 0, bottom = 0;
            // Past this check text has at least one character, which text[0] and the division by n
            // below rely on.
            if (text.isEmpty() || !it->BoundingBox(level, &left, &top, &right, &bottom)) {
                continue;
            }
            Word word;
            word.text = text;
            // With unit = 300 / 72, pixel 625 becomes point 150.
            word.box = QRectF(QPointF(left / unit, top / unit), QPointF(right / unit, bottom / unit));
            word.confidence = std::clamp(double(it->Confidence(level)) / 100.0, 0.0, 1.0);
            tesseract::Orientation orientation;
            tesseract::WritingDirection direction;
            tesseract::TextlineOrder order;
            float deskew = 0;
            it->Orientation(&orientation, &direction, &order, &deskew);
            word.vertical = direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM;
            const bool line_starts = !result.words.empty() && it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
            // Line ends and spaces between words, then the word itself; each
            // character of a word gets its share of the word's box.
            if (!result.words.empty()) {
                word.line = result.words.back().line + (line_starts ? 1 : 0);
            }
            if (line_starts) {
                result.text += QLatin1Char('\n');
                // One box goes in for each QChar added to the text, so boxes[i] always belongs to
                // text[i].
                result.boxes.push_back(QRectF());
            } else if (!result.words.empty()
                && !(unspaced(result.text.back().unicode()) && unspaced(text[0].unicode()))) {
                result.text += QLatin1Char(' ');
                result.boxes.push_back(QRectF());
            }
            const QList<uint> chars = text.toUcs4();
            for (int k = 0; k < chars.size(); ++k) {
                QRectF share = word.box;
                const double n = chars.size();
                if (word.vertical) {
                    share.setTop(word.box.top() + word.box.height() * k / n);
                    share.setHeight(word.box.height() / n);
                } else {
                    // setLeft keeps the right edge and so changes the width, which is why the
                    // width is set afterwards. For a box at 10, 30 wide, with three characters, k
                    // = 1 gives left 20 and width 10.
                    share.setLeft(word.box.left() + word.box.width() * k / n);
                    share.setWidth(word.box.width() / n);
                }
                const char32_t c = chars[k];
                const QString unit_text = QString::fromUcs4(&c, 1);
                result.text += unit_text;
                // A character outside the basic plane takes two QChars, and both get the same
                // share.
                for (int u = 0; u < unit_text.size(); ++u) {
                    result.boxes.push_back(share);
                }
            }
            confidence_sum += word.confidence;
            result.words.push_back(std::move(word));
        } while (it->Next(level));
    }
    // With no words the text stays empty, without a line end, and the mean is not divided by zero.
    if (!result.words.empty()) {
        result.text += QLatin1Char('\n');
        result.boxes.push_back(QRectF());
        result.confidence = confidence_sum / double(result.words.size());
    }
    // Clear drops the page's results but keeps the language data, so the next call needs no Init.
    api.Clear();
    return result;
}

} // namespace ocr
