/*
 * Builds a ribbon: a bar holds tabs, a tab holds a row of groups, and a group holds tool buttons
 * and other widgets above its title. Callers work from the outside in, with `add_tab`, then
 * `add_group`, then the group's own add methods, each returning the object to go on with where
 * there is one. Icons are not loaded from files but drawn from a glyph looked up by name. One
 * style sheet, set on the bar, reaches everything inside it, partly through object names.
 */
#include "gui/widgets/ribbon_ui.h"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The # selectors match object names set in the constructors below; renaming one there silently
// loses its styling.
const char* const RIBBON_STYLE_SHEET =
    "#RibbonBar { background: #f3f6f9; border-bottom: 1px solid #aeb8c2; }\n"
    "QTabWidget::pane { border: 0; background: #f7f9fb; }\n"
    "QTabBar::tab { padding: 6px 18px; background: #e8edf2; border: 1px solid #c4ccd4;"
    " border-bottom: 0; margin-right: 1px; }\n"
    "QTabBar::tab:selected { background: #ffffff; color: #164d80; }\n"
    "#RibbonGroup { background: #ffffff; border: 1px solid #d2d8de; border-radius: 4px; }\n"
    "#RibbonGroupTitle { color: #5e6872; font-size: 10px; border-top: 1px solid #e5e8eb; }\n"
    "QToolButton { border: 1px solid transparent; border-radius: 4px; padding: 2px; }\n"
    "QToolButton:hover { background: #e7f1fb; border-color: #9fc5e8; }\n"
    "QToolButton:checked { background: #d7eafb; border-color: #5b9bd5; }\n";

// The frame drawn in `make_icon` uses fixed coordinates for this size: from 2 to 36, with a pen 2
// wide reaching 1 to 37. Change them together.
constexpr int ICON_PIXELS = 38;

} // namespace

QString icon_glyph(const QString& name)
{
    // The first entry with the name wins; an unlisted name falls through to its own first
    // characters.
    for (const IconGlyph& entry : ICON_GLYPHS) {
        if (name == QLatin1String(entry.name)) {
            return QString::fromUtf8(entry.glyph);
        }
    }
    // First two characters (code points, so a surrogate pair is never split).
    const QList<uint> code_points = name.toUcs4();
    // The count is capped at what exists, so a one-character name gives one character and an empty
    // name an empty glyph.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()),
                             std::min<qsizetype>(code_points.size(), 2));
}

int icon_point_size(const QString& glyph)
{
    // Counts code points, not QChars: a symbol stored as a surrogate pair still gets 16, while a
    // two-letter fallback gets 11 to fit the frame.
    return glyph.toUcs4().size() <= 1 ? 16 : 11;
}

QIcon make_icon(const QString& name, const QString& color)
{
    QPixmap pixmap(ICON_PIXELS, ICON_PIXELS);
    // A new pixmap's contents are undefined, and the corners outside the rounded frame must stay
    // clear.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(color), 2));
        painter.setBrush(QColor(QStringLiteral("#f6f9fc")));
        painter.drawRoundedRect(QRectF(2, 2, 34, 34), 7, 7);

        const QString glyph = icon_glyph(name);
        QFont font(QStringLiteral("Segoe UI Symbol"));
        font.setBold(true);
        font.setPointSize(icon_point_size(glyph));
        painter.setFont(font);
        // Text is drawn with the pen, so this replaces the wide one used for the frame.
        painter.setPen(QColor(color));
        painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    }
    return QIcon(pixmap);
}

RibbonGroup::RibbonGroup(const QString& title, QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("RibbonGroup"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 4, 5, 2);
    layout->setSpacing(2);

    content = new QWidget(this);
    content_layout = new QHBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(3);
    // The stretch gives spare height to the content and keeps the title at the bottom.
    layout->addWidget(content, 1);

    auto* title_label = new QLabel(title, this);
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setObjectName(QStringLiteral("RibbonGroupTitle"));
    layout->addWidget(title_label);
}

QAction* make_action(QObject* parent, const QString& text, const QString& icon_name, bool checkable,
                     const QKeySequence& shortcut, const QString& tooltip)
{
    auto* action = new QAction(make_icon(icon_name), text, parent);
    action->setCheckable(checkable);
    // An empty shortcut or tooltip leaves the action's own default; Qt then derives the tooltip
    // from the text.
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
    }
    if (!tooltip.isEmpty()) {
        action->setToolTip(tooltip);
    }
    return action;
}

void RibbonGroup::_add_tool_button(QAction* action)
{
    auto* button = new QToolButton(content);
    // The button takes text, icon, tooltip, and enabled and checked state from the action and
    // follows later changes to it.
    button->setDefaultAction(action);
    // Taken once: changing the action's text later does not change the object name.
    button->setObjectName(action->text());
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setMinimumSize(68, 60);
    button->setAutoRaise(true);
    content_layout->addWidget(button);
}

QAction* RibbonGroup::add_existing_action(QAction* action, const QString& text, const QString& icon_name)
{
    // Empty arguments keep what the action has. A new text or icon is set on the action itself, so
    // it shows in every other place that uses the action.
    if (!text.isEmpty()) {
        action->setText(text);
    }
    if (!icon_name.isEmpty()) {
        action->setIcon(make_icon(icon_name));
    }
    _add_tool_button(action);
    return action;
}

QWidget* RibbonGroup::add_widget(QWidget* widget, const QString& label)
{
    // Without a label the widget goes straight into the row; with one, a container stacks the
    // caption above it.
    if (label.isEmpty()) {
        content_layout->addWidget(widget);
        return widget;
    }
    auto* container = new QWidget(content);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(1);
    auto* caption = new QLabel(label, container);
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    layout->addWidget(widget);
    content_layout->addWidget(container);
    // Returns the widget passed in, not the container, so hiding it leaves the caption visible.
    return widget;
}

void RibbonGroup::add_separator()
{
    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    content_layout->addWidget(line);
}

RibbonTab::RibbonTab(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(4);
    // This trailing stretch pushes the groups to the left; `add_group` relies on it being the last
    // item.
    layout->addStretch(1);
}

RibbonGroup* RibbonTab::add_group(const QString& title)
{
    auto* group = new RibbonGroup(title, this);
    // The cast is valid because the constructor installs a QHBoxLayout; a different layout there
    // would break it.
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Inserts before the stretch: with two groups the count is 3, so the new one goes in at 2,
    // after both.
    row->insertWidget(row->count() - 1, group);
    return group;
}

RibbonBar::RibbonBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RibbonBar"));
    setAttribute(Qt::WA_StyledBackground); // lets the "#RibbonBar" rule paint a plain QWidget
    // Takes the full width but keeps to the height its contents ask for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    tabs->setTabPosition(QTabWidget::North);
    tabs->setMinimumHeight(108);
    layout->addWidget(tabs);

    setStyleSheet(QString::fromLatin1(RIBBON_STYLE_SHEET));
}

RibbonTab* RibbonBar::add_tab(const QString& title)
{
    auto* tab = new RibbonTab(tabs);
    // The tab widget takes over the page; indexes for `set_current_tab` follow the order of these
    // calls, from 0.
    tabs->addTab(tab, title);
    return tab;
}

void RibbonBar::set_current_tab(int index)
{
    tabs->setCurrentIndex(index);
}
