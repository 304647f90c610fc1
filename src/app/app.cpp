#include "app/app.h"

#include "core/config.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTimer>

namespace app {

QString _write_startup_log(const QString& details)
{
    Q_UNUSED(details);
    return {};
}

int run(int argc, char** argv)
{
    QDir().mkpath(config::DATA_DIR());
    QDir().mkpath(config::THUMBNAIL_DIR());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(config::APP_NAME));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("%1 %2").arg(config::APP_NAME, config::APP_VERSION));
    window.showNormal();
    QTimer::singleShot(0, &window, [&window] { window.raise(); });
    QTimer::singleShot(0, &window, [&window] { window.activateWindow(); });
    return application.exec();
}

} // namespace app
