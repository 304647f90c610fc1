#pragma once

#include "core/database.h"

#include <QObject>
#include <QPoint>
#include <QPointF>

class DeskLevel;
class ItemCommands;
class RecognitionCommands;
class TransferCommands;
class QMainWindow;

// The pop-up menus of the desk: one on empty desk space, one on an item.
// Each is built for one use, run at the pointer, and its choice dispatched.
class ContextMenus : public QObject {
    Q_OBJECT
public:
    ContextMenus(Database& db, DeskLevel& level, ItemCommands& items, TransferCommands& transfers,
                 QMainWindow* window);

    // Offers "文字認識（OCR）" and "検索可能なPDFとして保存" on PDFs and pictures; none without it.
    void set_recognition(RecognitionCommands* recognition) { m_recognition = recognition; }

    void show_desktop_menu(const QPoint& screen_position, const QPointF& scene_position);
    void show_item_menu(qint64 item_id, const QPoint& screen_position);

signals:
    // The item is to be shown in the property panel with its dock; with
    // `focus_name` the name field takes the focus.
    void properties_wanted(qint64 item_id, bool focus_name);
    void versions_wanted(qint64 item_id);

private:
    Database& m_db;
    DeskLevel& m_level;
    ItemCommands& m_items;
    TransferCommands& m_transfers;
    QMainWindow* m_window;
    RecognitionCommands* m_recognition = nullptr;
};
