#pragma once

// Measuring for the benchmarks: the wall-clock and CPU time of work done in
// this process or by a command-line tool run beside it, and medians of
// several runs. CPU time (user + system) is the steadier figure on a shared
// machine; wall time also counts waiting for the disk.

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace bench {

// One measurement in milliseconds; negative when the work failed or the tool
// is missing.
struct Cost {
    double wall_ms = -1.0;
    double cpu_ms = -1.0;
    bool ok() const { return wall_ms >= 0.0; }
};

inline double cpu_ms_of(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The cost of `work` done here; a failure (false) gives a failed cost.
inline Cost measure(const std::function<bool()>& work)
{
    const double cpu = cpu_ms_of(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    if (!work()) {
        return {};
    }
    return {double(timer.nsecsElapsed()) / 1e6, cpu_ms_of(RUSAGE_SELF) - cpu};
}

inline bool have_tool(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The cost of running a tool to its end (its CPU time, as the system counts
// it for a finished child). Exit status 0 counts as done, and for qpdf also 3
// (warnings).
inline Cost run_tool(const QString& program, const QStringList& args)
{
    if (!have_tool(program)) {
        return {};
    }
    const double cpu = cpu_ms_of(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    const double wall = double(timer.nsecsElapsed()) / 1e6;
    const int code = process.exitCode();
    if (code != 0 && !(program == QLatin1String("qpdf") && code == 3)) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return {wall, cpu_ms_of(RUSAGE_CHILDREN) - cpu};
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when unknown.
inline long status_kb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

// The peak resident size in MB; -1 when unknown.
inline double peak_rss_mb()
{
    const long kb = status_kb("VmHWM");
    return kb < 0 ? -1.0 : double(kb) / 1024.0;
}

// Sets the peak resident size back to the current one (Linux 4.0 and later).
inline bool reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return -1.0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Runs `setup` (not measured) and then `run` `runs` times; the median wall
// and the median CPU time. One failed run fails the whole.
inline Cost median_cost(int runs, const std::function<void()>& setup, const std::function<Cost()>& run)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        if (setup) {
            setup();
        }
        const Cost cost = run();
        if (!cost.ok()) {
            return {};
        }
        wall.push_back(cost.wall_ms);
        cpu.push_back(cost.cpu_ms);
    }
    return {median(wall), median(cpu)};
}

// "  1234.5 /  1200.3" (CPU / wall, ms) or a dash.
inline QByteArray format_cost(const Cost& cost)
{
    if (!cost.ok()) {
        return QByteArray("            -      ");
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%8.1f / %8.1f", cost.cpu_ms, cost.wall_ms);
    return QByteArray(buf);
}

// "1.23" for a / b by CPU time, or a dash.
inline QByteArray format_ratio(const Cost& a, const Cost& b)
{
    if (!a.ok() || !b.ok() || b.cpu_ms <= 0.0) {
        return QByteArray("   -");
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%5.2f", a.cpu_ms / b.cpu_ms);
    return QByteArray(buf);
}

} // namespace bench
