#pragma once

// What went wrong with a user's file (FileProblem, FileFailure), the one short
// Japanese sentence a user is told about it, naming the user's file or folder
// (never a temporary file of ours), and UserFacingError, the base of every
// failure type of the program.

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

// What went wrong with a user's file.
enum class FileProblem {
    NotFound,          // the file does not exist
    FolderNotFound,    // the folder a new file goes to does not exist (or is a file)
    NotRegularFile,    // a folder or a device where a file was expected
    ReadOnlyFile,      // the file itself is read-only
    PermissionDenied,  // no right to read or write the file
    FolderNotWritable, // no right to write in the file's folder
    DiskFull,          // no space left (or over quota)
    InUse,             // another running instance is saving the same file
    UnsafeTemporary,   // something not ours (a link, a folder) holds the temporary name
    WriteFailed,       // any other failure to write, flush or rename
    NotVerified,       // what was written does not read back as expected
    RestrictedPdf,     // an encrypted PDF that cannot be written with its protection kept
    PasswordProtected, // the PDF needs a password to open
    EmptyFile,         // the file has no bytes
    NotPdfOrDamaged,   // not a PDF, or damaged beyond repair
    InvalidName,       // the path holds a character no file name can (U+0000)
    ChangedMeanwhile,  // the file changed on disk after it was read for an in-place save
    NotDurable,        // saved, but flushing it to disk failed: it may not survive a power cut
    VersionNotKept,    // the file's current bytes could not be kept as a previous version: not saved
};

struct FileFailure {
    FileProblem problem = FileProblem::WriteFailed;
    int os_error = 0; // errno of the failing call, 0 when none
    QString path;     // the user's file, as the caller named it
};

// The sentence for `failure`. `detail` (the library's or the operating
// system's own words) follows in parentheses for the kinds where it tells
// more than the sentence does, unless it names a hidden file.
QString explanation(const FileFailure& failure, const QString& detail = {});

// `sentence` with `detail` in parentheses before its closing "。"; nothing is
// added for an empty `detail` or one naming a hidden file.
QString with_detail(const QString& sentence, const QString& detail);

// `path` as shown to the user: native separators, a NUL (which no file name
// holds) as the symbol for it.
QString shown_path(const QString& path);

// The base of the program's failure types. message() is the failure's own
// complete text (what() in UTF-8); file_failure() the facts when a file was
// the cause; user_text() what a user is shown, message() unless the type says
// more.
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const QString& message, const std::optional<FileFailure>& failure = std::nullopt);
    // A message in UTF-8, kept byte for byte in what().
    explicit UserFacingError(const std::string& message);

    const QString& message() const noexcept { return m_message; }
    const std::optional<FileFailure>& file_failure() const noexcept { return m_failure; }
    const QString& user_text() const noexcept { return m_user_text; }

protected:
    void set_user_text(const QString& text) { m_user_text = text; }

private:
    QString m_message;
    std::optional<FileFailure> m_failure;
    QString m_user_text;
};
