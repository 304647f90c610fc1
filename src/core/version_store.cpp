// Previous versions: kept by a hard link or a copy, listed, restored, pruned.
#include "core/version_store.h"

#include "core/platform_files.h"
#include "core/safe_write.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <set>

namespace version_store {

namespace {

// Keeps earlier contents of files in one folder per file, named by a hash of the file's resolved
// path. keep() adds a version and then prunes across the whole store, versions_of() lists a file's
// versions newest first, restore() writes one back, and follow_move() carries them to a new path.
// The folder and limits here are shared state, so set_folder() has to come first: while it is
// empty, keep(), versions_of() and follow_move() do nothing.
QString g_folder;
int g_per_file = MAX_PER_FILE;
qint64 g_total_bytes = MAX_TOTAL_BYTES;

// A folder named by a hash cannot be turned back into a path, so the file's path is stored here;
// prune() reads it to learn whether that file still exists.
const QString PATH_FILE = QStringLiteral("file.txt");
// A version's name is this UTC time, '_' and the file's name, as in "20240131-090507-042_a.pdf":
// 8+1+6+1+3 = 19 characters, so '_' is at index 19. Zero-padded fields make name order time order.
const QString TIME_FORMAT = QStringLiteral("yyyyMMdd-HHmmss-zzz");
constexpr qsizetype TIME_LENGTH = 19;

FileError not_kept(int os_error, const QString& path)
{
    return FileError(FileFailure{FileProblem::VersionNotKept, os_error, path});
}

// The file a path names, links followed, absolute.
QString canonical(const QString& path) { return QFileInfo(safe_write::resolved_path(path)).absoluteFilePath(); }

// The folder of the versions of the file at `path`.
QString folder_of(const QString& path)
{
    const QByteArray digest = QCryptographicHash::hash(canonical(path).toUtf8(), QCryptographicHash::Sha256);
    // The first 32 of 64 hex digits, 128 bits. Another length or hash would leave the existing
    // folders unfound.
    return QDir(g_folder).filePath(QString::fromLatin1(digest.toHex().left(32)));
}

// Copies the file at `from` into `out`; false when it cannot be read whole.
bool copy_into(const QString& from, QIODevice& out)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(qint64(1) << 20);
        // An empty chunk before the end is a failed read; without this test the loop might never
        // finish. A short write gives false too.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            return false;
        }
    }
    return in.error() == QFileDevice::NoError;
}

// Empty means the file could not be read: even a file of no bytes has a 32-byte digest.
QByteArray digest_of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return hash.result();
}

// Writes a small file of ours (the path a version folder belongs to).
void write_small(const QString& path, const QByteArray& bytes)
{
    safe_write::Options options;
    options.temp_name = [](const QString& target) { return QLatin1Char('.') + QFileInfo(target).fileName() + QStringLiteral(".tmp"); };
    safe_write::write_file(path, options, [&bytes](QIODevice& out) { out.write(bytes); });
}

struct Kept {
    Version version;
    bool removable = true; // not the newest version of a file that is gone
};

std::vector<Version> versions_in(const QString& folder)
{
    std::vector<Version> found;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The length is tested first to keep at() in range. A leftover temporary file is skipped
        // as well: its leading dot moves '_' to index 20.
        if (name == PATH_FILE || name.size() <= TIME_LENGTH || name.at(TIME_LENGTH) != QLatin1Char('_')) {
            continue;
        }
        QDateTime when = QDateTime::fromString(name.left(TIME_LENGTH), TIME_FORMAT);
        if (!when.isValid()) {
            continue;
        }
        // The parsed time counts as local although the name holds UTC; this relabels it without
        // shifting the digits.
        when.setTimeSpec(Qt::UTC);
        found.push_back(Version{entry.filePath(), when, entry.size()});
    }
    std::sort(found.begin(), found.end(),
              [](const Version& a, const Version& b) { return a.path > b.path; }); // newest first
    return found;
}

// Removes versions beyond the limits, oldest first; never `keep_path`, nor
// the newest version of a file that no longer exists.
void prune(const QString& keep_path)
{
    std::vector<Kept> all;
    for (const QFileInfo& dir : QDir(g_folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile path_file(QDir(dir.filePath()).filePath(PATH_FILE));
        const QString file = path_file.open(QIODevice::ReadOnly) ? QString::fromUtf8(path_file.readAll()) : QString();
        const bool exists = !file.isEmpty() && QFileInfo::exists(file);
        const std::vector<Version> versions = versions_in(dir.filePath());
        for (size_t i = 0; i < versions.size(); ++i) {
            // versions_in() gives the newest first, so with a limit of 3 the indexes from 3 on go.
            // A limit of 0 or less still keeps one.
            if (i >= size_t(std::max(g_per_file, 1)) && versions[i].path != keep_path) {
                QFile::remove(versions[i].path);
                continue;
            }
            // Index 0 is the newest. When the stored path is unreadable or its file is gone, that
            // version may be the last copy, so it is marked as not removable.
            all.push_back(Kept{versions[i], exists || i > 0});
        }
    }
    qint64 total = 0;
    for (const Kept& k : all) {
        total += k.version.size;
    }
    std::sort(all.begin(), all.end(),
              [](const Kept& a, const Kept& b) { return a.version.kept_at < b.version.kept_at; });
    // Oldest first over all files: with a limit of 100 and sizes 60, 50 and 40, removing the 60
    // leaves 90 and the loop stops. Protected versions count towards the total, which can
    // therefore stay above the limit.
    for (const Kept& k : all) {
        if (total <= g_total_bytes) {
            break;
        }
        if (k.version.path == keep_path || !k.removable) {
            continue;
        }
        if (QFile::remove(k.version.path)) {
            total -= k.version.size;
        }
    }
}

} // namespace

void set_folder(const QString& folder) { g_folder = folder; }

// Takes effect at the next keep(); nothing is pruned here.
void set_limits(int per_file, qint64 total_bytes)
{
    g_per_file = per_file;
    g_total_bytes = total_bytes;
}

QString folder() { return g_folder; }

// Returns the new version's path, or an empty string when there is no store or no regular file to
// keep; forget() accepts either.
QString keep(const QString& target)
{
    if (g_folder.isEmpty()) {
        return {};
    }
    const QString file = canonical(target);
    if (!QFileInfo(file).isFile()) {
        return {};
    }
    const QString dir = folder_of(file);
    if (!QDir().mkpath(dir)) {
        throw not_kept(EACCES, target);
    }
    try {
        const QByteArray path_bytes = file.toUtf8();
        QFile path_file(QDir(dir).filePath(PATH_FILE));
        if (!path_file.open(QIODevice::ReadOnly) || path_file.readAll() != path_bytes) {
            path_file.close();
            write_small(QDir(dir).filePath(PATH_FILE), path_bytes);
        }
        // Named by the millisecond it is kept in, one of its own: versions
        // sort by name in the order they were kept.
        QString version;
        for (;;) {
            version = QDir(dir).filePath(QDateTime::currentDateTimeUtc().toString(TIME_FORMAT) + QLatin1Char('_')
                                         + QFileInfo(file).fileName());
            if (!QFileInfo::exists(version)) {
                break;
            }
            QThread::msleep(1);
        }
        // The replaced bytes live on under the version's name; elsewhere (or
        // where the file system has no hard links) they are copied.
        if (platform::hard_link(file, version) == 0) {
            // The link counts as kept once its folder entry is flushed; otherwise it is removed
            // again and the caller gets the error.
            if (const int err = platform::flush_folder(dir); err != 0) {
                QFile::remove(version);
                throw not_kept(err, target);
            }
        } else {
            safe_write::Options options;
            options.temp_name = [](const QString& name) { return QLatin1Char('.') + QFileInfo(name).fileName() + QStringLiteral(".tmp"); };
            safe_write::write_file(version, options, [&](QIODevice& out) {
                if (!copy_into(file, out)) {
                    throw not_kept(EIO, target);
                }
            });
        }
        // Passing the new version protects it even when it alone exceeds the total limit.
        prune(version);
        return version;
    } catch (const FileError& e) {
        // Other file errors are turned into VersionNotKept for the target, with their system error
        // code, so callers have one problem to handle.
        if (e.failure().problem == FileProblem::VersionNotKept) {
            throw;
        }
        throw not_kept(e.failure().os_error, target);
    }
}

void forget(const QString& version_path)
{
    if (!version_path.isEmpty()) {
        QFile::remove(version_path);
    }
}

std::vector<Version> versions_of(const QString& path)
{
    if (g_folder.isEmpty()) {
        return {};
    }
    return versions_in(folder_of(path));
}

void restore(const QString& path, const Version& version)
{
    const safe_write::UpdateLock lock(path);
    // Taken before writing, to compare with the temporary file later; an unreadable version stops
    // here with the file untouched.
    const QByteArray wanted = digest_of(version.path);
    if (wanted.isEmpty()) {
        throw FileError(FileFailure{FileProblem::NotFound, ENOENT, version.path});
    }
    safe_write::Options options;
    options.in_place = true;
    options.keep_previous = true;
    // Read under the lock, so it describes the file as this restore found it.
    options.expected = safe_write::identity_of(path);
    options.temp_name = [](const QString& target) {
        return QLatin1Char('.') + safe_write::stem_of(target) + QStringLiteral(".quillfern_restore.tmp");
    };
    options.verify = [&](const QString& temp) {
        if (digest_of(temp) != wanted) {
            throw safe_write::verification_failure(path, QStringLiteral("the restored bytes differ from the version"));
        }
    };
    safe_write::write_file(path, options, [&](QIODevice& out) {
        if (!copy_into(version.path, out)) {
            throw FileError(FileFailure{FileProblem::WriteFailed, EIO, path});
        }
    });
}

// The folder depends on the path, so without this a moved file would lose sight of its versions.
// Their names stay the same, and they fall in by time among versions already at the new path.
void follow_move(const QString& from, const QString& to)
{
    if (g_folder.isEmpty()) {
        return;
    }
    const QString old_dir = folder_of(from);
    const QString new_dir = folder_of(to);
    if (old_dir == new_dir || !QFileInfo(old_dir).isDir()) {
        return;
    }
    QDir().mkpath(new_dir);
    for (const Version& v : versions_in(old_dir)) {
        QFile::rename(v.path, QDir(new_dir).filePath(QFileInfo(v.path).fileName()));
    }
    // Without the new path here, prune() would take the file for one that is gone.
    write_small(QDir(new_dir).filePath(PATH_FILE), canonical(to).toUtf8());
    QDir(old_dir).removeRecursively();
}

} // namespace version_store
