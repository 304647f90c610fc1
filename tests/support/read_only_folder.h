#pragma once

// Header only.

#include "support/root_user.h"

#include <QFile>
#include <QProcess>
#include <QString>

// Makes a folder unwritable for as long as the object lives, also for root
// (who ignores permissions): then the folder is made immutable with chattr.
// lock() returns false when that cannot be done; the caller then skips.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder)
        : m_folder(std::move(folder))
    {
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable) {
            QProcess::execute("chattr", {"-i", m_folder});
        }
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool lock()
    {
        if (running_as_root()) {
            m_immutable = QProcess::execute("chattr", {"+i", m_folder}) == 0;
            return m_immutable;
        }
        return QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner);
    }

private:
    QString m_folder;
    bool m_immutable = false;
};
