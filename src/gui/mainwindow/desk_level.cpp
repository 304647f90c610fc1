/*
 * Fills the scene with the cards of one desk or folder and handles their search, selection,
 * arrangement and zoom. set_level only switches the level; the caller then runs load_items, which
 * deletes the cards and builds new ones from the rows that match, so pointers to cards do not
 * outlive a load. The id map, the load order and the load index are emptied and refilled together.
 * A moved card reports to _store_position, which notes the old row in the history before writing
 * the new one. Zoom requests meet in _apply_scale, which keeps view, combo and settings in step.
 */
#include "gui/mainwindow/desk_level.h"

#include "core/config.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"
#include "core/text_fold.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/widgets/error_boundary.h"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPalette>
#include <QSet>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

const QString TYPE_DOCUMENT = QStringLiteral("document");
const QString TYPE_FOLDER = QStringLiteral("folder");
const QString TYPE_STACK = QStringLiteral("stack");

// The zoom combo's entries, "25%" to "200%".
const int ZOOM_PERCENTS[] = {25, 50, 75, 100, 125, 150, 200};
// A remembered scale outside this range is not taken back.
constexpr double MIN_REMEMBERED_ZOOM = 0.01;
constexpr double MAX_REMEMBERED_ZOOM = 100.0;

// _show_zoom looks entries up by this text, so the combo has to be filled with the same form.
QString percent_text(int percent)
{
    return QStringLiteral("%1%").arg(percent);
}

} // namespace

DeskLevel::DeskLevel(Database& db, DeskHistory& history, QGraphicsScene* scene, DeskView* view,
                     QMainWindow* window)
    : QObject(window)
    , m_db(db)
    , m_history(history)
    , m_scene(scene)
    , m_view(view)
    , m_window(window)
{
    // As a filter on the scene, this object sees a mouse release before the scene handles it;
    // eventFilter depends on that.
    m_scene->installEventFilter(this);

    search_edit = new QLineEdit(window);
    search_edit->setObjectName(QStringLiteral("search_edit"));
    search_edit->setPlaceholderText(QStringLiteral("表示名・ファイル名・タグ・メモ"));
    search_edit->setClearButtonEnabled(true);
    search_edit->setMinimumWidth(280);
    connect(search_edit, &QLineEdit::textChanged, this, [this] {
        run_guarded(m_window, QStringLiteral("検索エラー"), [this] { load_items(); });
    });

    filter_combo = new QComboBox(window);
    filter_combo->setObjectName(QStringLiteral("filter_combo"));
    for (const char* filter : desk_filter::FILTERS) {
        filter_combo->addItem(QString::fromUtf8(filter));
    }
    // Connected after the entries are added, since the first entry becomes current and would
    // otherwise start a load.
    connect(filter_combo, &QComboBox::currentTextChanged, this, [this] {
        run_guarded(m_window, QStringLiteral("絞り込みエラー"), [this] { load_items(); });
    });

    search_scope_combo = new QComboBox(window);
    search_scope_combo->setObjectName(QStringLiteral("search_scope_combo"));
    search_scope_combo->addItem(QString::fromUtf8(SCOPE_NAMES));
    search_scope_combo->addItem(QString::fromUtf8(SCOPE_TEXT));
    search_scope_combo->setToolTip(QStringLiteral("「本文も」では、PDFの本文と文字認識した文字も検索します"));
    connect(search_scope_combo, &QComboBox::currentIndexChanged, this, [this] {
        if (m_settings) {
            m_settings->setValue(QLatin1String(SEARCH_SCOPE_KEY),
                                 searches_text() ? QStringLiteral("text") : QStringLiteral("names"));
        }
        // With an empty search field the scope changes nothing on the desk, so the level is not
        // loaded again.
        if (!search_edit->text().trimmed().isEmpty()) {
            run_guarded(m_window, QStringLiteral("検索エラー"), [this] { load_items(); });
        }
    });

    zoom_combo = new QComboBox(window);
    zoom_combo->setObjectName(QStringLiteral("zoom_combo"));
    for (const int percent : ZOOM_PERCENTS) {
        zoom_combo->addItem(percent_text(percent));
    }
    zoom_combo->setCurrentText(QStringLiteral("100%"));
    // A figure off the list is shown as the placeholder: in the ordinary text colour.
    QPalette palette = zoom_combo->palette();
    palette.setColor(QPalette::PlaceholderText, palette.color(QPalette::Text));
    zoom_combo->setPalette(palette);
    // Connected after "100%" is chosen, so building the combo does not zoom the view.
    connect(zoom_combo, &QComboBox::currentTextChanged, this, &DeskLevel::set_zoom);
    // The view has already scaled itself when this arrives. With both axes scaled alike,
    // _apply_scale leaves the transform alone and only updates the combo and the remembered value.
    connect(m_view, &DeskView::zoomed, this, [this] { _apply_scale(m_view->transform().m11(), true); });

    no_hits_label = new QLabel(QString::fromUtf8(NO_HITS_TEXT), m_view->viewport());
    no_hits_label->setObjectName(QStringLiteral("no_hits_label"));
    // Clicks and drags pass through the label to the desk beneath it.
    no_hits_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    no_hits_label->setStyleSheet(QStringLiteral("QLabel { color: #3c3c3c; background: rgba(255, 255, 255, 215); "
                                                "border: 1px solid #a9a9a9; border-radius: 6px; "
                                                "padding: 12px 22px; font-size: 13pt; }"));
    no_hits_label->hide();
    // A layout on the viewport keeps the label centred when the view is resized.
    auto* centring = new QVBoxLayout(m_view->viewport());
    centring->addWidget(no_hits_label, 0, Qt::AlignCenter);

    connect(m_scene, &QGraphicsScene::selectionChanged, this, &DeskLevel::_note_selection);
}

void DeskLevel::set_settings(QSettings* settings)
{
    m_settings = settings;
    if (m_settings) {
        // A missing or unknown value counts as a search of names only.
        const bool text = m_settings->value(QLatin1String(SEARCH_SCOPE_KEY)).toString() == QLatin1String("text");
        // Taking the setting over must neither write it back nor start a search.
        const QSignalBlocker blocker(search_scope_combo);
        search_scope_combo->setCurrentIndex(text ? 1 : 0);
    }
}

bool DeskLevel::searches_text() const
{
    // Index 1 is the second entry added in the constructor, so the order there matters.
    return search_scope_combo->currentIndex() == 1;
}

// Answers from the hits of the last load, not from a new search; a file without a hit in it gives
// nothing.
std::optional<FulltextHit> DeskLevel::text_hit(const QString& file_path) const
{
    const auto it = m_text_hits.current.constFind(file_path);
    if (it == m_text_hits.current.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

void DeskLevel::set_level(std::optional<qint64> desk_id, std::optional<qint64> folder_id)
{
    // Moving between folders of one desk keeps the current zoom. The scale is not remembered here:
    // it comes from the settings, and m_desk_id still names the desk being left, so it would be
    // stored under the wrong key.
    if (desk_id && desk_id != m_desk_id) {
        _apply_scale(_stored_zoom(*desk_id), false);
    }
    m_desk_id = desk_id;
    m_folder_id = folder_id;
    m_active_tag.clear();
    // The level is loaded once by the caller, not again for the emptied field.
    const QSignalBlocker blocker(search_edit);
    search_edit->clear();
}

// ---- loading ----------------------------------------------------------------

void DeskLevel::_clear_scene()
{
    // The lists are emptied before the cards are deleted, working from a copy, so code that runs
    // during the deletion finds no card rather than a dead one. m_next_rank is left alone, as
    // ranks only need to grow.
    const QList<DeskItem*> order = m_order;
    m_items.clear();
    m_order.clear();
    m_load_index.clear();
    m_selection_rank.clear();
    {
        // One item after another would report the shrinking selection each time.
        const QSignalBlocker blocker(m_scene);
        // Last first: the scene renumbers the items after a removed one, so
        // removing from the front would cost the square of the count.
        for (auto it = order.crbegin(); it != order.crend(); ++it) {
            delete *it;
        }
        // Removes whatever else the scene holds besides the cards.
        m_scene->clear();
    }
    emit cleared();
}

// Documents get their picture and page count, stacks their number of members; folders and any
// other type are built from the row alone.
DeskItem* DeskLevel::_make_item(const ItemRow& row)
{
    if (row.item_type == TYPE_DOCUMENT) {
        const DeskPictures::Facts facts = m_pictures.document_facts(row.file_path);
        return new DeskItem(row, facts.picture, 0, facts.page_count);
    }
    if (row.item_type == TYPE_STACK) {
        return new DeskItem(row, QPixmap(), m_db.stack_member_count(row.id));
    }
    return new DeskItem(row);
}

void DeskLevel::_wire(DeskItem* item)
{
    // Every position is stored at once; a read-only catalogue keeps them where they are.
    if (m_db.is_read_only()) {
        item->setFlag(QGraphicsItem::ItemIsMovable, false);
    }
    // This connection is direct, so a position is stored before setPos() returns. arrange_by needs
    // that: its recording reads the rows as soon as its loop ends.
    connect(item, &DeskItem::moved, this, &DeskLevel::_store_position);
    // This and the signals below are queued. Their receivers may load the level again, which
    // deletes the card that is still sending.
    connect(item, &DeskItem::opened, this, &DeskLevel::item_opened, Qt::QueuedConnection);
    connect(item, &DeskItem::context_requested, this, &DeskLevel::item_context_requested, Qt::QueuedConnection);
    connect(item, &DeskItem::dropped_on_folder, this, &DeskLevel::item_dropped_on_folder, Qt::QueuedConnection);
    connect(item, &DeskItem::dropped_on_stack, this, &DeskLevel::item_dropped_on_stack, Qt::QueuedConnection);
    connect(item, &DeskItem::dropped_on_document, this, &DeskLevel::item_dropped_on_document,
            Qt::QueuedConnection);
    connect(item, &DeskItem::released_outside_view, this, &DeskLevel::item_released_outside_view,
            Qt::QueuedConnection);
}

void DeskLevel::load_items()
{
    // With no desk chosen, the scene stays as it is.
    if (!m_desk_id) {
        return;
    }
    _clear_scene();
    const QList<ItemRow> rows = m_db.list_items(*m_desk_id, m_folder_id);
    // Built once for the whole load, so all rows are judged by the same search and the same time.
    const desk_filter::Criteria criteria = _criteria();
    m_text_hits = criteria.text;
    for (const ItemRow& row : rows) {
        if (!desk_filter::matches(row, criteria)) {
            continue;
        }
        DeskItem* item = _make_item(row);
        _wire(item);
        m_scene->addItem(item);
        m_items.insert(row.id, item);
        // The size is read before the card is appended, so the first card gets 0 and the index
        // equals its place in m_order.
        m_load_index.insert(row.id, m_order.size());
        m_order.append(item);
    }
    // The scene polishes new items from the event loop; an item removed before
    // that is looked up in its list of unpolished items, so two loads in one
    // handler would cost the square of the count. Polish them now.
    QMetaObject::invokeMethod(m_scene, "_q_polishItems", Qt::DirectConnection);
    // An empty folder with no search or filter active shows no message.
    no_hits_label->setVisible(m_items.isEmpty() && desk_filter::active(criteria));
    refresh_tags();
    emit loaded();
    // The selection went with the old cards, so its count is 0 without asking the scene.
    m_window->statusBar()->showMessage(QStringLiteral("表示: %1件 / 選択: 0件").arg(m_items.size()));
    // Sent last, when the new cards are in place and `loaded` has gone out.
    if (!m_text_hits.stale.isEmpty()) {
        emit stale_text_found(m_text_hits.stale);
    }
}

void DeskLevel::_store_position(qint64 item_id, double x, double y)
{
    run_guarded(m_window, QStringLiteral("位置の保存エラー"), [&] {
        // True only for the change that opens the gesture, so a group of cards moved together
        // starts one timer, not one each. Inside a recording no gesture opens and no timer starts.
        const bool opened = !m_history.gesture_open();
        // The order matters: the history reads the old position from the catalogue, which the next
        // line overwrites.
        m_history.note_change(item_id);
        m_db.update_position(item_id, x, y);
        // A card placed without the mouse is a step of its own; a drag ends
        // with the mouse's release (eventFilter).
        if (opened && m_history.gesture_open() && !m_scene->mouseGrabberItem()) {
            // Waiting for the event loop lets cards moved in the same handler join one step: three
            // cards placed by one command are undone together.
            QTimer::singleShot(0, this, [this] { m_history.finish_gesture(); });
        }
    });
}

bool DeskLevel::eventFilter(QObject* watched, QEvent* event)
{
    // The release is only observed, never consumed; the scene still gets it from the return below.
    if (watched == m_scene && event->type() == QEvent::GraphicsSceneMouseRelease && m_history.gesture_open()) {
        // After the release is handled and after the drop it reports, which
        // arrives from the event loop too: a drop takes the drag into its step.
        QTimer::singleShot(0, this, [this] {
            // The first timer is set before the scene handles the release, so it could run ahead
            // of a drop queued during that handling. The second is set later and comes after it.
            // If the drop has already taken the gesture, finish_gesture does nothing.
            QTimer::singleShot(0, this, [this] { m_history.finish_gesture(); });
        });
    }
    return QObject::eventFilter(watched, event);
}

// ---- search, tag and filter -------------------------------------------------

desk_filter::Criteria DeskLevel::_criteria() const
{
    return desk_filter::criteria(m_db, search_edit->text(), searches_text(), m_active_tag, filter_combo->currentText(),
                                 now());
}

// Builds the criteria anew on each call. To test many rows, build them once as load_items does.
bool DeskLevel::matches(const ItemRow& row) const
{
    return desk_filter::matches(row, _criteria());
}

void DeskLevel::refresh_tags()
{
    // The tag list is optional and shows the current desk's tags; the suggestions sent below are
    // asked for without a desk. Refilling drops the old marks, so the active tag is marked again.
    if (m_tag_list) {
        m_tag_list->clear();
        if (m_desk_id) {
            m_tag_list->addItems(m_db.distinct_tags(*m_desk_id));
        }
        _mark_active_tag();
    }
    emit tag_suggestions_changed(m_db.distinct_tags());
}

void DeskLevel::_mark_active_tag()
{
    // The caller has made sure that m_tag_list exists.
    if (m_active_tag.isEmpty()) {
        return;
    }
    // Every form the filter lets through ("Report" and "report") is marked.
    const QString folded = fold_case(m_active_tag);
    for (int i = 0; i < m_tag_list->count(); ++i) {
        QListWidgetItem* entry = m_tag_list->item(i);
        if (fold_case(entry->text()) != folded) {
            continue;
        }
        QFont font = entry->font();
        font.setBold(true);
        entry->setFont(font);
        entry->setBackground(QColor(0xcf, 0xe3, 0xf7));
        // Several entries may be marked, but only the first becomes the current one and is
        // scrolled to.
        if (!m_tag_list->currentItem()) {
            m_tag_list->setCurrentItem(entry);
            m_tag_list->scrollToItem(entry);
        }
    }
}

void DeskLevel::on_tag_clicked(QListWidgetItem* item)
{
    if (!item) {
        return;
    }
    // The text is copied first: load_items refills the tag list, which deletes the clicked entry.
    m_active_tag = item->text();
    load_items();
}

void DeskLevel::clear_tag()
{
    m_active_tag.clear();
    load_items();
}

void DeskLevel::clear_search_and_filters()
{
    {
        // Both widgets would start a load of their own; blocked, the level is loaded once at the
        // end.
        const QSignalBlocker search_blocker(search_edit);
        const QSignalBlocker filter_blocker(filter_combo);
        search_edit->clear();
        filter_combo->setCurrentIndex(0);
    }
    m_active_tag.clear();
    if (m_tag_list) {
        m_tag_list->clearSelection();
    }
    load_items();
}

void DeskLevel::focus_search_box()
{
    search_edit->setFocus(Qt::ShortcutFocusReason);
    search_edit->selectAll();
}

// ---- selection ----------------------------------------------------------------

void DeskLevel::_note_selection()
{
    // Gives each card a rank when it becomes selected and drops the rank when it is deselected.
    // Select A, then B, and they get 1 and 2; deselect A and select it again, and it gets 3, so B
    // now comes first.
    QList<DeskItem*> newly_selected;
    QSet<qint64> selected_ids;
    const QList<QGraphicsItem*> selected = m_scene->selectedItems();
    for (QGraphicsItem* graphics_item : selected) {
        auto* item = qgraphicsitem_cast<DeskItem*>(graphics_item);
        if (!item) {
            continue;
        }
        selected_ids.insert(item->item_id);
        if (!m_selection_rank.contains(item->item_id)) {
            newly_selected << item;
        }
    }
    // Erasing returns the next position, so the loop itself must not advance.
    for (auto it = m_selection_rank.begin(); it != m_selection_rank.end();) {
        it = selected_ids.contains(it.key()) ? std::next(it) : m_selection_rank.erase(it);
    }
    // Several selected at once: in load order.
    std::stable_sort(newly_selected.begin(), newly_selected.end(), [this](DeskItem* a, DeskItem* b) {
        return m_load_index.value(a->item_id) < m_load_index.value(b->item_id);
    });
    for (DeskItem* item : newly_selected) {
        m_selection_rank.insert(item->item_id, ++m_next_rank);
    }
}

// Returns the cards in the order they were selected, by the ranks of _note_selection.
QList<DeskItem*> DeskLevel::selected_items() const
{
    QList<DeskItem*> result;
    const QList<QGraphicsItem*> selected = m_scene->selectedItems();
    for (QGraphicsItem* graphics_item : selected) {
        if (auto* item = qgraphicsitem_cast<DeskItem*>(graphics_item)) {
            result << item;
        }
    }
    // Items whose selection has not been noted yet come last.
    const auto rank = [this](const DeskItem* item) {
        return m_selection_rank.value(item->item_id, std::numeric_limits<quint64>::max());
    };
    std::stable_sort(result.begin(), result.end(),
                     [&](const DeskItem* a, const DeskItem* b) { return rank(a) < rank(b); });
    return result;
}

// Rows are read fresh from the catalogue. A card whose row is gone is left out, so the list can be
// shorter than that of selected_items.
QList<ItemRow> DeskLevel::selected_rows() const
{
    QList<ItemRow> rows;
    for (const DeskItem* item : selected_items()) {
        if (const std::optional<ItemRow> row = m_db.get_item(item->item_id)) {
            rows << *row;
        }
    }
    return rows;
}

void DeskLevel::select_all_items()
{
    {
        // One selection change for the whole level, not one per item.
        const QSignalBlocker blocker(m_scene);
        for (DeskItem* item : std::as_const(m_order)) {
            item->setSelected(true);
        }
    }
    // The blocked signal is sent by hand, so that _note_selection ranks the cards and other
    // listeners hear of the change.
    emit m_scene->selectionChanged();
}

void DeskLevel::clear_item_selection()
{
    m_scene->clearSelection();
}

// Ids with no card on this level are passed over. Newly selected cards are ranked in load order,
// not in the order of `item_ids`; a card that was selected before keeps its rank, as the clearing
// is not reported.
void DeskLevel::select_items(const QList<qint64>& item_ids)
{
    {
        const QSignalBlocker blocker(m_scene);
        m_scene->clearSelection();
        for (const qint64 id : item_ids) {
            if (DeskItem* item = m_items.value(id)) {
                item->setSelected(true);
            }
        }
    }
    emit m_scene->selectionChanged();
}

// Adds to the selection without clearing it. False means the level has no such card, for instance
// because the filter hides it.
bool DeskLevel::select_item(qint64 item_id)
{
    DeskItem* item = m_items.value(item_id);
    if (!item) {
        return false;
    }
    item->setSelected(true);
    return true;
}

// ---- size, arrangement, zoom ---------------------------------------------------

void DeskLevel::resize_selected(double factor)
{
    const QList<DeskItem*> selected = selected_items();
    DeskHistory::Scope scope;
    for (const DeskItem* item : selected) {
        scope.items << item->item_id;
    }
    m_history.record(QStringLiteral("サイズ変更"), scope, [&] {
        for (DeskItem* item : selected) {
            // The limit applies to the result, so a card already at MAX_SCALE stays there when
            // enlarged. If no row changes, the history records no step.
            const double scale = std::clamp(item->scale() * factor, MIN_SCALE, MAX_SCALE);
            item->setScale(scale);
            m_db.update_scale(item->item_id, scale);
        }
    });
    m_view->viewport()->update();
}

void DeskLevel::arrange_by(const QString& order_name)
{
    struct Placed {
        DeskItem* item;
        ItemRow row;
    };
    QList<Placed> placed;
    for (DeskItem* item : std::as_const(m_order)) {
        // Names and times come from the catalogue, not from the card. Cards without a row are left
        // out and leave no gap in the grid.
        if (std::optional<ItemRow> row = m_db.get_item(item->item_id)) {
            placed.append({item, *row});
        }
    }
    if (order_name == QLatin1String("name")) {
        // Names are folded once per card instead of at every comparison. The sort is stable, so
        // equal names keep their load order.
        QHash<qint64, QString> folded;
        for (const Placed& p : std::as_const(placed)) {
            folded.insert(p.row.id, fold_case(p.row.display_name));
        }
        std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
            return folded.value(a.row.id) < folded.value(b.row.id);
        });
    } else if (order_name == QLatin1String("oldest")) {
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed& a, const Placed& b) { return a.row.created_at < b.row.created_at; });
    } else if (order_name == QLatin1String("newest")) {
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed& a, const Placed& b) { return a.row.created_at > b.row.created_at; });
    } else {
        // Any other order name sorts by id.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed& a, const Placed& b) { return a.row.id < b.row.id; });
    }
    DeskHistory::Scope scope;
    for (const Placed& p : std::as_const(placed)) {
        scope.items << p.row.id;
    }
    // The recording covers the whole arrangement, so one undo puts all the cards back.
    m_history.record(QStringLiteral("整列"), scope, [&] {
        for (int i = 0; i < placed.size(); ++i) {
            // Each placement is stored through the item's `moved`.
            placed[i].item->setPos(40 + (i % 5) * 230, 40 + (i / 5) * 320);
        }
    });
    m_view->viewport()->update();
}

void DeskLevel::set_zoom(const QString& text)
{
    QString number = text;
    number.remove(QLatin1Char('%'));
    bool ok = false;
    const int percent = number.trimmed().toInt(&ok);
    // Text without a positive whole number is ignored and the zoom stays: "150%" gives 1.5, an
    // empty text does nothing.
    if (!ok || percent <= 0) {
        return;
    }
    _apply_scale(percent / 100.0, true);
}

void DeskLevel::zoom_in()
{
    const double shown = m_view->transform().m11() * 100;
    for (const int percent : ZOOM_PERCENTS) {
        // The half point absorbs rounding: at 99.9999 the next step is 125, not 100 again. From
        // 110 it is 125 as well.
        if (percent > shown + 0.5) {
            set_zoom(percent_text(percent));
            return;
        }
    }
}

void DeskLevel::zoom_out()
{
    const double shown = m_view->transform().m11() * 100;
    // Searches from the largest entry down, so the first one below the shown scale is the nearest:
    // 110 goes to 100. Both searches rely on the entries being in ascending order.
    for (auto it = std::crbegin(ZOOM_PERCENTS); it != std::crend(ZOOM_PERCENTS); ++it) {
        if (*it < shown - 0.5) {
            set_zoom(percent_text(*it));
            return;
        }
    }
}

bool DeskLevel::can_zoom_in() const
{
    // The last entry, with the same half-point margin as zoom_in, so this is true exactly when
    // zoom_in would find a step.
    return m_view->transform().m11() * 100 < std::crbegin(ZOOM_PERCENTS)[0] - 0.5;
}

bool DeskLevel::can_zoom_out() const
{
    return m_view->transform().m11() * 100 > ZOOM_PERCENTS[0] + 0.5;
}

QString DeskLevel::zoom_text() const
{
    // With no entry chosen, the figure stands in the placeholder, where _show_zoom put it.
    return zoom_combo->currentIndex() >= 0 ? zoom_combo->currentText() : zoom_combo->placeholderText();
}

QString DeskLevel::zoom_key(qint64 desk_id)
{
    return QStringLiteral("desk_zoom_v1/%1").arg(desk_id);
}

double DeskLevel::_stored_zoom(qint64 desk_id) const
{
    if (!m_settings) {
        return 1.0;
    }
    bool ok = false;
    const double scale = m_settings->value(zoom_key(desk_id)).toDouble(&ok);
    // A missing or unreadable value, or one out of range, gives 100%.
    return ok && scale >= MIN_REMEMBERED_ZOOM && scale <= MAX_REMEMBERED_ZOOM ? scale : 1.0;
}

void DeskLevel::_apply_scale(double scale, bool remember)
{
    // scale() multiplies what is there, so the view is reset first: 1.5 on top of 2 would give 3.
    if (m_view->transform() != QTransform::fromScale(scale, scale)) {
        m_view->resetTransform();
        m_view->scale(scale, scale);
    }
    _show_zoom(scale);
    // Remembered under the current desk; before the first desk is set there is nothing to store it
    // for.
    if (remember && m_settings && m_desk_id) {
        m_settings->setValue(zoom_key(*m_desk_id), scale);
    }
    emit zoom_changed();
}

void DeskLevel::_show_zoom(double scale)
{
    const int percent = qRound(scale * 100);
    // Setting the combo must not call set_zoom, which would replace the exact scale with the
    // rounded percentage.
    const QSignalBlocker blocker(zoom_combo);
    const int index = zoom_combo->findText(percent_text(percent));
    // The text alone is not enough: a scale of 1.254 rounds to "125%" but is not that entry, so it
    // is shown as a placeholder and choosing 125% still zooms.
    if (index >= 0 && qFuzzyCompare(scale, percent / 100.0)) {
        zoom_combo->setCurrentIndex(index);
        return;
    }
    // A scale off the list (the wheel's steps): the figure, with no entry chosen,
    // so that choosing any entry zooms.
    zoom_combo->setPlaceholderText(percent_text(percent));
    zoom_combo->setCurrentIndex(-1);
}

QPointF DeskLevel::visible_center() const
{
    return m_view->mapToScene(m_view->viewport()->rect().center());
}

void DeskLevel::show_top_left()
{
    // Only the size of the visible part counts, not where it is scrolled to. With 800 by 600
    // visible, centring on (400, 300) brings the scene's origin to the top left corner, as far as
    // the scroll range allows.
    const QRectF visible = m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    m_view->centerOn(visible.width() / 2, visible.height() / 2);
}
