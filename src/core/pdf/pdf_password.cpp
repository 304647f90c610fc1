// The passwords granted for files: a list guarded by a lock, newest last.
#include "core/pdf/pdf_password.h"

#include <QFileInfo>

#include <mutex>
#include <vector>

namespace {

struct Granted {
    quint64 id;
    QString file;
    QString password;
};

// Grants live on the GUI thread; workers (page pictures) open files too.
std::mutex grants_mutex;
std::vector<Granted> grants;
quint64 last_grant = 0;

QString grant_key(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

PdfPasswordGrant::PdfPasswordGrant(const QString& path, const QString& password)
{
    const std::lock_guard<std::mutex> lock(grants_mutex);
    m_id = ++last_grant;
    grants.push_back({m_id, grant_key(path), password});
}

PdfPasswordGrant::~PdfPasswordGrant()
{
    const std::lock_guard<std::mutex> lock(grants_mutex);
    std::erase_if(grants, [this](const Granted& granted) { return granted.id == m_id; });
}

std::optional<QString> PdfPasswordGrant::password_for(const QString& path)
{
    const QString key = grant_key(path);
    const std::lock_guard<std::mutex> lock(grants_mutex);
    for (auto it = grants.rbegin(); it != grants.rend(); ++it) {
        if (it->file == key) {
            return it->password;
        }
    }
    return std::nullopt;
}
