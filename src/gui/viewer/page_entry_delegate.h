#pragma once

// Each entry of the page grid as a card: the page picture framed on top, its
// label centred below (the default list delegate would put the label beside
// the picture, over the neighbouring entry).

#include <QStyledItemDelegate>

class PageEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
