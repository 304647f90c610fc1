#pragma once

#include "gui/mainwindow/main_window.h"

class RibbonTab;

// The window start-up creates: the main window with a "PDF処理" ribbon tab and
// the same commands ("merge_pdf_action", "split_pdf_action", and the text
// recognition's "recognise_action", "searchable_pdf_action" and
// "auto_recognise_action") at the end of the tools menu.
class MainWindowV08 : public MainWindow {
    Q_OBJECT
public:
    explicit MainWindowV08(QWidget* parent = nullptr);

private:
    void _add_recognition_commands(RibbonTab& tab);
};
