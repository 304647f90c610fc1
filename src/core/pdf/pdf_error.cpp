// PdfEngineError's two forms: a failure as such, and a file that cannot be opened.
#include "core/pdf/pdf_error.h"

PdfEngineError::PdfEngineError(const QString& kind, const QString& message)
    : UserFacingError(message)
    , m_kind(kind)
    , m_detail(message)
{
    set_user_text(with_detail(QStringLiteral("PDFを処理できませんでした。"), message));
}

PdfEngineError::PdfEngineError(const QString& kind, const QString& detail, const FileFailure& failure)
    : UserFacingError(explanation(failure, detail), failure)
    , m_kind(kind)
    , m_detail(detail)
{
}
