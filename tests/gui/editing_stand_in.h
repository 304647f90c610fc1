#pragma once

// The viewer with a stand-in for its editors: running one calls `edit` on the
// file's path, as the real editor's save writes it, and reports the save.
// A test program that includes this also includes "moc_editing_stand_in.cpp".

#include "gui/viewer/pdf_viewer.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class EditingStandIn : public QDialog {
    Q_OBJECT
public:
    EditingStandIn(const QString& path, QWidget* parent)
        : QDialog(parent)
        , m_path(path)
    {
    }
    int exec() override
    {
        edit(m_path);
        emit saved(m_path);
        return Accepted;
    }
    static inline std::function<void(const QString&)> edit;

signals:
    void saved(const QString& path);

private:
    QString m_path;
};

class ViewerWithEditingStandIn : public PdfViewer {
public:
    using PdfViewer::PdfViewer;

protected:
    std::unique_ptr<QDialog> create_editor(Editor) override { return make_editor<EditingStandIn>(); }
};
