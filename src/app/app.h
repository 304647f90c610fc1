#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTranslator;
class QWidget;
class SingleInstance;

namespace app {

// Start-up: data folders, the Qt application, the main window, the event loop.
// Returns the exit code of the event loop, or 1 when the window could not be
// created or the event loop ended by a failure (reported in the start-up log
// and a message box). Failures before the application object exists propagate.
int run(int argc, char** argv);

// Installs the toolkit's own texts in Japanese (standard buttons such as
// "キャンセル", its input and file dialogs), owned by the application object.
// Returns nullptr, and the toolkit speaks English, when they are not installed.
// Needs an existing application object.
QTranslator* _install_toolkit_translation();

using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Creates the window, shows it (normal, then raised and activated on the first
// turn of the event loop) and runs the event loop, reporting any failure.
// Needs an existing application object.
int _run_main_window(const WindowFactory& make_window);

// The files named on the command line (after the program), as absolute paths;
// relative ones are taken from the working folder.
QStringList _start_files(const QStringList& arguments);

// A later start while another instance runs: hands `files` over to it. Returns
// the exit status when this process is done (0 once the first took them; 1
// after telling the user that it does not answer, without touching the
// catalogue), or nothing when the first ended meanwhile and this one is now
// the first.
std::optional<int> _hand_over_to_first(SingleInstance& instance, const QStringList& files);

// Writes "startup_error.log" into the data folder (creating it) and returns its path.
QString _write_startup_log(const QString& details);

// Replaces `path` with the report: time stamp, empty line, details.
void _write_log_file(const QString& path, const QString& details);

// Local time in ISO 8601 extended form with microseconds, the fraction left
// out when it is zero.
QString _log_timestamp(qint64 microseconds_since_epoch);

// Kind, message and chain of nested causes of a failure, with the step it arose in.
QString _diagnostic_text(const std::exception_ptr& failure, const QString& step = {});

} // namespace app
