/*
 * Runs the application and catches whatever escapes it, as a failed data folder does. The failure
 * is described and logged through the helpers in `app`, repeated on standard output, and ends the
 * process with status 1.
 */
#include "app/app.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <exception>

namespace {

// Writes the start-up log from the home folder alone, without the configuration.
QString _fallback_log(const QString& details)
{
    const QString path = QDir(QDir::homePath()).filePath(QStringLiteral(".quillfern_core/startup_error.log"));
    app::_write_log_file(path, details);
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return app::run(argc, argv);
    } catch (...) {
        const QString details = app::_diagnostic_text(std::current_exception(), QStringLiteral("starting"));
        const QString path = _fallback_log(details);
        // stdout can be null in a process without a console.
        if (std::FILE* out = stdout) {
            std::fprintf(out, "QuillFern could not start.\nError log: %s\n%s\n",
                         QDir::toNativeSeparators(path).toUtf8().constData(), details.toUtf8().constData());
            std::fflush(out);
        }
    }
    return 1;
}
