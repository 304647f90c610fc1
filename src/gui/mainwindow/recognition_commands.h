#pragma once

// Text recognition (OCR) of the desk's scanned PDFs and pictures: one file at
// a time on a worker thread, progress and cancel in the status bar, the text
// into the full-text index, and "検索可能なPDFとして保存" afterwards.

#include "core/database.h"
#include "core/text_recognition.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

class DeskLevel;
class PdfCommands;
class QLabel;
class QMainWindow;
class QPushButton;
class QSettings;
class QWidget;

class RecognitionCommands : public QObject {
    Q_OBJECT
public:
    // The progress panel goes into the window's status bar, hidden while idle.
    // The window owns this object and destroys it before the catalogue.
    RecognitionCommands(Database& db, DeskLevel& level, PdfCommands& pdfs, QSettings& settings,
                        QMainWindow* window);
    // Cancels every job and waits for the one being read (what it did is dropped).
    ~RecognitionCommands() override;

    static constexpr const char* AUTO_KEY = "ocr/auto_recognise_v1";
    static constexpr const char* COMMAND_TEXT = "文字認識（OCR）";
    static constexpr const char* SAVE_TEXT = "検索可能なPDFとして保存";
    static constexpr const char* AUTO_TEXT = "新しいスキャンを自動で文字認識する";

    // A PDF or picture document.
    static bool is_recognisable(const ItemRow& row);
    // Why recognition cannot run here (the recogniser or its languages are
    // missing); empty when it can.
    static QString unavailable_reason();

    // "文字認識（OCR）" on one item: refused with a message while its file is
    // being recognised. `ask` offers to save the result as a searchable PDF.
    void recognise(qint64 item_id, bool ask = true);
    // The same on the one selected PDF or picture.
    void recognise_selected();
    // New files of a desk, when the option is on: each PDF or picture whose
    // pages need it is recognised, without questions.
    void files_added(const QStringList& paths);

    // Whether the item's file was recognised and has not changed since: it
    // can be saved as a searchable PDF.
    bool can_save_searchable(qint64 item_id) const;
    // For a PDF, the recognised words as an invisible text layer in place;
    // for a picture, a new PDF beside it on the desk.
    void save_searchable(qint64 item_id);
    void save_selected_searchable();

    bool auto_recognise() const;
    void set_auto_recognise(bool on);

    bool running(const QString& path) const { return m_jobs.contains(path); }
    bool busy() const { return !m_jobs.isEmpty(); }
    // "中止": every job stops; what was recognised is kept.
    void cancel_all();

    QWidget* progress_panel() const { return m_panel; }
    QLabel* progress_label() const { return m_label; }
    QPushButton* cancel_button() const { return m_cancel_button; }

signals:
    // The file's text went into the index.
    void recognised(const QString& path);
    // A job ended, whatever its outcome.
    void finished(const QString& path);

private:
    struct Job {
        qint64 item_id = 0; // 0 for a file added automatically
        bool ask = false;
        bool picture = false;
        int done = 0;
        int count = 0;
        std::shared_ptr<std::atomic_bool> cancel;
    };
    void _start(const QString& path, const Job& job);
    void _progress(const QString& path, int done, int count);
    void _finished(const QString& path, const text_recognition::FileResult& result);
    // What a finished job leaves: the index, a message, the offer to save.
    void _conclude(const QString& path, const Job& job, const text_recognition::FileResult& result);
    // Stores the result's pages; for a cancelled run, the pages it did not
    // reach keep what the index held for the file as it is.
    void _store(const text_recognition::FileResult& result);
    void _offer_save(qint64 item_id, const QString& path, bool picture);
    void _show_progress();
    std::optional<ItemRow> _selected_recognisable() const;

    Database& m_db;
    DeskLevel& m_level;
    PdfCommands& m_pdfs;
    QSettings& m_settings;
    QMainWindow* m_window;
    QWidget* m_panel = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_cancel_button = nullptr;
    QHash<QString, Job> m_jobs;    // by path, in the order started
    QStringList m_order;           // the jobs' paths, the running one first
    QHash<QString, text_recognition::FileResult> m_results; // recognised, not yet saved
    QThreadPool m_pool;
};
