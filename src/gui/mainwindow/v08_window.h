#pragma once

#include "gui/mainwindow/main_window.h"

// The window start-up creates: the main window with a "PDF処理" ribbon tab and
// the same two commands ("merge_pdf_action", "split_pdf_action") at the end of
// the tools menu.
class MainWindowV08 : public MainWindow {
    Q_OBJECT
public:
    explicit MainWindowV08(QWidget* parent = nullptr);
};
