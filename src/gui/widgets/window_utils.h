#pragma once

#include <QSize>

class QWidget;

// Gives a tool dialog a system menu, minimise/maximise/close buttons, a size
// grip and a minimum size.
void configure_resizable_dialog(QWidget* dialog, QSize minimum_size = QSize(720, 520));
