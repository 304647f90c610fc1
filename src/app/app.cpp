/*
 * Brings the program up and turns a failure on the way into a report. Control passes from the data
 * folders to the Qt application, then to the single-instance claim, and last to the window and
 * event loop. A later start that cannot claim its key hands its files to the running instance and
 * ends, unless it became the first meanwhile. An exception caught around the window or event loop
 * becomes text with its nested causes, then a log file, then a message box and exit code 1;
 * exceptions thrown earlier leave `run`.
 */
#include "app/app.h"

#include "core/config.h"
#include "core/version_store.h"
#include "core/platform.h"
#include "core/single_instance.h"
#include "gui/mainwindow/v08_window.h"
#include "gui/widgets/message_boxes.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <stdexcept>
#include <typeinfo>

namespace app {

namespace {

// Gives the thrown type without its nesting wrapper: "std::_Nested_exception<std::runtime_error>"
// has 42 characters, and taking off the 23 of the prefix and the closing ">" leaves the 18 of
// "std::runtime_error".
QString demangled(const char* name)
{
    QString result = platform::readable_type_name(name);
    // std::throw_with_nested wraps the thrown type; name the type that was thrown.
    const QLatin1String wrapper("std::_Nested_exception<");
    if (result.startsWith(wrapper) && result.endsWith(QLatin1Char('>'))) {
        result = result.mid(wrapper.size(), result.size() - wrapper.size() - 1);
    }
    return result;
}

// mkpath also succeeds for a folder that already exists, so a throw here means the path cannot be
// used.
void make_folder(const QString& path)
{
    if (!QDir().mkpath(path)) {
        throw std::runtime_error("cannot create the folder " + QDir::toNativeSeparators(path).toStdString());
    }
}

} // namespace

QString _log_timestamp(qint64 microseconds_since_epoch)
{
    constexpr qint64 per_second = 1'000'000;
    qint64 seconds = microseconds_since_epoch / per_second;
    qint64 fraction = microseconds_since_epoch % per_second;
    // Division truncates toward zero, so a time before 1970 leaves a negative fraction. For -1
    // this turns 0 s and -1 µs into -1 s and 999999 µs, which is the same instant.
    if (fraction < 0) {
        fraction += per_second;
        seconds -= 1;
    }
    QString text = QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (fraction != 0) {
        // Padded to six digits with zeros, as the place value matters: 1500 µs is written
        // ".001500", not ".1500".
        text += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    }
    return text;
}

void _write_log_file(const QString& path, const QString& details)
{
    // QSaveFile does not create missing folders, so the parent must exist before the file is
    // opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    QString report = _log_timestamp(now) + QStringLiteral("\n\n") + details;
    if (!report.endsWith(QLatin1Char('\n'))) {
        report += QLatin1Char('\n');
    }
    // Text mode gives the platform's line ends; the file is replaced as a whole.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(report.toUtf8());
        // QSaveFile writes to a temporary file; without the commit, its destructor drops the new
        // text and leaves the old file as it was.
        file.commit();
    }
}

QString _write_startup_log(const QString& details)
{
    const QString path = QDir(config::DATA_DIR()).filePath(QStringLiteral("startup_error.log"));
    _write_log_file(path, details);
    return path;
}

// Walks the chain from the outermost exception inwards by rethrowing each one to learn its type,
// one line per exception. A nested failure reads "Failure while creating the main window", then
// "std::runtime_error: ...", then "caused by ...".
QString _diagnostic_text(const std::exception_ptr& failure, const QString& step)
{
    QStringList lines;
    if (!step.isEmpty()) {
        lines << QStringLiteral("Failure while %1").arg(step);
    }
    std::exception_ptr current = failure;
    QString prefix;
    while (current) {
        std::exception_ptr next;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            lines << prefix + demangled(typeid(error).name()) + QStringLiteral(": ")
                    + QString::fromUtf8(error.what());
            // Rethrows the cause stored in `error` so the handler can keep it for the next round.
            // Without a cause nothing is thrown, `next` stays null and the loop ends.
            try {
                std::rethrow_if_nested(error);
            } catch (...) {
                next = std::current_exception();
            }
        } catch (...) {
            // A thrown value that is not a std::exception has no message and no cause to follow,
            // so its type name is the last line of the chain.
            const std::type_info* type = platform::current_exception_type();
            lines << prefix + QStringLiteral("exception of type ")
                    + (type ? demangled(type->name()) : QStringLiteral("unknown"));
        }
        current = next;
        prefix = QStringLiteral("caused by ");
    }
    return lines.join(QLatin1Char('\n'));
}

// `step` is set before each phase, so that the handler can tell which one failed. The success path
// returns from inside the try; the code after the block runs after a failure.
int _run_main_window(const WindowFactory& make_window)
{
    QString step;
    QString details;
    {
        // Declared outside the try but inside its own block: after a failure the window is
        // destroyed before the log is written and the message box opens.
        std::unique_ptr<QWidget> window;
        try {
            step = QStringLiteral("creating the main window");
            window = make_window();

            step = QStringLiteral("showing the main window");
            window->showNormal();
            const QPointer<QWidget> shown = window.get();
            // Zero timers fire once the event loop runs, after showNormal has returned. With the
            // window as context they are dropped if it is destroyed first.
            QTimer::singleShot(0, window.get(), [shown] {
                if (shown) {
                    shown->raise();
                }
            });
            QTimer::singleShot(0, window.get(), [shown] {
                if (shown) {
                    shown->activateWindow();
                }
            });

            step = QStringLiteral("running the event loop");
            return QApplication::exec();
        } catch (...) {
            details = _diagnostic_text(std::current_exception(), step);
        }
    }

    // Written before the message box opens, so the report does not depend on the user closing it.
    const QString log_path = _write_startup_log(details);
    message_box::critical(nullptr, QStringLiteral("QuillFern 起動エラー"),
                            QStringLiteral("起動中にエラーが発生しました。\n\n詳細は次のファイルに保存しました。\n%1"
                                           "\n\nrun_safe.batも試してください。")
                                .arg(QDir::toNativeSeparators(log_path)));
    return 1;
}

// Paths are made absolute here because the list may go to another process with a different working
// folder: "a.pdf" started in /home/u becomes "/home/u/a.pdf". No arguments give an empty list.
QStringList _start_files(const QStringList& arguments)
{
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        files << QFileInfo(arguments[i]).absoluteFilePath();
    }
    return files;
}

std::optional<int> _hand_over_to_first(SingleInstance& instance, const QStringList& files)
{
    switch (instance.hand_over(files)) {
    case SingleInstance::HandOver::Delivered:
        return 0;
    case SingleInstance::HandOver::BecameFirst:
        // No status tells `run` to carry on and open its own window with `instance`.
        return std::nullopt;
    case SingleInstance::HandOver::NoAnswer:
        break;
    }
    message_box::critical(nullptr, QStringLiteral("QuillFern 起動エラー"),
                          QStringLiteral("QuillFernはすでに起動していますが、応答がありません。\n\n"
                                         "起動中のQuillFernが処理を終えるまで待つか、終了させてから、"
                                         "もう一度起動してください。"));
    return 1;
}

QTranslator* _install_toolkit_translation()
{
    // The application object is the parent and deletes the translator at its end, so a successful
    // caller need not keep the pointer.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        // Covers both a failed load and a refused install; otherwise the useless translator would
        // stay a child of the application until exit.
        delete translator;
        return nullptr;
    }
    return translator;
}

int run(int argc, char** argv)
{
    // Folders come before the application object and outside any handler here, so a failure
    // reaches the caller of `run` as an exception.
    make_folder(config::DATA_DIR());
    make_folder(config::THUMBNAIL_DIR());
    // Every PDF replaced in place leaves its previous version there.
    version_store::set_folder(config::VERSIONS_DIR());

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(config::APP_NAME));
    QApplication::setDesktopFileName(QStringLiteral("quillfern"));
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("quillfern"),
        QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/quillfern.png"))));
    QApplication::setStyle(QStringLiteral("Fusion"));
    _install_toolkit_translation();

    // One instance per user and catalogue: a later start hands its files to
    // the running one, which comes to the front.
    const QStringList files = _start_files(QApplication::arguments());
    SingleInstance instance(SingleInstance::key_for(SingleInstance::current_user(), config::DB_PATH()));
    if (!instance.claim()) {
        if (const std::optional<int> status = _hand_over_to_first(instance, files)) {
            return *status;
        }
    }

    // Runs inside `_run_main_window`, so capturing the locals by reference holds, and a throw from
    // the window's constructor is reported there. The timer for the files copies them, and is
    // queued before the timers that raise and activate the window.
    return _run_main_window([&instance, &files] {
        auto window = std::make_unique<MainWindowV08>();
        MainWindow* shown = window.get();
        // `shown` is the context object, so the connection ends with the window, while `instance`
        // lives on until `run` returns.
        QObject::connect(&instance, &SingleInstance::activation_requested, shown,
                         [shown](const QStringList& paths) {
                             shown->bring_to_front();
                             shown->add_outside_files(paths);
                         });
        // Once the window is shown with its first desk.
        QTimer::singleShot(0, shown, [shown, files] { shown->add_outside_files(files); });
        return window;
    });
}

} // namespace app
