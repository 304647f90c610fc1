/*
 * Chooses a failure's text by the exception's actual type.
 */
#include "core/explanations.h"

QString failure_text(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const UserFacingError*>(&error)) {
        return known->user_text();
    }
    return QString::fromUtf8(error.what());
}
