/*
 * Gives the harnesses one scratch folder per process, helpers to fill, list and empty it, and one
 * way to stop on a broken property. The folder is created on first use and shared by later calls,
 * so a harness clears it before writing its input. A scratch file that cannot be written also ends
 * in finding(), because checks on missing bytes would prove nothing.
 */
#include "fuzz_support.h"

#include "support/pdf_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

QString scratch()
{
    static QTemporaryDir dir;
    return dir.path();
}

void clear_scratch()
{
    QDir dir(scratch());
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder is removed as a link, so the emptying does not reach into its target.
        if (entry.isDir() && !entry.isSymLink()) {
            // The owner's rights are restored first, since a folder without them could not be
            // listed or emptied.
            QFile::setPermissions(entry.filePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        finding(QStringLiteral("cannot write the scratch file %1").arg(path));
    }
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers that must tell the two apart check
    // for existence themselves.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray blank_pdf()
{
    return pdf_fixtures::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] >>"});
}

void finding(const QString& what)
{
    std::fprintf(stderr, "finding: %s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz_support
