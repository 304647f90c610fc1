#include "gui/widgets/error_boundary.h"

#include "core/database.h"
#include "core/date_stamp_templates.h"
#include "core/pdf_engine.h"
#include "core/pdf_tools.h"
#include "gui/widgets/message_boxes.h"

QString failure_text(const std::exception& error)
{
    if (const auto* tool = dynamic_cast<const PdfToolError*>(&error)) {
        return tool->message();
    }
    if (const auto* engine = dynamic_cast<const PdfEngineError*>(&error)) {
        return engine->message();
    }
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) {
        return database->message();
    }
    if (const auto* store = dynamic_cast<const DateStampStoreError*>(&error)) {
        return store->message();
    }
    return QString::fromUtf8(error.what());
}

void show_failure(QWidget* parent, const QString& title, const QString& text)
{
    message_box::critical(parent, title, text);
}
