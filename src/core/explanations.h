#pragma once

// What a user is told when something goes wrong with a file: one short
// Japanese sentence per kind of problem, naming the user's file or folder
// (never a temporary file of ours). Every failure text of the program is
// built here, so an operation's prefix ("PDFを開けません: " …) is followed by
// the same explanation wherever the failure happens.

#include "core/safe_write.h"

#include <QString>

#include <exception>

// The text a failure is shown with: the message of the program's own failure
// types (page operations, files, PDF engine, catalogue, date stamp store);
// a failure of the PDF library that concerns no particular file is said in
// Japanese with the library's words in parentheses; anything else, what().
QString failure_text(const std::exception& error);
