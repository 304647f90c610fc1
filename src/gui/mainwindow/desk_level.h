#pragma once

#include "core/database.h"
#include "gui/mainwindow/desk_filter.h"
#include "gui/mainwindow/desk_pictures.h"
#include "gui/mainwindow/text_hits.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DeskHistory;
class DeskItem;
class DeskView;
class QComboBox;
class QGraphicsScene;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMainWindow;
class QSettings;

// The level shown: one desk's top level or the inside of one folder. Builds
// the scene from the catalogue rows that pass the search, the tag and the
// filter, owns the desk items until the next load, keeps the tag list and the
// status counts, and knows the order in which items were selected.
//
// Selection order: the order in which the user selected the items. Items
// selected in one step (select all, a rubber band) follow their load order.
// It decides the member order of new stacks, the source order of merges and
// the order of moved documents.
class DeskLevel : public QObject {
    Q_OBJECT
public:
    // Moves, resizing and arranging are recorded in `history`.
    DeskLevel(Database& db, DeskHistory& history, QGraphicsScene* scene, DeskView* view, QMainWindow* window);

    // Controls that the window places in the ribbon.
    QLineEdit* search_edit = nullptr;
    QComboBox* filter_combo = nullptr;
    QComboBox* zoom_combo = nullptr;
    // What the search looks at: "名前・タグ・メモ", or "本文も" (the documents'
    // text as the full-text index holds it, besides).
    QComboBox* search_scope_combo = nullptr;
    static constexpr const char* SCOPE_NAMES = "名前・タグ・メモ";
    static constexpr const char* SCOPE_TEXT = "本文も";
    static constexpr const char* SEARCH_SCOPE_KEY = "search/scope_v1";
    // Over the view while a search, tag or filter leaves nothing to show.
    QLabel* no_hits_label = nullptr;
    static constexpr const char* NO_HITS_TEXT = "該当する項目はありません";
    void set_tag_list(QListWidget* tag_list) { m_tag_list = tag_list; }
    // Where each desk's zoom and the search scope are remembered; without
    // it, nothing is. Takes the stored search scope.
    void set_settings(QSettings* settings);
    bool searches_text() const;

    std::optional<qint64> current_desk_id() const { return m_desk_id; }
    std::optional<qint64> current_folder_id() const { return m_folder_id; }
    QString active_tag() const { return m_active_tag; }
    // A new current level: the tag filter and the search text are cleared
    // (the filter stays); another desk brings back its own zoom. Does not load.
    void set_level(std::optional<qint64> desk_id, std::optional<qint64> folder_id);
    void set_current_folder(std::optional<qint64> folder_id) { m_folder_id = folder_id; }

    // The desk items now in the scene, by catalogue id, and in load order.
    const QHash<qint64, DeskItem*>& items() const { return m_items; }
    const QList<DeskItem*>& items_in_load_order() const { return m_order; }

    void load_items();
    bool matches(const ItemRow& row) const;
    // Where the last load's text search found a document's file: the first
    // page holding the query; nothing when it was not found by its text.
    std::optional<FulltextHit> text_hit(const QString& file_path) const;
    // The query of that search, as typed and folded.
    QString text_query() const { return m_text_hits.query; }
    QString folded_text_query() const { return m_text_hits.folded_query; }
    void refresh_tags();
    void on_tag_clicked(QListWidgetItem* item);
    void clear_tag();
    void clear_search_and_filters();
    void focus_search_box();

    // The selected desk items in selection order.
    QList<DeskItem*> selected_items() const;
    // Their rows, fetched now; rows that are gone are left out.
    QList<ItemRow> selected_rows() const;
    void select_all_items();
    void clear_item_selection();
    // Selects the item if it is on the level; true if it is.
    bool select_item(qint64 item_id);
    // Selects those of the items that are on the level, in one selection change.
    void select_items(const QList<qint64>& item_ids);

    // One step each: resizing the selected items, arranging the level.
    void resize_selected(double factor);
    void arrange_by(const QString& order_name);
    // Zoom: the combo shows every scale the view takes (a figure off its
    // list as its placeholder), and each desk's scale is remembered.
    void set_zoom(const QString& text);
    // To the next entry of the zoom list above or below the present scale;
    // nothing beyond the list's ends.
    void zoom_in();
    void zoom_out();
    bool can_zoom_in() const;
    bool can_zoom_out() const;
    // The figure the zoom combo shows, "125%".
    QString zoom_text() const;
    // The settings key of a desk's zoom.
    static QString zoom_key(qint64 desk_id);
    // The centre of the view's visible area, in scene coordinates.
    QPointF visible_center() const;
    // Scrolls the view so that the scene's origin is at its top-left corner.
    void show_top_left();

    // Local time now; tests set another clock.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    DeskPictures& pictures() { return m_pictures; }
    // The window's undo history, where every command records its step.
    DeskHistory& history() const { return m_history; }
    DeskView* view() const { return m_view; }

    static constexpr double MIN_SCALE = 0.45;
    static constexpr double MAX_SCALE = 2.5;

protected:
    // A release of the mouse on the desk ends the step of the cards it dragged.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After every load (the breadcrumb follows it).
    void loaded();
    // The property panel is to be emptied (every load clears it).
    void cleared();
    // The tags of all desks, for the property panel's suggestions.
    void tag_suggestions_changed(const QStringList& tags);
    // The view's scale changed (the zoom commands' limits follow it).
    void zoom_changed();
    // The text search met index entries of files that changed since they
    // were read: they are to be read again (the hits were not used).
    void stale_text_found(const QStringList& paths);

    // A desk item's gestures, delivered from the event loop: handling them
    // reloads the level, which destroys the item whose handler is running.
    void item_opened(qint64 item_id);
    void item_context_requested(qint64 item_id, const QPoint& screen_pos);
    void item_dropped_on_folder(qint64 source_item_id, qint64 folder_item_id);
    void item_dropped_on_stack(qint64 source_item_id, qint64 stack_item_id);
    void item_dropped_on_document(qint64 source_item_id, qint64 target_item_id);
    void item_released_outside_view(qint64 source_item_id, const QPoint& screen_pos);

private:
    desk_filter::Criteria _criteria() const;
    DeskItem* _make_item(const ItemRow& row);
    void _wire(DeskItem* item);
    void _clear_scene();
    void _note_selection();
    void _store_position(qint64 item_id, double x, double y);
    void _show_counts();
    void _mark_active_tag();
    // Scales the view, shows the figure and, when asked, remembers it for the desk.
    void _apply_scale(double scale, bool remember);
    void _show_zoom(double scale);
    double _stored_zoom(qint64 desk_id) const;

    Database& m_db;
    DeskHistory& m_history;
    QGraphicsScene* m_scene;
    DeskView* m_view;
    QMainWindow* m_window;
    QListWidget* m_tag_list = nullptr;
    QSettings* m_settings = nullptr;
    DeskPictures m_pictures;

    std::optional<qint64> m_desk_id;
    std::optional<qint64> m_folder_id;
    QString m_active_tag;
    QHash<qint64, DeskItem*> m_items;
    QList<DeskItem*> m_order;
    QHash<qint64, int> m_load_index;
    QHash<qint64, quint64> m_selection_rank; // item id → when it was selected
    TextHits m_text_hits; // of the last load
    quint64 m_next_rank = 0;
};
