// The safe write on odd names, links and injected faults: a success leaves
// exactly the bytes written, a failure leaves the old file as it was, and no
// temporary file is ever left behind.
#include "fuzz_support.h"

#include "core/safe_write.h"

#include <QFile>
#include <QFileInfo>

using namespace fuzz_support;

namespace {

// The name part of the input as a path inside the scratch folder: "." and
// ".." parts are dropped (nothing outside the folder is touched), a NUL is
// kept (it must be refused).
QString name_from(const QByteArray& bytes)
{
    // Keeps at most three parts of at most 80 characters each, and skips empty ones: "a/../b//c/d"
    // becomes "a/b/c".
    QStringList parts;
    for (const QString& part : QString::fromUtf8(bytes).split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") && parts.size() < 3) {
            parts << part.left(80);
        }
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The input is a flag byte, a fault byte, the name up to the first 0xFF, then the content.
    // 0xFF does not occur in valid UTF-8, so it cannot cut a valid name short.
    const uint8_t flags = data[0];
    const uint8_t fault = data[1];
    const QByteArray rest = bytes_of(data + 2, size - 2);
    const qsizetype cut = rest.indexOf('\xff');
    const QString name = name_from(cut < 0 ? rest : rest.left(cut));
    const QByteArray content = cut < 0 ? QByteArray() : rest.mid(cut + 1);
    if (name.isEmpty()) {
        return 0;
    }

    clear_scratch();
    const QString folder = scratch();
    const QString path = folder + QLatin1Char('/') + name;
    const bool has_nul = name.contains(QChar(u'\0'));
    const bool existing = (flags & 1) != 0 && !has_nul;
    // A link is made only for a name without a slash, because the freshly cleared folder has no
    // subfolders to put it in.
    const bool as_link = (flags & 2) != 0 && !has_nul && !name.contains(QLatin1Char('/'));
    // The file whose old bytes must survive a failure: the path itself, or the link's target when
    // a link is set up.
    QString real = path;
    if (existing) {
        if (as_link) {
            real = folder + QStringLiteral("/real target");
            write_bytes(real, "old");
            // Creating the link fails when the name is itself "real target", which is already
            // taken; such an input is skipped.
            if (!QFile::link(QStringLiteral("real target"), path)) {
                return 0;
            }
        } else if (!name.contains(QLatin1Char('/'))) {
            write_bytes(path, "old");
        }
    }
    const QStringList before = entries(folder);

    safe_write::Options options;
    options.temp_name = [](const QString& target) { return QLatin1Char('.') + QFileInfo(target).fileName() + QStringLiteral(".tmp"); };
    options.in_place = (flags & 4) != 0;
    options.durable = (flags & 8) != 0;
    safe_write::Faults faults;
    // The remainder picks the fault and the rest of the byte sets its detail. A byte of 9 gives 9
    // % 4 = 1 and a write failure after 9 / 4 = 2; 3 gives a rename error of EACCES, and 7 gives
    // EXDEV.
    switch (fault % 4) {
    case 1:
        faults.fail_write_after = qint64(fault / 4);
        break;
    case 2:
        faults.flush_error = EIO;
        options.durable = true;
        break;
    case 3:
        faults.rename_error = (fault & 4) ? EXDEV : EACCES;
        break;
    default:
        break;
    }
    const QByteArray old = QFileInfo::exists(real) ? read_bytes(real) : QByteArray();
    // Kept apart from the bytes because read_bytes() returns the same empty array for an absent
    // file and an empty one.
    const bool had = QFileInfo::exists(real);
    try {
        const safe_write::ScopedFaults scoped(faults);
        const QString written = safe_write::write_file(path, options, [&content](QIODevice& device) {
            if (device.write(content) != content.size()) {
                // Deliberately not a FileError, so that the writer's own exception can be told
                // from an error of the safe write.
                throw std::runtime_error("short write");
            }
        });
        if (has_nul) {
            finding(QStringLiteral("a path holding a NUL was written"));
        }
        if (read_bytes(written) != content) {
            finding(QStringLiteral("the file written does not hold the bytes given"));
        }
        // Writing through a link must change its target and leave the link in place.
        if (as_link && existing && !QFileInfo(path).isSymLink()) {
            finding(QStringLiteral("a link was replaced by a file"));
        }
    } catch (const FileError& error) {
        if (has_nul && error.failure().problem != FileProblem::InvalidName) {
            finding(QStringLiteral("a path holding a NUL failed otherwise: ") + error.message());
        }
        // Existence and bytes are both compared, so a failure may neither create, remove nor alter
        // the file.
        if (had != QFileInfo::exists(real) || (had && read_bytes(real) != old)) {
            finding(QStringLiteral("a failed write changed the file: ") + error.message());
        }
    } catch (const std::runtime_error&) {
        // The writer's own failure passes through.
    }
    QStringList after = entries(folder);
    const QString first = name.section(QLatin1Char('/'), 0, 0);
    // A new file under a plain name is the one addition allowed, so it is taken out before the
    // listings are compared. For a name with a slash nothing is taken out, and a new parent folder
    // would count as a difference.
    if (!has_nul && !before.contains(first) && after.contains(first) && !name.contains(QLatin1Char('/'))) {
        after.removeAll(first);
    }
    if (after != before) {
        finding(QStringLiteral("left in the folder: ") + after.join(QLatin1Char(' ')));
    }
    return 0;
}
