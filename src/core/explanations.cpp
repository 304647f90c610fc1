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

namespace {

QString shown(const QString& path) { return safe_write::shown_path(path); }

// Whether `text` names a file or folder whose name starts with "." (our
// temporary files do).
bool names_hidden_file(const QString& text)
{
    // A path part starting with a dot that is neither "." nor "..".
    static const QRegularExpression hidden(QStringLiteral(R"((^|[/\\'"「\s])\.[^./\\\s'"」])"));
    return text.contains(hidden);
}

QString folder_of(const QString& path) { return shown(QFileInfo(path).absolutePath()); }

// `sentence` with `detail` in parentheses before its closing "。".
QString with_detail(const QString& sentence, const QString& detail)
{
    const QString trimmed = detail.trimmed();
    if (trimmed.isEmpty() || names_hidden_file(trimmed)) {
        return sentence;
    }
    const QString bracketed = QStringLiteral("（") + trimmed + QStringLiteral("）");
    if (sentence.endsWith(QStringLiteral("。"))) {
        return sentence.left(sentence.size() - 1) + bracketed + QStringLiteral("。");
    }
    return sentence + bracketed;
}

QString os_reason(int os_error)
{
    return os_error != 0 ? QString::fromLocal8Bit(std::strerror(os_error)) : QString();
}

} // namespace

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
        return failure.os_error == EEXIST
            ? QStringLiteral("「%1」の一時ファイルの名前を別のファイルが使っているため保存できません。").arg(file)
            : QStringLiteral("「%1」の一時ファイルがほかから変更されたため保存できません。").arg(file);
    case FileProblem::WriteFailed:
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
    }
    return with_detail(QStringLiteral("「%1」を扱えません。").arg(file), detail);
}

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
