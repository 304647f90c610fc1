// Shared pieces of the fuzz harnesses: a scratch folder, file helpers and the
// way a harness reports a broken property.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace fuzz_support {

// A folder of this process's own, emptied by clear_scratch().
QString scratch();
void clear_scratch();

void write_bytes(const QString& path, const QByteArray& bytes);
QByteArray read_bytes(const QString& path);
// Every entry of `folder`, hidden ones included, sorted.
QStringList entries(const QString& folder);

// A one-page PDF made of plain text, for harnesses that need a sound file.
QByteArray blank_pdf();

// A property that must hold did not: prints `what` and aborts, which the
// fuzzer and the replay report as a finding.
[[noreturn]] void finding(const QString& what);

inline QByteArray bytes_of(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz_support

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
