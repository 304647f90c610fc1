// The password dialog and the opening that asks with it.

#include "gui/viewer/password_dialog.h"

#include "gui/widgets/dialogs.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Runs a masked password prompt in a loop around PdfDocument::open. The opening function first
// tries the file without showing anything; only an engine error of kind PasswordError brings up
// the dialog. One dialog object then serves each attempt, with say_wrong() readying it for the
// next. The password that worked goes back beside the document, so that the caller can open the
// file again.
PasswordDialog::PasswordDialog(const QString& file_name, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(TITLE);
    auto* layout = new QVBoxLayout(this);
    prompt = new QLabel(QStringLiteral("「%1」はパスワードで保護されています。\nパスワードを入力してください。")
                            .arg(file_name));
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    message = new QLabel;
    message->setStyleSheet(QStringLiteral("color: #b00020;"));
    message->hide();
    layout->addWidget(message);
    field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    // Kept out of the input method's and the clipboard's reach.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setMinimumWidth(280);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("開く"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    field->clear();
}

QString PasswordDialog::password() const
{
    return field->text();
}

void PasswordDialog::say_wrong()
{
    message->setText(WRONG);
    message->show();
    field->clear();
    field->setFocus();
}

std::optional<UnlockedPdf> open_asking_password(QWidget* parent, const QString& path)
{
    try {
        // A missing grant becomes an empty string, which open_document() in the viewer takes to
        // mean that there is no password to keep.
        return UnlockedPdf{PdfDocument::open(path), PdfPasswordGrant::password_for(path).value_or(QString())};
    } catch (const PdfEngineError& error) {
        if (error.kind() != QLatin1String("PasswordError")) {
            // Asking for a password would not help with any other kind of error, so it goes to the
            // caller.
            throw;
        }
    }
    PasswordDialog asking(QFileInfo(path).fileName(), parent);
    while (dialog::exec(asking) == QDialog::Accepted) {
        const QString password = asking.password();
        try {
            return UnlockedPdf{PdfDocument::open(path, PdfRead::AsNeeded, password), password};
        } catch (const PdfEngineError& error) {
            if (error.kind() != QLatin1String("PasswordError")) {
                throw;
            }
        }
        // Reached only after a PasswordError: a success has returned and other errors have been
        // thrown on.
        asking.say_wrong();
    }
    return std::nullopt;
}
