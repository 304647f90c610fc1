#pragma once

// The "パスワード" dialog of a protected PDF, and opening a PDF that asks for
// its password until the user gives the right one or cancels.

#include "core/pdf_engine.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

// Asks for a PDF's password: the entry is masked; after a wrong one the
// dialog says so and asks again.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString TITLE = QStringLiteral("パスワード");
    static inline const QString WRONG = QStringLiteral("パスワードが違います。もう一度入力してください。");

    explicit PasswordDialog(const QString& file_name, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    QString password() const;
    // Shows WRONG above an emptied field.
    void say_wrong();

    QLabel* prompt = nullptr;
    QLabel* message = nullptr; // empty until a wrong password
    QLineEdit* field = nullptr;
};

// A document opened, with the password it took (empty when it took none).
struct UnlockedPdf {
    PdfDocument document;
    QString password;
};

// Opens `path` (a password granted for it is tried first); when the file
// needs a password, runs a PasswordDialog through the dialog seam until a
// right one is given. Nothing when the user cancels. Other failures throw as
// PdfDocument::open does.
std::optional<UnlockedPdf> open_asking_password(QWidget* parent, const QString& path);
