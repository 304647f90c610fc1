#include "gui/mainwindow/v08_window.h"

#include "gui/mainwindow/pdf_commands.h"
#include "gui/widgets/ribbon_ui.h"

#include <QMenu>

MainWindowV08::MainWindowV08(QWidget* parent)
    : MainWindow(parent)
{
    RibbonTab* tab = ribbon->add_tab(QStringLiteral("PDF処理"));
    RibbonGroup* group = tab->add_group(QStringLiteral("複数PDF"));
    merge_pdf_action = group->add_action(QStringLiteral("PDF結合"), QStringLiteral("merge"), this,
                                         &MainWindowV08::merge_selected_pdfs);
    split_pdf_action = group->add_action(QStringLiteral("PDF分割"), QStringLiteral("split"), this,
                                         &MainWindowV08::split_selected_pdf);
    tools_menu->addSeparator();
    tools_menu->addAction(merge_pdf_action);
    tools_menu->addAction(split_pdf_action);
}

QList<ItemRow> MainWindowV08::selected_pdf_rows() const
{
    return pdf_commands().selected_pdf_rows();
}

void MainWindowV08::add_output_to_desk(const QString& path)
{
    _guarded([&] { pdf_commands().add_output_to_desk(path); });
}

void MainWindowV08::merge_selected_pdfs()
{
    _guarded([&] { pdf_commands().merge_selected_pdfs(); });
}

void MainWindowV08::split_selected_pdf()
{
    _guarded([&] { pdf_commands().split_selected_pdf(); });
}
