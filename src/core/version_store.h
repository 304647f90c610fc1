#pragma once

// Previous versions of the PDFs this program overwrites in place. Before a
// file is replaced, its bytes are kept in the versions folder: by a hard link
// to the file being replaced where the folder is on the same file system (no
// copy: the replaced bytes live on under the version's name), else by a copy
// through the safe write. Each file's versions are in a folder of their own,
// named by a digest of the file's path and holding that path in "file.txt";
// a version is named by the time it was kept and the file's name. The last
// MAX_PER_FILE versions of a file and MAX_TOTAL_BYTES in all are kept, the
// oldest removed first; the newest version of a file that no longer exists
// (then the only copy of it) is never removed.

#include <QDateTime>
#include <QString>

#include <vector>

namespace version_store {

inline constexpr int MAX_PER_FILE = 10;
inline constexpr qint64 MAX_TOTAL_BYTES = qint64(1) << 30;

struct Version {
    QString path;      // the kept file
    QDateTime kept_at; // UTC
    qint64 size = 0;
};

// The folder versions are kept in; none (the default) keeps nothing. The
// program sets config::VERSIONS_DIR() when it starts.
void set_folder(const QString& folder);
QString folder();
// The limits, MAX_PER_FILE and MAX_TOTAL_BYTES unless set otherwise.
void set_limits(int per_file, qint64 total_bytes);

// Keeps the file at `target`, about to be replaced, as its newest version;
// the version's path, empty when no folder is set or there is no file. Throws
// FileError (VersionNotKept) when it cannot be kept: the save must not go on.
QString keep(const QString& target);
// Removes a version kept for a replacement that then did not happen.
void forget(const QString& version_path);

// The versions of the file at `path`, newest first.
std::vector<Version> versions_of(const QString& path);

// Writes `version` back over the file at `path` through the safe write; the
// bytes it replaces are kept as a version first. Throws FileError.
void restore(const QString& path, const Version& version);

// The versions of the file at `from` follow it to `to`.
void follow_move(const QString& from, const QString& to);

} // namespace version_store
