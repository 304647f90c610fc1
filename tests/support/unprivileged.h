#pragma once

// Header only.

#include "support/root_user.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

// Runs one test function of this test binary again, in a child process as
// the user nobody (setpriv), for a check that root's rights would defeat.
// Returns the child's exit code, or -1 when the child cannot be started as
// nobody (setpriv missing, or no right to change the user).
inline int rerun_as_nobody(const QString& test_function, QString* output = nullptr)
{
    if (!running_as_root()) {
        return -1;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 QStringLiteral("--"), QCoreApplication::applicationFilePath(), test_function});
    if (!child.waitForStarted() || !child.waitForFinished(120000)) {
        return -1;
    }
    if (output) {
        *output = QString::fromLocal8Bit(child.readAll());
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}
