/*
 * Extends the base main window with commands for merging and splitting PDFs and for text
 * recognition. The constructor builds a ribbon tab, puts the same actions into the tools menu, and
 * then hands the tab on for a second group. Each ribbon action runs through a guarded slot that
 * calls the matching command object from concerns(). The actions are also registered as writing
 * commands, and the recognition ones are disabled when recognition cannot run.
 */
#include "gui/mainwindow/v08_window.h"

#include "gui/mainwindow/pdf_commands.h"
#include "gui/mainwindow/recognition_commands.h"
#include "gui/widgets/ribbon_ui.h"

#include <QAction>
#include <QMenu>

MainWindowV08::MainWindowV08(QWidget* parent)
    : MainWindow(parent)
{
    RibbonTab* tab = _ribbon().add_tab(QStringLiteral("PDF処理"));
    RibbonGroup* group = tab->add_group(QStringLiteral("複数PDF"));
    // The slots below capture this reference, so the command object must live as long as the
    // actions can be triggered.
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
    _add_recognition_commands(*tab);
}

void MainWindowV08::_add_recognition_commands(RibbonTab& tab)
{
    RibbonGroup* group = tab.add_group(QStringLiteral("文字認識"));
    // Wraps a RecognitionCommands method as a slot. The object is fetched at each trigger, not
    // when the action is made, and a null pointer makes the command do nothing.
    const auto with_recognition = [this](void (RecognitionCommands::*command)()) {
        return _guarded_slot([this, command] {
            if (RecognitionCommands* recognition = concerns().recognition) {
                (recognition->*command)();
            }
        });
    };
    QAction* recognise = group->add_action(QString::fromUtf8(RecognitionCommands::COMMAND_TEXT), QStringLiteral("text"),
                                           this, with_recognition(&RecognitionCommands::recognise_selected));
    recognise->setObjectName(QStringLiteral("recognise_action"));
    recognise->setToolTip(QStringLiteral("選択したスキャンPDF・画像の文字を認識し、本文検索できるようにします"));
    QAction* save = group->add_action(QString::fromUtf8(RecognitionCommands::SAVE_TEXT), QStringLiteral("save"), this,
                                      with_recognition(&RecognitionCommands::save_selected_searchable));
    save->setObjectName(QStringLiteral("searchable_pdf_action"));
    save->setToolTip(QStringLiteral("認識した文字を透明なテキストとしてPDFに書き込みます"));
    // This option appears only in the tools menu, so it is created directly with the window as its
    // parent instead of through the ribbon group.
    auto* automatic = new QAction(QString::fromUtf8(RecognitionCommands::AUTO_TEXT), this);
    automatic->setObjectName(QStringLiteral("auto_recognise_action"));
    automatic->setCheckable(true);
    if (RecognitionCommands* recognition = concerns().recognition) {
        // The stored setting is applied before toggled is connected; the other way round, showing
        // it would write it back.
        automatic->setChecked(recognition->auto_recognise());
    }
    connect(automatic, &QAction::toggled, this, [this](bool on) {
        if (RecognitionCommands* recognition = concerns().recognition) {
            recognition->set_auto_recognise(on);
        }
    });
    // An empty reason means recognition can run. Otherwise the reason replaces the tooltips set
    // above, telling the user why the actions are grey.
    const QString why = RecognitionCommands::unavailable_reason();
    for (QAction* action : {recognise, save, automatic}) {
        if (!why.isEmpty()) {
            action->setEnabled(false);
            action->setToolTip(why);
            action->setStatusTip(why);
        }
        // The recognised text goes into the catalogue's index.
        _writing_command(action);
    }
    _tools_menu().addSeparator();
    _tools_menu().addAction(recognise);
    _tools_menu().addAction(save);
    _tools_menu().addAction(automatic);
}
