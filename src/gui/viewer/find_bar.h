#pragma once

// The viewer's find bar.

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// The viewer's find bar: the text to find, 前へ / 次へ, and which hit is shown
// of how many ("3 / 17 件"). Enter finds the next hit, Shift+Enter the
// previous one, Esc closes the bar.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    QString query() const;
    // Fills the field (and finds) without the user typing.
    void set_query(const QString& query);
    // Shows the field focused with its text selected.
    void open();
    // `current` is 0-based, -1 for none; `complete` false while pages are
    // still being searched (the count shown grows).
    void show_count(int current, int total, bool complete);

    QLineEdit* field = nullptr;
    QToolButton* previous_button = nullptr;
    QToolButton* next_button = nullptr;
    QLabel* count_label = nullptr;
    QToolButton* close_button = nullptr;

signals:
    void query_changed(const QString& query);
    void next_requested();
    void previous_requested();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
