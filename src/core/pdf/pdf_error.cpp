// PdfEngineError's two forms: a failure as such, and a file that cannot be opened.
#include "core/pdf/pdf_error.h"

#include "core/explanations.h"

PdfEngineError::PdfEngineError(const QString& kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_detail(message)
{
}

PdfEngineError::PdfEngineError(const QString& kind, const QString& detail, const FileFailure& failure)
    : std::runtime_error(explanation(failure, detail).toStdString())
    , m_kind(kind)
    , m_message(QString::fromUtf8(what()))
    , m_detail(detail)
    , m_failure(failure)
{
}
