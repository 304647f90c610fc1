// The viewer's find bar.
#include "gui/viewer/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

FindBar::FindBar(QWidget* parent)
    : QWidget(parent)
{
    // As high as its field: the pages below take the rest.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    field = new QLineEdit(this);
    field->setPlaceholderText(QStringLiteral("文書内を検索"));
    field->setClearButtonEnabled(true);
    // The filter sees key presses before the field does, which lets eventFilter() take Enter, F3
    // and Esc away from it.
    field->installEventFilter(this);
    previous_button = new QToolButton(this);
    previous_button->setText(QStringLiteral("前へ"));
    previous_button->setToolTip(QStringLiteral("前を検索 (Shift+Enter, Shift+F3)"));
    next_button = new QToolButton(this);
    next_button->setText(QStringLiteral("次へ"));
    next_button->setToolTip(QStringLiteral("次を検索 (Enter, F3)"));
    count_label = new QLabel(this);
    count_label->setMinimumWidth(90);
    close_button = new QToolButton(this);
    close_button->setText(QStringLiteral("×"));
    close_button->setToolTip(QStringLiteral("検索を閉じる (Esc)"));
    close_button->setAutoRaise(true);
    layout->addWidget(field, 1);
    layout->addWidget(previous_button);
    layout->addWidget(next_button);
    layout->addWidget(count_label);
    layout->addWidget(close_button);

    // textChanged fires for typing, for the clear button and for set_query(), so each of them is
    // reported through query_changed. Setting the text that is already there sends nothing.
    connect(field, &QLineEdit::textChanged, this, &FindBar::query_changed);
    connect(next_button, &QToolButton::clicked, this, &FindBar::next_requested);
    connect(previous_button, &QToolButton::clicked, this, &FindBar::previous_requested);
    connect(close_button, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
    // With the field still empty this clears the label and disables both step buttons.
    show_count(-1, 0, true);
}

QString FindBar::query() const { return field->text(); }

void FindBar::set_query(const QString& query) { field->setText(query); }

void FindBar::open()
{
    show();
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

void FindBar::show_count(int current, int total, bool complete)
{
    // An empty field wins over the numbers. Otherwise current 2 of 17 reads "3 / 17 件", and
    // current -1 with 5 hits in an unfinished search reads "- / 5+ 件".
    if (field->text().isEmpty()) {
        count_label->clear();
    } else if (total == 0) {
        count_label->setText(complete ? QStringLiteral("見つかりません") : QStringLiteral("検索中…"));
    } else {
        count_label->setText(QStringLiteral("%1 / %2%3 件")
                                 .arg(current >= 0 ? QString::number(current + 1) : QStringLiteral("-"))
                                 .arg(total)
                                 .arg(complete ? QString() : QStringLiteral("+")));
    }
    // Hits found so far are enough to step through, even while the search is still running.
    previous_button->setEnabled(total > 0);
    next_button->setEnabled(total > 0);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F3) {
            // Shift turns any of the three keys into a request for the previous hit. Requests go
            // out whether or not the buttons are enabled, so a receiver has to cope with there
            // being no hits. Returning true keeps the key from the field.
            emit(shift ? previous_requested() : next_requested());
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Same order as the × button: the bar is hidden by the time closed() is emitted.
            hide();
            emit closed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
