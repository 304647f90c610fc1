#pragma once

// The text a failure is shown with, wherever it happens. Below the windows
// only: the failure types themselves (core/errors and their modules) never
// include this.

#include "core/errors.h"

#include <QString>

#include <exception>

// The user text of the program's own failure types (page operations, files,
// PDF engine, catalogue, date stamp store, JSON); anything else, what().
QString failure_text(const std::exception& error);
