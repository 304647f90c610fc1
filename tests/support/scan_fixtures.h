#pragma once

// Scans made at test time: text set in the program's face, rendered to a
// picture, and put into PDFs as image pages without a text layer.

#include "support/pdf_fixtures.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace scan_fixtures {

// `text` at `font_size` on a page of `size` (margins 60 at the sides, 80 at
// the top), rendered at `dpi`: what a scanner gives.
QImage scanned(const QString& text, const QSizeF& size = pdf_fixtures::A4, double dpi = 200.0,
               double font_size = 14.0);
QByteArray png(const QImage& image);
// A PDF of image pages of `size`, one scan per text at `font_size`. Returns `path`.
QString write_scanned_pdf(const QString& path, const QStringList& texts, const QSizeF& size = pdf_fixtures::A4,
                          double font_size = 14.0);

} // namespace scan_fixtures
