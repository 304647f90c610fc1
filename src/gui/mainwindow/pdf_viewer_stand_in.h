#pragma once

#include <QDialog>
#include <QString>

// Stands in for the PDF viewer until it is built: a dialog over one PDF path
// that reports an edited file with the viewer's own signal.
class PdfViewerStandIn : public QDialog {
    Q_OBJECT
public:
    explicit PdfViewerStandIn(const QString& path, QWidget* parent = nullptr)
        : QDialog(parent)
        , path(path)
    {
        setWindowTitle(path.section(QLatin1Char('/'), -1));
    }

    QString path;

signals:
    void file_changed(const QString& path);
};
