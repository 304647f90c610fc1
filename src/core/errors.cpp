// The sentences for what went wrong with a user's file, and paths as a user
// is shown them.
#include "core/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace {

QString shown(const QString& path) { return shown_path(path); }

// Whether `text` names a file or folder whose name starts with "." (our
// temporary files do).
bool names_hidden_file(const QString& text)
{
    // A path part starting with a dot that is neither "." nor "..".
    static const QRegularExpression hidden(QStringLiteral(R"((^|[/\\'"「\s])\.[^./\\\s'"」])"));
    // Matches "/tmp/.a.tmp", but not "../a.pdf" or "notes.txt", where the dot follows another dot
    // or a letter.
    return text.contains(hidden);
}

QString folder_of(const QString& path) { return shown(QFileInfo(path).absolutePath()); }

// Zero means no error number was recorded, and strerror(0) would still yield a text. The empty
// result makes with_detail() leave the parentheses out. The system's words come in the local
// encoding, not necessarily UTF-8.
QString os_reason(int os_error)
{
    return os_error != 0 ? QString::fromLocal8Bit(std::strerror(os_error)) : QString();
}

} // namespace

QString with_detail(const QString& sentence, const QString& detail)
{
    const QString trimmed = detail.trimmed();
    // A detail naming a hidden file is dropped whole, not just the name in it.
    if (trimmed.isEmpty() || names_hidden_file(trimmed)) {
        return sentence;
    }
    const QString bracketed = QStringLiteral("（") + trimmed + QStringLiteral("）");
    if (sentence.endsWith(QStringLiteral("。"))) {
        // The closing "。" moves behind the parentheses: "保存できません。" with "I/O error" becomes
        // "保存できません（I/O error）。".
        return sentence.left(sentence.size() - 1) + bracketed + QStringLiteral("。");
    }
    return sentence + bracketed;
}

// Only WriteFailed, NotVerified, NotPdfOrDamaged and the fallback at the end use `detail`;
// NotDurable and VersionNotKept take the system's reason from os_error instead. The switch has no
// default, so a compiler can warn when a new FileProblem has no case.
QString explanation(const FileFailure& failure, const QString& detail)
{
    const QString file = shown(failure.path);
    switch (failure.problem) {
    case FileProblem::NotFound:
        return QStringLiteral("「%1」が見つかりません。").arg(file);
    case FileProblem::FolderNotFound:
        return QStringLiteral("保存先のフォルダー「%1」が見つかりません。").arg(folder_of(failure.path));
    case FileProblem::NotRegularFile:
        return QStringLiteral("「%1」はフォルダーなどで、ファイルではありません。").arg(file);
    case FileProblem::ReadOnlyFile:
        return QStringLiteral("「%1」は読み取り専用のため保存できません。ファイルは変更されていません。").arg(file);
    case FileProblem::PermissionDenied:
        return QStringLiteral("「%1」にアクセスする権限がありません。").arg(file);
    case FileProblem::FolderNotWritable:
        return QStringLiteral("フォルダー「%1」に書き込む権限がありません。").arg(folder_of(failure.path));
    case FileProblem::DiskFull:
        return QStringLiteral("ディスクの空きが足りないため「%1」を保存できません。").arg(file);
    case FileProblem::InUse:
        return QStringLiteral("「%1」はほかで保存中のため保存できません。しばらくしてからもう一度お試しください。")
            .arg(file);
    case FileProblem::UnsafeTemporary:
        // EEXIST means the temporary name was already taken; any other error number is told as a
        // change made from outside.
        return failure.os_error == EEXIST
            ? QStringLiteral("「%1」の一時ファイルの名前を別のファイルが使っているため保存できません。").arg(file)
            : QStringLiteral("「%1」の一時ファイルがほかから変更されたため保存できません。").arg(file);
    case FileProblem::WriteFailed:
        // The caller's detail comes before the system's reason, which is used only when the detail
        // is empty.
        return with_detail(QStringLiteral("「%1」を保存できません。").arg(file),
                           detail.isEmpty() ? os_reason(failure.os_error) : detail);
    case FileProblem::NotVerified:
        return with_detail(QStringLiteral("「%1」に書き込んだ内容を読み返せなかったため、保存を取りやめました。"
                                          "ファイルは変更されていません。")
                               .arg(file),
                           detail);
    case FileProblem::RestrictedPdf:
        return QStringLiteral("「%1」は保護されたPDFで、保護を保ったまま保存できないため、保存できません。"
                              "ファイルは変更されていません。")
            .arg(file);
    case FileProblem::PasswordProtected:
        return QStringLiteral("「%1」はパスワードで保護されています。").arg(file);
    case FileProblem::EmptyFile:
        return QStringLiteral("「%1」は空のファイル（0バイト）です。").arg(file);
    case FileProblem::NotPdfOrDamaged:
        return with_detail(QStringLiteral("「%1」はPDFではないか、壊れています。").arg(file), detail);
    case FileProblem::InvalidName:
        return QStringLiteral("「%1」はファイルの名前に使えない文字を含むため、扱えません。").arg(file);
    case FileProblem::ChangedMeanwhile:
        return QStringLiteral("「%1」は読み込んだ後にほかのプログラムで変更されたため、保存を取りやめました。"
                              "ファイルはその変更のままです。開き直してからもう一度お試しください。")
            .arg(file);
    case FileProblem::NotDurable:
        // Unlike the other failures to save, this one leaves the new content in the file. The
        // advice is added after with_detail(), so that the reason stays with the sentence it
        // explains.
        return with_detail(QStringLiteral("「%1」は保存しましたが、ディスクへの書き込みを確かめられませんでした。")
                               .arg(file),
                           os_reason(failure.os_error))
            + QStringLiteral("停電などがあると保存した内容が失われるおそれがあります。");
    case FileProblem::VersionNotKept:
        return with_detail(QStringLiteral("「%1」の以前の版をデータフォルダーに残せなかったため、保存を取りやめました。"
                                          "ファイルは変更されていません。")
                               .arg(file),
                           os_reason(failure.os_error))
            + QStringLiteral("データフォルダーの空き容量と書き込み権限を確かめてください。");
    }
    // Reached only by a value that none of the cases name.
    return with_detail(QStringLiteral("「%1」を扱えません。").arg(file), detail);
}


QString shown_path(const QString& path)
{
    // A raw NUL would cut the text short in what(), which is read as a C string.
    return QDir::toNativeSeparators(path).replace(QChar(u'\0'), QChar(0x2400));
}

// The user text starts out equal to the message; a derived type can replace it with
// set_user_text().
UserFacingError::UserFacingError(const QString& message, const std::optional<FileFailure>& failure)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_failure(failure)
    , m_user_text(message)
{
}

// The bytes go to what() unchanged, while message() replaces invalid UTF-8. m_user_text copies
// m_message, so m_message must stay declared first. No file failure is set here.
UserFacingError::UserFacingError(const std::string& message)
    : std::runtime_error(message)
    , m_message(QString::fromUtf8(message))
    , m_user_text(m_message)
{
}
