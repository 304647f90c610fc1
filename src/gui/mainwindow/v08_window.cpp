#include "gui/mainwindow/v08_window.h"

#include "gui/mainwindow/pdf_commands.h"
#include "gui/widgets/ribbon_ui.h"

#include <QAction>
#include <QMenu>

MainWindowV08::MainWindowV08(QWidget* parent)
    : MainWindow(parent)
{
    RibbonTab* tab = _ribbon().add_tab(QStringLiteral("PDF処理"));
    RibbonGroup* group = tab->add_group(QStringLiteral("複数PDF"));
    PdfCommands& pdfs = concerns().pdfs;
    QAction* merge = group->add_action(QStringLiteral("PDF結合"), QStringLiteral("merge"), this,
                                       _guarded_slot([&pdfs] { pdfs.merge_selected_pdfs(); }));
    merge->setObjectName(QStringLiteral("merge_pdf_action"));
    QAction* split = group->add_action(QStringLiteral("PDF分割"), QStringLiteral("split"), this,
                                       _guarded_slot([&pdfs] { pdfs.split_selected_pdf(); }));
    split->setObjectName(QStringLiteral("split_pdf_action"));
    // Both catalogue the files they make.
    _writing_command(merge);
    _writing_command(split);
    _tools_menu().addSeparator();
    _tools_menu().addAction(merge);
    _tools_menu().addAction(split);
}
