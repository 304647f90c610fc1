// The list of a PDF's previous versions and putting one back.
#include "gui/mainwindow/versions_dialog.h"

#include "core/explanations.h"
#include "core/pdf_engine.h"
#include "gui/widgets/message_boxes.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

VersionsDialog::VersionsDialog(const QString& pdf_path, const QString& shown_name, QWidget* parent)
    : QDialog(parent)
    , m_path(pdf_path)
    , m_name(shown_name)
{
    setWindowTitle(QStringLiteral("以前の版"));
    setObjectName(QStringLiteral("versions_dialog"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("「%1」を上書き保存する前の版です。").arg(shown_name), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("versions_list"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("保存日時"), QStringLiteral("サイズ"), QStringLiteral("ページ数")});
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(this);
    // ActionRole triggers neither accepted nor rejected, so the dialog stays open after a restore.
    restore_button = buttons->addButton(QStringLiteral("この版に戻す"), QDialogButtonBox::ActionRole);
    restore_button->setObjectName(QStringLiteral("restore_version_button"));
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // With no current item the row is -1, and restore_row returns false before it asks anything.
    connect(restore_button, &QPushButton::clicked, this, [this] { restore_row(list->currentIndex().row()); });
    connect(list, &QTreeWidget::currentItemChanged, this,
            [this] { restore_button->setEnabled(list->currentItem() != nullptr); });
    resize(520, 360);
    _fill();
}

// Rebuilds the rows and m_versions together and in the same order, because restore_row uses a row
// number as an index into m_versions. Sorting the tree on its own would break that match. Each
// kept file is opened here just to count its pages.
void VersionsDialog::_fill()
{
    list->clear();
    m_versions = version_store::versions_of(m_path);
    const QLocale locale(QLocale::Japanese, QLocale::Japan);
    for (const version_store::Version& v : m_versions) {
        QString pages = QStringLiteral("—");
        try {
            pages = QString::number(PdfDocument::open(v.path).page_count());
        } catch (const std::exception&) {
            // A version that does not open still can be restored.
        }
        // The traditional format divides by 1024 and keeps one decimal, so 1536 bytes show as 1.5
        // kilobytes.
        auto* row = new QTreeWidgetItem(
            list, {v.kept_at.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                   locale.formattedDataSize(v.size, 1, QLocale::DataSizeTraditionalFormat), pages});
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (m_versions.empty()) {
        auto* none = new QTreeWidgetItem(list, {QStringLiteral("以前の版はありません")});
        // Without flags the placeholder row cannot be selected; it has no entry in m_versions.
        none->setFlags(Qt::NoItemFlags);
    } else {
        list->setCurrentItem(list->topLevelItem(0));
    }
    // Set last, so the button follows m_versions whatever currentItemChanged did to it while the
    // rows were being rebuilt.
    restore_button->setEnabled(!m_versions.empty());
}

bool VersionsDialog::restore_row(int row)
{
    // Also covers the placeholder: it is row 0 while m_versions is empty, and 0 >= 0 returns here.
    if (row < 0 || row >= int(m_versions.size())) {
        return false;
    }
    // A copy, because _fill replaces m_versions and the question box runs its own event loop
    // before the version is used.
    const version_store::Version version = m_versions[size_t(row)];
    const QString when = version.kept_at.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    // Both values go into one arg call, so a "%2" inside the file name stays as text and does not
    // take the date.
    if (message_box::question(this, QStringLiteral("この版に戻す"),
                              QStringLiteral("「%1」を %2 の版に戻しますか？\n今の内容も以前の版として残ります。")
                                  .arg(m_name, when))
        != QMessageBox::Yes) {
        return false;
    }
    try {
        version_store::restore(m_path, version);
    } catch (const std::exception& e) {
        message_box::warning(this, QStringLiteral("この版に戻す"), failure_text(e));
        _fill();
        return false;
    }
    // Rereads the versions before the signal goes out, so listeners find the dialog already up to
    // date.
    _fill();
    emit restored(m_path);
    return true;
}
