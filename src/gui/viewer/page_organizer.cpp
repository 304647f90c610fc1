#include "gui/viewer/page_organizer.h"

#include "core/pdf_tools.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/error_boundary.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/ribbon_ui.h"
#include "gui/widgets/window_utils.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

const QString PDF_FILTER = QStringLiteral("PDF (*.pdf)");
// Entries this many screens above and below the view keep a decoded icon, so
// scrolling a little shows pictures at once.
constexpr int WINDOW_MARGIN_SCREENS = 1;

int source_of(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).toInt();
}

QString turn_mark(int turn)
{
    switch (turn) {
    case 90:
        return QStringLiteral("\n↷ 90°");
    case 180:
        return QStringLiteral("\n↻ 180°");
    case 270:
        return QStringLiteral("\n↶ 90°");
    default:
        return {};
    }
}

QImage turned(const QImage& picture, int turn)
{
    if (turn == 0) {
        return picture;
    }
    return picture.transformed(QTransform().rotate(turn), Qt::SmoothTransformation);
}

// Each entry as a card: the page picture framed on top, its label centred
// below (the default list delegate would put the label beside the picture,
// over the neighbouring entry).
class PageEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The whole icon area, not the picture's own size: a turned (wide)
        // page keeps its label on the line of its neighbours' labels.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option->widget)) {
            option->decorationSize = view->iconSize();
        }
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->decorationAlignment = Qt::AlignHCenter | Qt::AlignBottom;
        option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
        option->textElideMode = Qt::ElideNone;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect decoration = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
        const QSize picture = opt.icon.actualSize(opt.decorationSize);
        if (picture.isEmpty()) {
            return;
        }
        QRect frame(QPoint(0, 0), picture);
        frame.moveCenter(decoration.center());
        frame.moveBottom(decoration.bottom());
        painter->save();
        painter->setPen(QColor(0x9a, 0xa4, 0xae));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(frame.adjusted(-1, -1, 0, 0));
        painter->restore();
    }
};

} // namespace

// ------------------------------------------------------------ ReorderablePageList

ReorderablePageList::ReorderablePageList(QWidget* parent)
    : QListWidget(parent)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setIconSize(QSize(150, 205));
    setGridSize(QSize(190, 255));
    setSpacing(6);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setItemDelegate(new PageEntryDelegate(this));
}

void ReorderablePageList::dropEvent(QDropEvent* event)
{
    QListWidget::dropEvent(event);
    emit pages_dropped();
}

// ------------------------------------------------------------ PageOrganizerDialog

PageOrganizerDialog::PageOrganizerDialog(const QString& pdf_path, QWidget* parent)
    : QDialog(parent)
    , m_pdf_path(pdf_path)
{
    configure_resizable_dialog(this, QSize(760, 520));
    setWindowTitle(_base_title());
    resize(1100, 780);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ribbon = new RibbonBar(this);
    layout->addWidget(ribbon);
    _build_ribbon();
    page_list = new ReorderablePageList(this);
    page_list->setObjectName(QStringLiteral("page_list"));
    layout->addWidget(page_list);

    connect(page_list, &ReorderablePageList::pages_dropped, this, [this] {
        refresh_page_labels();
        mark_modified();
    });
    m_render_timer.setSingleShot(true);
    m_render_timer.setInterval(0);
    connect(&m_render_timer, &QTimer::timeout, this, &PageOrganizerDialog::_render_slice);
    m_sync_timer.setSingleShot(true);
    m_sync_timer.setInterval(0);
    connect(&m_sync_timer, &QTimer::timeout, this, &PageOrganizerDialog::_sync_icons);
    // Pictures follow the view: scrolling, resizing and reordering.
    connect(page_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _schedule_sync(); });
    connect(page_list->model(), &QAbstractItemModel::rowsMoved, this, [this] { _schedule_sync(); });
    connect(page_list->model(), &QAbstractItemModel::rowsRemoved, this, [this] { _schedule_sync(); });
    connect(page_list->model(), &QAbstractItemModel::rowsInserted, this, [this] { _schedule_sync(); });
    connect(page_list->model(), &QAbstractItemModel::layoutChanged, this, [this] { _schedule_sync(); });

    load_pages();
}

PageOrganizerDialog::~PageOrganizerDialog() = default;

void PageOrganizerDialog::_build_ribbon()
{
    RibbonTab* pages = ribbon->add_tab(QStringLiteral("ページ"));
    RibbonGroup* order = pages->add_group(QStringLiteral("並べ替え"));
    order->add_action(QStringLiteral("前へ"), QStringLiteral("move_left"), this, [this] { move_selected_left(); });
    order->add_action(QStringLiteral("後へ"), QStringLiteral("move_right"), this, [this] { move_selected_right(); });
    RibbonGroup* turn = pages->add_group(QStringLiteral("回転"));
    turn->add_action(QStringLiteral("左90°"), QStringLiteral("rotate_left"), this, [this] { rotate_selected(-90); });
    turn->add_action(QStringLiteral("右90°"), QStringLiteral("rotate_right"), this, [this] { rotate_selected(90); });
    RibbonGroup* edit = pages->add_group(QStringLiteral("編集"));
    edit->add_action(QStringLiteral("ページ削除"), QStringLiteral("delete"), this, [this] { delete_selected(); });

    RibbonTab* output = ribbon->add_tab(QStringLiteral("挿入・出力"));
    RibbonGroup* files = output->add_group(QStringLiteral("ページ出力"));
    files->add_action(QStringLiteral("ページ抽出"), QStringLiteral("extract"), this, [this] { extract_selected(); });
    files->add_action(QStringLiteral("PDF挿入"), QStringLiteral("insert"), this, [this] { insert_pdf(); });
    save_overwrite_action = files->add_action(
        QStringLiteral("上書き保存"), QStringLiteral("save"), this, [this] { save_overwrite(); }, false,
        QKeySequence(QKeySequence::Save), QStringLiteral("現在のページ順・回転・削除結果を元PDFへ上書き"));
    addAction(save_overwrite_action); // the shortcut works wherever the focus is
    files->add_action(QStringLiteral("別名保存"), QStringLiteral("save"), this, [this] { save_as(); });
    files->add_action(QStringLiteral("閉じる"), QStringLiteral("close"), this, [this] { reject(); });
}

QString PageOrganizerDialog::_base_title() const
{
    return QStringLiteral("ページ編集 - ") + QFileInfo(m_pdf_path).fileName();
}

QString PageOrganizerDialog::_stem() const
{
    return QFileInfo(m_pdf_path).completeBaseName();
}

// A new file written over the organized PDF would change it behind the dialog
// and the desk, and the entries would no longer match its pages: refused.
std::optional<QString> PageOrganizerDialog::_ask_new_file(const QString& title, const QString& name_suffix,
                                                          const QString& error_title)
{
    const std::optional<QString> target = dialog::save_file_name(this, title, _stem() + name_suffix, PDF_FILTER);
    if (!target || target->isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo chosen(*target);
    const QFileInfo organized(m_pdf_path);
    const bool same = chosen.exists() && organized.exists()
        ? chosen.canonicalFilePath() == organized.canonicalFilePath()
        : chosen.absoluteFilePath() == organized.absoluteFilePath();
    if (same) {
        message_box::critical(this, error_title,
                              QStringLiteral("編集中のPDFには書き出せません。別のファイル名を指定するか、「上書き保存」を使ってください。"));
        return std::nullopt;
    }
    return target;
}

int PageOrganizerDialog::_turn(int source) const
{
    const auto it = m_rotations.find(source);
    return it == m_rotations.end() ? 0 : it->second;
}

// ------------------------------------------------------------ loading and labels

void PageOrganizerDialog::load_pages()
{
    _stop_rendering();
    page_list->clear();
    m_base_pixmaps.clear();
    m_items_by_source.clear();
    m_page_sizes.clear();
    m_shown.clear();
    m_pending = 0;
    m_scan_row = 0;
    m_loaded = false;

    const bool opened = run_guarded(this, QStringLiteral("PDFを開けません"), [this] {
        m_render_doc = PdfDocument::open(m_pdf_path);
        m_page_sizes = m_render_doc.page_sizes();
    });
    if (!opened) {
        m_render_doc.close();
        return;
    }
    const int count = int(m_page_sizes.size());
    m_base_pixmaps.resize(size_t(count));
    m_items_by_source.resize(size_t(count), nullptr);
    page_list->setUpdatesEnabled(false);
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(_placeholder(_thumbnail_size(i)), QString());
        item->setData(Qt::UserRole, i);
        item->setToolTip(QStringLiteral("元の%1ページ\nドラッグして順番を変更できます。").arg(i + 1));
        page_list->addItem(item);
        m_items_by_source[size_t(i)] = item;
    }
    page_list->setUpdatesEnabled(true);
    m_pending = count;
    m_loaded = true;
    refresh_page_labels();
    _resume_rendering();
}

void PageOrganizerDialog::refresh_page_labels()
{
    for (int row = 0; row < page_list->count(); ++row) {
        QListWidgetItem* item = page_list->item(row);
        const int source = source_of(item);
        item->setText(QStringLiteral("%1番目\n元%2ページ%3").arg(row + 1).arg(source + 1).arg(turn_mark(_turn(source))));
    }
}

std::vector<int> PageOrganizerDialog::current_order() const
{
    std::vector<int> order;
    order.reserve(size_t(page_list->count()));
    for (int row = 0; row < page_list->count(); ++row) {
        order.push_back(source_of(page_list->item(row)));
    }
    return order;
}

void PageOrganizerDialog::mark_modified()
{
    m_modified = true;
    if (!windowTitle().endsWith(QStringLiteral(" *"))) {
        setWindowTitle(windowTitle() + QStringLiteral(" *"));
    }
}

void PageOrganizerDialog::clear_modified()
{
    m_modified = false;
    setWindowTitle(_base_title());
}

// ------------------------------------------------------------ editing

void PageOrganizerDialog::rotate_selected(int delta)
{
    const QList<QListWidgetItem*> selected = page_list->selectedItems();
    if (selected.isEmpty()) {
        message_box::information(this, QStringLiteral("ページ回転"), QStringLiteral("回転するページを選択してください。"));
        return;
    }
    for (QListWidgetItem* item : selected) {
        const int source = source_of(item);
        m_rotations[source] = ((_turn(source) + delta) % 360 + 360) % 360;
        m_shown.erase(source); // the icon is made again, turned
        _apply_icon(item);
    }
    refresh_page_labels();
    mark_modified();
}

void PageOrganizerDialog::restore_selection(const std::vector<int>& source_indexes)
{
    const std::set<int> wanted(source_indexes.begin(), source_indexes.end());
    QItemSelection selection;
    for (int row = 0; row < page_list->count(); ++row) {
        if (wanted.count(source_of(page_list->item(row)))) {
            const QModelIndex index = page_list->model()->index(row, 0);
            selection.select(index, index);
        }
    }
    page_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void PageOrganizerDialog::move_selected_left()
{
    _move_selected(-1);
}

void PageOrganizerDialog::move_selected_right()
{
    _move_selected(+1);
}

// Each selected entry one place towards the front (-1) or the back (+1), the
// one nearest that edge first; nothing moves when one of them is at the edge.
void PageOrganizerDialog::_move_selected(int step)
{
    std::vector<int> rows;
    for (QListWidgetItem* item : page_list->selectedItems()) {
        rows.push_back(page_list->row(item));
    }
    if (step < 0) {
        std::sort(rows.begin(), rows.end());
    } else {
        std::sort(rows.rbegin(), rows.rend());
    }
    const int edge = step < 0 ? 0 : page_list->count() - 1;
    if (rows.empty() || rows.front() == edge) {
        return;
    }
    std::vector<int> sources;
    for (int row : rows) {
        sources.push_back(source_of(page_list->item(row)));
    }
    for (int row : rows) {
        QListWidgetItem* item = page_list->takeItem(row);
        page_list->insertItem(row + step, item);
    }
    restore_selection(sources);
    refresh_page_labels();
    mark_modified();
}

void PageOrganizerDialog::delete_selected()
{
    const QList<QListWidgetItem*> selected = page_list->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    if (page_list->count() - selected.size() < 1) {
        message_box::warning(this, QStringLiteral("削除できません"), QStringLiteral("最低1ページは残してください。"));
        return;
    }
    if (message_box::question(this, QStringLiteral("ページ削除"), QStringLiteral("選択したページを編集結果から除外しますか？"))
        != QMessageBox::Yes) {
        return;
    }
    std::vector<int> rows;
    for (QListWidgetItem* item : selected) {
        rows.push_back(page_list->row(item));
    }
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        QListWidgetItem* item = page_list->takeItem(row);
        _forget_item(item);
        delete item;
    }
    refresh_page_labels();
    mark_modified();
}

void PageOrganizerDialog::_forget_item(QListWidgetItem* item)
{
    const int source = source_of(item);
    m_shown.erase(source);
    if (source >= 0 && size_t(source) < m_items_by_source.size()) {
        m_items_by_source[size_t(source)] = nullptr;
        // A removed page no longer needs a picture.
        if (!m_base_pixmaps[size_t(source)].ready() && m_pending > 0) {
            --m_pending;
            m_base_pixmaps[size_t(source)].skipped = true;
        }
    }
}

// ------------------------------------------------------------ writing files

void PageOrganizerDialog::extract_selected()
{
    std::vector<int> sources;
    for (QListWidgetItem* item : page_list->selectedItems()) {
        sources.push_back(source_of(item));
    }
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        message_box::information(this, QStringLiteral("ページ抽出"), QStringLiteral("抽出するページを選択してください。"));
        return;
    }
    const std::optional<QString> target
        = _ask_new_file(QStringLiteral("抽出PDFを保存"), QStringLiteral("_extract.pdf"), QStringLiteral("抽出エラー"));
    if (!target) {
        return;
    }
    try {
        pdf_tools::extract_pages(m_pdf_path, sources, *target);
        message_box::information(this, QStringLiteral("完了"), QStringLiteral("選択ページを抽出しました。"));
    } catch (const std::exception& error) {
        show_failure(this, QStringLiteral("抽出エラー"), failure_text(error));
    }
}

void PageOrganizerDialog::insert_pdf()
{
    if (!m_loaded) {
        return;
    }
    const std::optional<QString> inserted
        = dialog::open_file_name(this, QStringLiteral("挿入するPDFを選択"), QString(), PDF_FILTER);
    if (!inserted || inserted->isEmpty()) {
        return;
    }
    const int current = page_list->currentRow();
    const int after = current >= 0 ? current : page_list->count() - 1;
    const std::optional<QString> target
        = _ask_new_file(QStringLiteral("挿入後のPDFを保存"), QStringLiteral("_inserted.pdf"), QStringLiteral("挿入エラー"));
    if (!target) {
        return;
    }
    const QFileInfo info(*target);
    const QString suffix = info.suffix();
    const QString temp = suffix.isEmpty()
        ? *target + QStringLiteral(".quillfern_temp.pdf")
        : target->left(target->size() - suffix.size() - 1) + QStringLiteral(".quillfern_temp.pdf");
    struct RemoveTemp {
        QString path;
        ~RemoveTemp() { QFile::remove(path); }
    } remove_temp{temp};
    try {
        pdf_tools::save_reordered(m_pdf_path, current_order(), m_rotations, temp);
        pdf_tools::insert_pdf_pages(temp, *inserted, after, *target);
        message_box::information(this, QStringLiteral("完了"), QStringLiteral("PDFを挿入しました。"));
    } catch (const std::exception& error) {
        show_failure(this, QStringLiteral("挿入エラー"), failure_text(error));
    }
}

void PageOrganizerDialog::save_overwrite()
{
    if (!m_loaded) {
        return;
    }
    if (message_box::question(this, QStringLiteral("元PDFへ上書き保存"),
                              QStringLiteral("ページの並べ替え、回転、削除結果を元のPDFへ上書き保存します。\n\n実行しますか？"))
        != QMessageBox::Yes) {
        return;
    }
    // The file is not held open while it is replaced.
    _stop_rendering();
    try {
        pdf_tools::save_reordered_in_place(m_pdf_path, current_order(), m_rotations);
    } catch (const std::exception& error) {
        show_failure(this, QStringLiteral("上書き保存エラー"), failure_text(error));
        _resume_rendering();
        return;
    }
    m_rotations.clear();
    load_pages();
    clear_modified();
    emit saved(m_pdf_path);
    message_box::information(this, QStringLiteral("保存完了"),
                             QStringLiteral("元PDFへ上書き保存しました。\nPDFビューアーとデスクのサムネイルも更新されます。"));
}

void PageOrganizerDialog::save_as()
{
    if (!m_loaded) {
        return;
    }
    const std::optional<QString> target
        = _ask_new_file(QStringLiteral("編集結果を保存"), QStringLiteral("_edited.pdf"), QStringLiteral("保存エラー"));
    if (!target) {
        return;
    }
    try {
        pdf_tools::save_reordered(m_pdf_path, current_order(), m_rotations, *target);
        message_box::information(this, QStringLiteral("完了"), QStringLiteral("ページ編集結果を保存しました。"));
    } catch (const std::exception& error) {
        show_failure(this, QStringLiteral("保存エラー"), failure_text(error));
    }
}

void PageOrganizerDialog::done(int result)
{
    _stop_rendering();
    QDialog::done(result);
}

void PageOrganizerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    _schedule_sync();
}

// ------------------------------------------------------------ thumbnails

QSize PageOrganizerDialog::_thumbnail_size(int source) const
{
    const QSizeF page = m_page_sizes[size_t(source)];
    const double scale = budget_scale(page, THUMBNAIL_SCALE, THUMBNAIL_PIXEL_BUDGET);
    return QSize(std::max(1, int(std::ceil(page.width() * scale))), std::max(1, int(std::ceil(page.height() * scale))));
}

QIcon PageOrganizerDialog::_placeholder(QSize size)
{
    const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
    const auto found = m_placeholders.constFind(key);
    if (found != m_placeholders.constEnd()) {
        return *found;
    }
    QPixmap pixmap(size);
    pixmap.fill(QColor(0xf2, 0xf4, 0xf6));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0xc4, 0xcc, 0xd4));
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    painter.end();
    const QIcon icon(pixmap);
    m_placeholders.insert(key, icon);
    return icon;
}

QIcon PageOrganizerDialog::_icon_for(int source, const QImage& picture)
{
    return QIcon(QPixmap::fromImage(turned(picture, _turn(source))));
}

QImage PageOrganizerDialog::base_pixmap(int source_index) const
{
    if (source_index < 0 || size_t(source_index) >= m_base_pixmaps.size()) {
        return {};
    }
    const CompactPicture& picture = m_base_pixmaps[size_t(source_index)];
    if (!picture.jpeg.isEmpty()) {
        QImage image;
        image.loadFromData(picture.jpeg, "JPG");
        return image.convertToFormat(QImage::Format_RGB888);
    }
    return picture.raw;
}

// The decoded picture when the entry is near the view and its picture is made,
// else the placeholder of its (turned) proportions.
void PageOrganizerDialog::_apply_icon(QListWidgetItem* item)
{
    const int source = source_of(item);
    const bool ready = m_base_pixmaps[size_t(source)].has_picture();
    if (ready && _in_window(page_list->row(item), _window_rows())) {
        item->setIcon(_icon_for(source, base_pixmap(source)));
        m_shown.insert(source);
        return;
    }
    QSize size = _thumbnail_size(source);
    if (_turn(source) % 180 != 0) {
        size.transpose();
    }
    item->setIcon(_placeholder(size));
    m_shown.erase(source);
}

// The rows in view, widened by a margin; {0, -1} while nothing is laid out.
std::pair<int, int> PageOrganizerDialog::_window_rows() const
{
    const int count = page_list->count();
    if (count == 0 || !page_list->isVisible()) {
        return {0, -1};
    }
    const int height = page_list->viewport()->height();
    const int margin = height * WINDOW_MARGIN_SCREENS;
    const auto rect_of = [this](int row) { return page_list->visualRect(page_list->model()->index(row, 0)); };
    if (!rect_of(0).isValid()) {
        return {0, -1};
    }
    // Rows run top to bottom in order: find the first row reaching below the
    // top edge and the last one starting above the bottom edge.
    int low = 0;
    int high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (rect_of(mid).bottom() < -margin) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    const int first = low;
    low = first;
    high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (rect_of(mid).top() <= height + margin) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return {first, low - 1};
}

bool PageOrganizerDialog::_in_window(int row, const std::pair<int, int>& window) const
{
    return row >= window.first && row <= window.second;
}

bool PageOrganizerDialog::visible_thumbnails_ready() const
{
    const int count = page_list->count();
    const int height = page_list->viewport()->height();
    for (int row = 0; row < count; ++row) {
        const QRect rect = page_list->visualRect(page_list->model()->index(row, 0));
        if (rect.top() > height) {
            break;
        }
        if (rect.bottom() < 0) {
            continue;
        }
        const int source = source_of(page_list->item(row));
        const CompactPicture& picture = m_base_pixmaps[size_t(source)];
        if (!picture.ready() || (picture.has_picture() && !m_shown.count(source))) {
            return false;
        }
    }
    return true;
}

void PageOrganizerDialog::_schedule_sync()
{
    if (!m_sync_timer.isActive()) {
        m_sync_timer.start();
    }
}

void PageOrganizerDialog::_sync_icons()
{
    const std::pair<int, int> window = _window_rows();
    // Entries that left the window give their decoded icons back.
    std::vector<int> leaving;
    for (int source : m_shown) {
        QListWidgetItem* item = m_items_by_source[size_t(source)];
        if (!item || !_in_window(page_list->row(item), window)) {
            leaving.push_back(source);
        }
    }
    for (int source : leaving) {
        m_shown.erase(source);
        if (QListWidgetItem* item = m_items_by_source[size_t(source)]) {
            _apply_icon(item);
        }
    }
    for (int row = window.first; row <= window.second; ++row) {
        QListWidgetItem* item = page_list->item(row);
        const int source = source_of(item);
        if (!m_shown.count(source) && m_base_pixmaps[size_t(source)].has_picture()) {
            _apply_icon(item);
        }
    }
    if (m_pending > 0 && !m_render_timer.isActive() && m_render_doc.is_open()) {
        m_render_timer.start();
    }
}

// Renders pages for one short slice: those in view first, then the rest in
// list order.
void PageOrganizerDialog::_render_slice()
{
    if (!m_render_doc.is_open()) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const std::pair<int, int> window = _window_rows();
    const auto next_pending = [&]() -> int {
        for (int row = window.first; row <= window.second; ++row) {
            const int source = source_of(page_list->item(row));
            if (!m_base_pixmaps[size_t(source)].ready()) {
                return source;
            }
        }
        const int count = page_list->count();
        for (int scanned = 0; scanned < count; ++scanned, m_scan_row = (m_scan_row + 1) % count) {
            m_scan_row %= count;
            const int source = source_of(page_list->item(m_scan_row));
            if (!m_base_pixmaps[size_t(source)].ready()) {
                return source;
            }
        }
        return -1;
    };
    while (m_pending > 0 && clock.elapsed() < SLICE_MS) {
        const int source = next_pending();
        if (source < 0) {
            m_pending = 0;
            break;
        }
        _render_one(source, window);
        ++m_rendered_since_trim;
    }
    // The engine would keep every page's decoded images up to its cache
    // limit; pictures already made need none of them. Trimmed after a number
    // of pages rather than after every slice, which also dropped the fonts
    // that every next page loads again.
    if (m_rendered_since_trim >= TRIM_EVERY_PAGES) {
        shrink_render_cache(50);
        m_rendered_since_trim = 0;
    }
    if (m_pending > 0) {
        m_render_timer.start();
    } else {
        m_render_doc.close(); // every picture made: the file is free again
    }
}

bool PageOrganizerDialog::_render_one(int source, const std::pair<int, int>& window)
{
    QImage picture;
    try {
        picture = m_render_doc.render_page(source, THUMBNAIL_SCALE, true, THUMBNAIL_PIXEL_BUDGET);
    } catch (const std::exception&) {
        // A page that cannot be drawn keeps its placeholder.
        picture = QImage();
    }
    CompactPicture& stored = m_base_pixmaps[size_t(source)];
    if (picture.isNull()) {
        stored.skipped = true;
        --m_pending;
        return false;
    }
    QBuffer buffer(&stored.jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG", 90)) {
        stored.jpeg.clear();
        stored.raw = picture;
    }
    --m_pending;
    QListWidgetItem* item = m_items_by_source[size_t(source)];
    if (item && _in_window(page_list->row(item), window)) {
        item->setIcon(_icon_for(source, picture));
        m_shown.insert(source);
    }
    return true;
}

void PageOrganizerDialog::_stop_rendering()
{
    m_render_timer.stop();
    m_render_doc.close();
}

void PageOrganizerDialog::_resume_rendering()
{
    if (m_pending <= 0) {
        return;
    }
    if (!m_render_doc.is_open()) {
        try {
            m_render_doc = PdfDocument::open(m_pdf_path);
        } catch (const std::exception&) {
            return; // the pages keep their placeholders
        }
    }
    m_render_timer.start();
}
