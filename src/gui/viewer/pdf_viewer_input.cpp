// The viewer's input: window keys, Ctrl+wheel zoom, fits following the
// window, and selecting and copying text with the mouse.

#include "gui/viewer/pdf_viewer.h"

#include "gui/viewer/page_column.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QWheelEvent>

namespace {

// One notch of a mouse wheel.
constexpr int WHEEL_NOTCH = 120;

} // namespace

// Keys of the whole window. The page field keeps ←, →, Home and End while it
// has the focus (a line edit claims its editing keys before shortcuts).
void PdfViewer::_build_shortcuts()
{
    const auto bind = [this](const QKeySequence& keys, auto slot) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    bind(QKeySequence(Qt::Key_PageDown), [this] { next_page(); });
    bind(QKeySequence(Qt::Key_Right), [this] { next_page(); });
    bind(QKeySequence(Qt::Key_PageUp), [this] { previous_page(); });
    bind(QKeySequence(Qt::Key_Left), [this] { previous_page(); });
    bind(QKeySequence(Qt::Key_Home), [this] { first_page(); });
    bind(QKeySequence(Qt::Key_End), [this] { last_page(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { change_zoom(ZOOM_STEP); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { change_zoom(ZOOM_STEP); }); // + unshifted
    bind(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { change_zoom(1.0 / ZOOM_STEP); });
    bind(QKeySequence::Copy, [this] { copy_selection(); });
    bind(QKeySequence::Print, [this] { print(); });
}

QString PdfViewer::selected_text()
{
    return m_selection.text();
}

void PdfViewer::copy_selection()
{
    const QString text = m_selection.text();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

// A drag over the pages selects text from where it starts to where the
// pointer is; a click without a drag clears the selection.
bool PdfViewer::_select_with_mouse(QEvent* event)
{
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const int page = pages->page_near(at);
    if (page < 0 || !_has_pages()) {
        return false;
    }
    const QPointF on_page = pages->page_transform(page).inverted().map(QPointF(at));
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        m_selecting = true;
        m_dragged = false;
        m_press_at = at;
        m_selection.start(page, on_page);
        break;
    case QEvent::MouseMove:
        if (!m_selecting) {
            return false;
        }
        m_dragged = m_dragged || (at - m_press_at).manhattanLength() >= QApplication::startDragDistance();
        if (m_dragged) {
            m_selection.extend(page, on_page);
        }
        break;
    case QEvent::MouseButtonRelease:
        if (!m_selecting || mouse->button() != Qt::LeftButton) {
            return false;
        }
        m_selecting = false;
        if (m_dragged) {
            m_selection.extend(page, on_page);
        } else {
            m_selection.clear();
        }
        break;
    default:
        return false;
    }
    pages->refresh_highlights();
    return true;
}

bool PdfViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pages) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (_select_with_mouse(event)) {
                return true;
            }
            break;
        default:
            break;
        }
    }
    if (watched == scroll_area->viewport()) {
        if (event->type() == QEvent::Resize && m_fit != Fit::None) {
            _apply_fit();
        } else if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // A notch is one zoom step; touchpads send smaller steps that add up.
                m_wheel_zoom += wheel->angleDelta().y();
                for (; m_wheel_zoom >= WHEEL_NOTCH; m_wheel_zoom -= WHEEL_NOTCH) {
                    change_zoom(ZOOM_STEP);
                }
                for (; m_wheel_zoom <= -WHEEL_NOTCH; m_wheel_zoom += WHEEL_NOTCH) {
                    change_zoom(1.0 / ZOOM_STEP);
                }
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
