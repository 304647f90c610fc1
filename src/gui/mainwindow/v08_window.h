#pragma once

#include "gui/mainwindow/main_window.h"

class QAction;

// The window start-up creates: the main window with a "PDF処理" ribbon tab and
// the same two commands at the end of the tools menu.
class MainWindowV08 : public MainWindow {
    Q_OBJECT
public:
    explicit MainWindowV08(QWidget* parent = nullptr);

    QAction* merge_pdf_action = nullptr;
    QAction* split_pdf_action = nullptr;

    // The selected PDFs in selection order (the merge order).
    QList<ItemRow> selected_pdf_rows() const;
    void add_output_to_desk(const QString& path);

public slots:
    void merge_selected_pdfs();
    void split_selected_pdf();
};
