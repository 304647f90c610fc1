// Main window figures: reloading a level of 1,000 and of 10,000 documents
// (PDFs and images, thumbnails cached), one search keystroke (names, and
// with "本文も" over a full-text index of every PDF's ten pages), one flag
// toggle, and undo and redo (one step, 100 steps in a row, a step that moved
// every card), with the pictures and page counts remembered in memory (the
// program's way) and read from the thumbnail cache and the PDFs at every
// load (the plain way), beside the floor: listing the rows and building bare
// cards. Each mode runs in a process of its own, so its memory is its own.
//
//   bench_main_window            both levels, both modes
//   bench_main_window 1000       only the smaller level
// QUILLFERN_BENCH_HOME=/some/folder keeps the generated documents, catalogue
// and thumbnails there, and a later run with the same folder reuses them.
#include "core/config.h"
#include "core/database.h"
#include "core/platform.h"
#include "core/text_fold.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/mainwindow/v08_window.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double rss_mb(const char* field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// Seven documents in ten are PDFs of one to four pages, three are images.
void make_documents(const QString& folder, int count, QStringList* paths)
{
    QDir().mkpath(folder);
    QStringList templates;
    for (int pages = 1; pages <= 4; ++pages) {
        templates << pdf_fixtures::write_labelled_pdf(QDir(folder).filePath(QStringLiteral("t%1.pdf.src").arg(pages)),
                                                      QStringLiteral("Bench"), pages);
    }
    for (int i = 0; i < 3; ++i) {
        QImage image(600 + i * 100, 400 + i * 150, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 90, 120, 220));
        QPainter painter(&image);
        painter.drawEllipse(image.rect().adjusted(40, 40, -40, -40));
        painter.end();
        const QString path = QDir(folder).filePath(QStringLiteral("t%1.png.src").arg(i));
        image.save(path, "PNG");
        templates << path;
    }
    for (int i = 0; i < count; ++i) {
        const bool pdf = i % 10 < 7;
        const QString source = pdf ? templates[i % 4] : templates[4 + i % 3];
        const QString path = QDir(folder).filePath(QStringLiteral("doc_%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(
            pdf ? QStringLiteral("pdf") : QStringLiteral("png")));
        QFile::copy(source, path);
        *paths << path;
    }
}

// Every PDF of `paths` in the full-text index, as the indexer would leave it
// (its file's time and size), with ten pages of text, so the window's indexer
// finds nothing to read.
void index_documents(Database& db, const QStringList& paths)
{
    int n = 0;
    for (const QString& path : paths) {
        const std::optional<platform::FileStamp> stamp = platform::file_stamp(path);
        if (!path.endsWith(QLatin1String(".pdf")) || !stamp) {
            continue;
        }
        std::vector<FulltextPage> pages;
        for (int k = 0; k < 10; ++k, ++n) {
            FulltextPage page;
            page.page = k;
            page.text = QStringLiteral("業務委託契約書 第%1条 委託料は別紙のとおりとし、請求書は毎月末日に発行する。Invoice No.%2")
                            .arg(k + 1)
                            .arg(n);
            page.folded = fold_for_search(page.text).text;
            pages.push_back(page);
        }
        db.store_fulltext(FulltextFile{path, stamp->modified_ns, stamp->size, 10, {}}, pages);
    }
}

struct Figures {
    double load_ms = 0;
    double keystroke_ms = 0;
    double text_keystroke_ms = 0;
    double toggle_ms = 0;
    double rss_after_load_mb = 0;
    double rss_after_paint_mb = 0;
};

double ms_of(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Undo and redo on the level shown, each with the level's reload: a card
// moved (one step), 100 such steps in a row, and arranging every card.
void measure_history(const MainWindow::Concerns& concerns)
{
    DeskHistory& history = concerns.history;
    DeskLevel& level = concerns.level;
    const auto move_one_card = [&](int i) {
        const QList<DeskItem*>& cards = level.items_in_load_order();
        DeskItem* card = cards.value(i % cards.size());
        card->setPos(card->pos() + QPointF(5, 5));
        QCoreApplication::processEvents(); // the step closes from the event loop
    };
    std::vector<double> ones;
    for (int round = 0; round < 5; ++round) {
        move_one_card(round);
        ones.push_back(ms_of([&] { history.undo(); }));
    }
    for (int i = 0; i < 100; ++i) {
        move_one_card(i);
    }
    const double undo_100 = ms_of([&] {
        for (int i = 0; i < 100; ++i) {
            history.undo();
        }
    });
    const double redo_100 = ms_of([&] {
        for (int i = 0; i < 100; ++i) {
            history.redo();
        }
    });
    level.arrange_by(QStringLiteral("name"));
    const double arrange_undo = ms_of([&] { history.undo(); });
    const double arrange_redo = ms_of([&] { history.redo(); });
    std::printf("  undo one step %.1f ms; 100 steps: undo %.1f ms/step, redo %.1f ms/step; "
                "arrange of %d cards: undo %.1f ms, redo %.1f ms\n",
                median(ones), undo_100 / 100, redo_100 / 100, int(level.items().size()), arrange_undo,
                arrange_redo);
    std::fflush(stdout);
}

// One mode in this process: the window over the prepared catalogue.
int run_mode(bool remembering, const QList<qint64>& desks)
{
    MainWindowV08 window;
    window.resize(1500, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    const MainWindow::Concerns concerns = window.concerns();
    DeskLevel& level = concerns.level;
    DeskView* view = window.findChild<DeskView*>(QStringLiteral("desk_view"));
    QGraphicsScene* scene = view->scene();
    level.pictures().set_remembering(remembering);
    for (const qint64 desk : desks) {
        QElapsedTimer first_timer;
        first_timer.start();
        concerns.navigation.switch_to_desk(desk); // the first load of this process (fills memory when remembering)
        const double first_ms = first_timer.nsecsElapsed() / 1e6;
        const int shown = level.items().size();
        std::vector<double> loads;
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents(); // the event loop runs between two user actions
            QElapsedTimer timer;
            timer.start();
            level.load_items();
            loads.push_back(timer.nsecsElapsed() / 1e6);
        }
        Figures figures;
        figures.load_ms = median(loads);
        figures.rss_after_load_mb = rss_mb();

        std::vector<double> keystrokes;
        for (const char* text : {"d", "do", "doc", "docs", ""}) {
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            level.search_edit->setText(QString::fromLatin1(text)); // every edit reloads
            keystrokes.push_back(timer.nsecsElapsed() / 1e6);
        }
        figures.keystroke_ms = median(keystrokes);

        // The same with "本文も": every PDF holds the words typed.
        level.search_scope_combo->setCurrentIndex(1);
        std::vector<double> text_keystrokes;
        for (const QString& text : {QStringLiteral("契"), QStringLiteral("契約"), QStringLiteral("契約書"),
                                    QStringLiteral("請求書は毎月"), QString()}) {
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            level.search_edit->setText(text);
            text_keystrokes.push_back(timer.nsecsElapsed() / 1e6);
        }
        level.search_scope_combo->setCurrentIndex(0);
        figures.text_keystroke_ms = median(text_keystrokes);

        std::vector<double> toggles;
        for (int round = 0; round < 5; ++round) {
            scene->clearSelection();
            level.items().begin().value()->setSelected(true);
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            concerns.items.toggle_selected_flag(QStringLiteral("favorite"));
            toggles.push_back(timer.nsecsElapsed() / 1e6);
        }
        figures.toggle_ms = median(toggles);

        // Every card painted once (the whole level in view).
        view->fitInView(scene->itemsBoundingRect(), Qt::KeepAspectRatio);
        QImage target(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        view->render(&painter);
        painter.end();
        view->resetTransform();
        figures.rss_after_paint_mb = rss_mb();

        std::printf("%s %d first %.1f load %.1f keystroke %.1f text_keystroke %.1f toggle %.1f rss_load %.0f "
                    "rss_paint %.0f\n",
                    remembering ? "remembered" : "plain", shown, first_ms, figures.load_ms, figures.keystroke_ms,
                    figures.text_keystroke_ms, figures.toggle_ms, figures.rss_after_load_mb,
                    figures.rss_after_paint_mb);
        std::fflush(stdout);
        if (remembering) {
            measure_history(concerns);
        }
    }
    std::printf("peak_rss %s %.0f\n", remembering ? "remembered" : "plain", rss_mb("VmHWM:"));
    return 0;
}

// The least a reload can cost: the rows listed and bare cards built and dropped.
void run_floor(const QList<qint64>& desks)
{
    Database db(config::DB_PATH());
    for (const qint64 desk : desks) {
        std::vector<double> rounds;
        int count = 0;
        for (int round = 0; round < 5; ++round) {
            QGraphicsScene scene;
            QElapsedTimer timer;
            timer.start();
            const QList<ItemRow> rows = db.list_items(desk, std::nullopt);
            std::vector<DeskItem*> items;
            for (const ItemRow& row : rows) {
                items.push_back(new DeskItem(row));
                scene.addItem(items.back());
            }
            // Removed as the level removes them (polished, last first).
            QMetaObject::invokeMethod(&scene, "_q_polishItems", Qt::DirectConnection);
            for (auto it = items.rbegin(); it != items.rend(); ++it) {
                delete *it;
            }
            rounds.push_back(timer.nsecsElapsed() / 1e6);
            count = rows.size();
        }
        std::printf("floor %d load %.1f\n", count, median(rounds));
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();

    // Child: one mode over the catalogue the parent prepared (HOME is inherited).
    if (args.size() >= 3 && args[1] == QLatin1String("--mode")) {
        QList<qint64> desks;
        for (const QString& id : args.mid(3)) {
            desks << id.toLongLong();
        }
        if (args[2] == QLatin1String("floor")) {
            run_floor(desks);
            return 0;
        }
        return run_mode(args[2] == QLatin1String("remembered"), desks);
    }

    QList<int> sizes = {1000, 10000};
    if (args.size() >= 2) {
        sizes = {args[1].toInt()};
    }
    TempHome temporary_home;
    const QString kept_home = qEnvironmentVariable("QUILLFERN_BENCH_HOME");
    if (!kept_home.isEmpty()) {
        QDir().mkpath(kept_home);
        qputenv("HOME", kept_home.toUtf8());
    }
    const QDir home(QDir::homePath());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath(".config"));
    const bool prepared = QFileInfo::exists(config::DB_PATH());
    QList<qint64> desks;
    if (prepared) {
        Database db(config::DB_PATH());
        for (const DeskRow& desk : db.list_desks()) {
            if (sizes.contains(desk.name.section(' ', 1).toInt())) {
                desks << desk.id;
            }
        }
        std::printf("reusing the documents in %s\n", qPrintable(home.path()));
    } else {
        Database db(config::DB_PATH());
        for (const int size : sizes) {
            QElapsedTimer timer;
            timer.start();
            QStringList paths;
            make_documents(home.filePath(QStringLiteral("docs%1").arg(size)), size, &paths);
            const qint64 desk = db.add_desk(QStringLiteral("desk %1").arg(size));
            for (int i = 0; i < paths.size(); ++i) {
                db.add_document(desk, std::nullopt, paths[i], QFileInfo(paths[i]).fileName(), 40 + (i % 40) * 230,
                                40 + (i / 40) * 320);
            }
            index_documents(db, paths);
            desks << desk;
            std::printf("prepared %d documents in %.1f s\n", size, timer.nsecsElapsed() / 1e9);
        }
    }
    QStringList desk_args;
    for (const qint64 desk : desks) {
        desk_args << QString::number(desk);
    }
    const auto child = [&](const QString& mode) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer timer;
        timer.start();
        process.start(QCoreApplication::applicationFilePath(), QStringList{"--mode", mode} + desk_args);
        process.waitForFinished(-1);
        std::printf("(%s process: %.1f s)\n", qPrintable(mode), timer.nsecsElapsed() / 1e9);
        std::fflush(stdout);
    };
    // The first run renders and caches every thumbnail; its figures are the cold ones.
    if (!prepared) {
        std::printf("-- cold: thumbnails rendered and cached\n");
        std::fflush(stdout);
        child(QStringLiteral("plain"));
    }
    std::printf("-- warm: thumbnails cached\n");
    std::fflush(stdout);
    const QString only = qEnvironmentVariable("QUILLFERN_BENCH_MODE"); // floor, plain or remembered
    for (const QString& mode : QStringList{"floor", "plain", "remembered"}) {
        if (only.isEmpty() || only == mode) {
            child(mode);
        }
    }
    return 0;
}
