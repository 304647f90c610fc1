#pragma once

#include <QString>

namespace app {

// Start-up: data folders, the Qt application, the main window, the event loop.
// Returns the process exit status.
int run(int argc, char** argv);

// Writes "startup_error.log" into the data folder and returns its path.
QString _write_startup_log(const QString& details);

} // namespace app
