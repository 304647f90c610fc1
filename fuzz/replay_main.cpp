// Runs a harness once over every file of the folders (or files) given: the
// seeds and reproducers replayed without a fuzzing engine.
#include "fuzz_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir()) {
            QStringList found;
            // Subfolders are walked and hidden files included, so no stored input is left out
            // because of its name.
            QDirIterator it(arg, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                found << it.next();
            }
            // The iterator promises no order. Sorting makes each replay of a folder run the same
            // way, while the arguments themselves keep the order given.
            found.sort();
            files << found;
        } else if (QFileInfo::exists(arg)) {
            files << arg;
        }
    }
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        // Printed before the harness runs: a finding aborts the process, and the last path on
        // stderr is then the input that caused it.
        std::fprintf(stderr, "%s\n", qPrintable(path));
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%lld inputs replayed\n", static_cast<long long>(files.size()));
    return 0;
}
