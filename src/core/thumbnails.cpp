#include "core/thumbnails.h"

#include "core/config.h"
#include "core/pdf_engine.h"
#include "core/platform.h"
#include "core/safe_write.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace thumbnails {

namespace {

// UTF-8 of `text`, leaving out unpaired surrogates (they have no encoding).
QByteArray utf8_dropping_unencodable(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
        } else if (!c.isSurrogate()) {
            clean += c;
        }
    }
    return clean.toUtf8();
}

} // namespace

QString _cache_key(const QString& file_path, qreal ratio)
{
    QString signature = file_path;
    if (const std::optional<platform::FileStamp> stamp = platform::file_stamp(file_path)) {
        signature += QLatin1Char('|') + QString::number(stamp->modified_ns) + QLatin1Char('|')
            + QString::number(stamp->size);
    }
    if (ratio != 1.0) {
        signature += QStringLiteral("|@%1x").arg(ratio);
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(utf8_dropping_unencodable(signature), QCryptographicHash::Sha256)
            .toHex());
}

QString _cache_path(const QString& file_path, qreal ratio)
{
    const QString folder = config::THUMBNAIL_DIR();
    if (!QDir().mkpath(folder)) {
        throw std::runtime_error(
            QStringLiteral("サムネイルフォルダを作成できません: %1").arg(folder).toStdString());
    }
    return QDir(folder).filePath(_cache_key(file_path, ratio) + QStringLiteral(".png"));
}

QPixmap placeholder(const QString& message, int width, int height, qreal ratio)
{
    QPixmap pixmap(QSize(width, height) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(QColor(QStringLiteral("#fafafa")));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#b0b0b0")), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 8, 8);
    painter.setPen(QColor(QStringLiteral("#555555")));
    painter.setFont(QGuiApplication::font());
    painter.drawText(QRect(0, 0, width, height).adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                     message);
    painter.end();
    return pixmap;
}

QPixmap locked_placeholder(int width, int height)
{
    QPixmap pixmap = placeholder(QString(), width, height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(QStringLiteral("#555555"));
    // A padlock: the shackle over the body, a keyhole in it.
    const double unit = width / 12.0;
    const QPointF centre(width / 2.0, height / 2.0 - unit);
    const QRectF body(centre.x() - 2 * unit, centre.y() - unit, 4 * unit, 3 * unit);
    painter.setPen(QPen(ink, unit * 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(centre.x() - 1.3 * unit, centre.y() - 3.3 * unit, 2.6 * unit, 4.6 * unit), 0, 180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(body, unit * 0.4, unit * 0.4);
    painter.setBrush(QColor(QStringLiteral("#fafafa")));
    painter.drawEllipse(QPointF(centre.x(), centre.y() + 0.3 * unit), 0.45 * unit, 0.45 * unit);
    painter.setPen(ink);
    painter.setFont(QGuiApplication::font());
    painter.drawText(QRectF(8, body.bottom() + unit, width - 16, 3 * unit), Qt::AlignHCenter | Qt::AlignTop,
                     LOCKED_TEXT);
    painter.end();
    return pixmap;
}

namespace {

// The first page of the PDF, or a placeholder card, as an image: target_width
// wide and at most MAX_ASPECT times as high. A taller page (a long receipt, a
// strip) shows its top part, at the same scale as any other page, so the
// picture costs what an ordinary page costs. Placeholders are drawn for
// `ratio`.
QImage pdf_first_page(const QString& file_path, int target_width, qreal ratio)
{
    QString kind;
    try {
        // A protected file shows a lock, never its page in the cache.
        PdfDocument document = PdfDocument::open(file_path, PdfRead::AsNeeded, PdfUnlock::Never);
        if (document.page_count() == 0) {
            return placeholder(QStringLiteral("空のPDF"), DEFAULT_WIDTH, PLACEHOLDER_HEIGHT, ratio).toImage();
        }
        const PdfPage page = document.page(0);
        const QRectF bounds = page.rect();
        const double zoom = target_width / std::max(1.0, bounds.width());
        const double max_height = double(MAX_ASPECT) * target_width;
        QRectF top = bounds;
        if (bounds.height() * zoom > max_height) {
            top.setHeight(max_height / zoom);
        }
        const QImage picture = page.render_area(top, zoom);
        const int highest = MAX_ASPECT * std::max(1, picture.width());
        return picture.height() > highest ? picture.copy(0, 0, picture.width(), highest) : picture;
    } catch (const PdfEngineError& error) {
        if (error.kind() == QLatin1String("PasswordError")) {
            return locked_placeholder().toImage();
        }
        kind = error.kind();
    } catch (const std::bad_alloc&) {
        kind = QStringLiteral("MemoryError");
    } catch (const std::exception&) {
        kind = QStringLiteral("Error");
    }
    return placeholder(QStringLiteral("PDF表示エラー\n") + kind, DEFAULT_WIDTH, PLACEHOLDER_HEIGHT, ratio).toImage();
}

} // namespace

QPixmap _pdf_thumbnail(const QString& file_path, int target_width, qreal ratio)
{
    return QPixmap::fromImage(pdf_first_page(file_path, target_width, ratio));
}

QPixmap _image_thumbnail(const QString& file_path, int target_width, qreal ratio)
{
    const auto unreadable = [ratio] {
        return placeholder(QStringLiteral("画像を表示\nできません"), DEFAULT_WIDTH, PLACEHOLDER_HEIGHT, ratio);
    };
    QImageReader reader(file_path);
    const QSize full = reader.size();
    if (full.isEmpty()) {
        return unreadable();
    }
    // A very tall image shows its top part, as a tall page does.
    const int shown_height = std::min(full.height(), MAX_ASPECT * full.width());
    if (qint64(full.width()) * full.height() <= RENDER_PIXEL_BUDGET) {
        QImage image = reader.read();
        if (image.isNull()) {
            return unreadable();
        }
        // Smooth scaling of a palette or one-bit picture would give a one-bit picture.
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
        const QImage top = shown_height < image.height() ? image.copy(0, 0, image.width(), shown_height) : image;
        return QPixmap::fromImage(top.scaledToWidth(target_width, Qt::SmoothTransformation));
    }
    // Larger than any render may be: read already scaled down, which the
    // reader does without decoding the whole picture (JPEG); a format that
    // cannot do so is not decoded at all.
    if (!reader.supportsOption(QImageIOHandler::ScaledSize)) {
        return unreadable();
    }
    const double zoom = double(target_width) / full.width();
    reader.setScaledSize(QSize(target_width, std::max(1, int(std::lround(full.height() * zoom)))));
    reader.setScaledClipRect(QRect(0, 0, target_width, std::max(1, int(std::lround(shown_height * zoom)))));
    const QImage image = reader.read();
    if (image.isNull()) {
        return unreadable();
    }
    return QPixmap::fromImage(image);
}

namespace {

constexpr int PNG_QUALITY = 80;

// Writes the entry whole or not at all (a temporary file "{key}.png.tmp"
// renamed over it); a failure only means no entry. Not synced to disk: a lost
// entry is made again.
void _write_entry(const QString& cache_path, const QImage& picture)
{
    safe_write::Options options;
    options.durable = false;
    options.temp_name = [](const QString& target) { return QFileInfo(target).fileName() + QStringLiteral(".tmp"); };
    // Encoded in memory first: the PNG writer leaks its state when the
    // device fails in the middle (a full disk).
    // Light compression: a third faster to write than the default, for a
    // slightly larger entry.
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG", PNG_QUALITY)) {
            return;
        }
    }
    try {
        safe_write::write_file(cache_path, options, [&encoded](QIODevice& device) {
            if (device.write(encoded) != encoded.size()) {
                throw std::runtime_error("cannot write the thumbnail");
            }
        });
    } catch (const std::exception&) {
    }
}

} // namespace

QPixmap create_thumbnail(const QString& file_path, int target_width, qreal ratio)
{
    if (!(ratio > 0.0)) {
        ratio = 1.0;
    }
    // Without a cache folder the picture is still made, only not kept.
    QString cache_path;
    try {
        cache_path = _cache_path(file_path, ratio);
    } catch (const std::runtime_error&) {
    }
    if (!cache_path.isEmpty()) {
        QImage cached(cache_path, "PNG");
        if (!cached.isNull()) {
            cached.setDevicePixelRatio(ratio);
            return QPixmap::fromImage(cached);
        }
    }
    if (!QFileInfo::exists(file_path)) {
        return placeholder(QStringLiteral("元ファイルが\n見つかりません"), DEFAULT_WIDTH, PLACEHOLDER_HEIGHT, ratio);
    }
    const int pixels_wide = std::max(1, int(std::lround(target_width * ratio)));
    QImage picture = config::file_extension(file_path) == QLatin1String(".pdf")
        ? pdf_first_page(file_path, pixels_wide, ratio)
        : _image_thumbnail(file_path, pixels_wide, ratio).toImage();
    picture.setDevicePixelRatio(ratio);
    if (!picture.isNull() && !cache_path.isEmpty()) {
        _write_entry(cache_path, picture);
    }
    return QPixmap::fromImage(picture);
}

std::optional<int> pdf_page_count(const QString& file_path)
{
    try {
        const PdfDocument document = PdfDocument::open(file_path, PdfRead::AsNeeded, PdfUnlock::Never);
        return document.page_count();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace thumbnails
