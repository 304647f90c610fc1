#include "core/explanations.h"

#include "core/database.h"
#include "core/date_stamp_templates.h"
#include "core/pdf_engine.h"
#include "core/pdf_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

QString failure_text(const std::exception& error)
{
    if (const auto* tool = dynamic_cast<const PdfToolError*>(&error)) {
        return tool->message();
    }
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        return file->message();
    }
    if (const auto* engine = dynamic_cast<const PdfEngineError*>(&error)) {
        if (engine->file_failure()) {
            return engine->message();
        }
        return with_detail(QStringLiteral("PDFを処理できませんでした。"), engine->message());
    }
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) {
        return database->message();
    }
    if (const auto* store = dynamic_cast<const DateStampStoreError*>(&error)) {
        return store->message();
    }
    return QString::fromUtf8(error.what());
}
