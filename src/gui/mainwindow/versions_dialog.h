#pragma once

// The list of a PDF's previous versions and putting one back.

#include "core/version_store.h"

#include <QDialog>
#include <QString>

#include <vector>

class QPushButton;
class QTreeWidget;

// "以前の版": the kept versions of one PDF (when kept, size, pages), newest
// first, and "この版に戻す", which writes the chosen one back over the file
// (the bytes it replaces become a version in turn).
class VersionsDialog : public QDialog {
    Q_OBJECT
public:
    VersionsDialog(const QString& pdf_path, const QString& shown_name, QWidget* parent = nullptr);

    QTreeWidget* list = nullptr;
    QPushButton* restore_button = nullptr;

    // Restores the version in row `row` after asking; true when the file
    // was written.
    bool restore_row(int row);

signals:
    // The file was written back from a version.
    void restored(const QString& pdf_path);

private:
    void _fill();

    QString m_path;
    QString m_name;
    std::vector<version_store::Version> m_versions;
};
