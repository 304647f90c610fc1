#pragma once

// A page's picture in the page column, with the found text and the selection
// drawn over it.

#include <QLabel>

class PageColumn;

// Drawn into its rectangle part by part: QLabel would scale the whole picture
// on every paint when its pixel ratio is not the screen's (a giant page held
// to the render budget).
class PagePicture : public QLabel {
public:
    PagePicture(PageColumn* column, int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PageColumn* m_column;
    int m_index;
};
