#pragma once

// PdfEngineError: how the MuPDF layer reports every failure, MuPDF's own and
// its checks of indexes, arguments and files.

#include "core/errors.h"

#include <QString>

// The one failure type of this module.
//
// kind() is a short name of the kind of failure, fit to be shown to a user
// under a heading such as "PDF表示エラー":
//   from MuPDF's error code  "GenericError", "SyntaxError", "MemoryError",
//                            "TryLaterError", "AbortError", "RepairedError",
//                            "MinorError"
//   found by this module     "PasswordError"  the document needs a password
//                            "ValueError"     a page index, object number or
//                                             argument that does not fit
// detail() is MuPDF's own message (or this module's, for the last two kinds),
// unchanged. A failure to open a file carries the facts of what is wrong with
// it (file_failure()), and message() is then their explanation for a user
// (core/errors); otherwise message() is detail(), and the user is told
// "PDFを処理できませんでした。" with it in parentheses. what() is message()
// in UTF-8.
class PdfEngineError : public UserFacingError {
public:
    PdfEngineError(const QString& kind, const QString& message);
    PdfEngineError(const QString& kind, const QString& detail, const FileFailure& failure);

    const QString& kind() const noexcept { return m_kind; }
    const QString& detail() const noexcept { return m_detail; }

private:
    QString m_kind;
    QString m_detail;
};
