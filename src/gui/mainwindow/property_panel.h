#pragma once

#include "core/database.h"

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// The values the property panel hands over to be stored, in the order of the form.
struct ItemPropertyFields {
    QString display_name;  // trimmed; "無題" when that leaves nothing
    QString tags;          // trimmed, separators as typed
    QString memo;          // as typed
    QString color_label;   // #rrggbb, "" for none
    int favorite = 0;
    int important = 0;
    int unread = 0;

    bool operator==(const ItemPropertyFields&) const = default;

    // The fields by column name, as the catalogue's update_item takes them.
    QVariantMap to_variant_map() const;
};

// The read-only facts shown for an item; "-" where a fact does not apply.
struct ItemMetadata {
    QString type = QStringLiteral("-");
    QString file_name = QStringLiteral("-");
    QString path = QStringLiteral("-");
    QString size = QStringLiteral("-");
    QString page_count = QStringLiteral("-");
    QString modified = QStringLiteral("-");
    // What the full-text index says of the document: where a text search
    // found it, why its file could not be read, or "文字なし".
    QString text = QStringLiteral("-");
};

// The facts of a catalogue row: a document's file status (and, for a PDF, its
// page count), or a stack's number of members. Reads the file system only.
ItemMetadata item_metadata(const ItemRow& row, int stack_member_count = 0);

// Shows one item of the current level and edits its name, tags, memo, colour
// label and flags. It never touches the catalogue: it emits save_requested with
// the edited values, or revert_requested, and the window stores or reloads.
// Enter in the name or tags field saves, as "変更を保存" does.
class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int MAX_TAG_SUGGESTIONS = 80;

    explicit PropertyPanel(QWidget* parent = nullptr);

    // Enables or disables the editable controls (not the preview or the facts).
    void set_enabled_state(bool enabled);
    // The catalogue cannot be written: the controls stay disabled, with `reason` as their tip.
    void set_read_only(const QString& reason);
    // No item: "未選択", empty fields, facts "-", controls disabled.
    void clear();
    // Shows a row with its facts and an optional preview picture.
    void set_item(const ItemRow& row, const ItemMetadata& metadata, const QPixmap& preview = {});
    // How many items are selected on the desk. With several, the panel shows
    // the one it was given, says how many are selected, and edits nothing:
    // editing needs a single item, as the window's F2 and Ctrl+S do.
    void set_selection_count(int count);
    // One button per tag (the first 80), two columns filled row by row.
    void set_tag_suggestions(const QStringList& tags);
    // Appends `value` to the tags field unless it is there in any letter case,
    // and writes the field back with ", " between the values.
    void add_tag_value(const QString& value);
    // Focus in the name field with its whole text selected.
    void focus_name();

    // The controls' values, as "変更を保存" hands them over.
    ItemPropertyFields fields() const;
    // An item is shown and its controls differ from the values it was shown with.
    bool has_unsaved_edits() const;

    void _emit_save();
    void _emit_revert();

    std::optional<qint64> item_id;

    QLabel* selection_note = nullptr; // shown with several items selected
    QLabel* thumbnail_label = nullptr;
    QLineEdit* name_edit = nullptr;
    QLineEdit* tags_edit = nullptr;
    QScrollArea* tag_suggestion_area = nullptr;
    QGridLayout* tag_suggestion_layout = nullptr;
    QPlainTextEdit* memo_edit = nullptr;
    QComboBox* color_combo = nullptr;
    QCheckBox* favorite_check = nullptr;
    QCheckBox* important_check = nullptr;
    QCheckBox* unread_check = nullptr;
    // "種類", "ファイル名", "保存場所", "サイズ", "ページ数", "更新日時", "追加日時", "情報更新".
    std::array<QLabel*, 8> fact_labels{};
    QLabel* text_fact = nullptr; // "本文": ItemMetadata::text
    QPushButton* save_button = nullptr;
    QPushButton* revert_button = nullptr;
    QPushButton* versions_button = nullptr; // "以前の版…", for PDFs

    // Narrower than this beside the widest label, the fields go below their labels.
    static constexpr int MIN_FIELD_WIDTH = 140;

signals:
    void save_requested(qint64 item_id, const ItemPropertyFields& fields);
    void revert_requested(qint64 item_id);
    void versions_requested(qint64 item_id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _select_color(const QString& color_label);
    void _fit_rows_to_width();

    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QFormLayout* m_form = nullptr;
    bool m_read_only = false;
    int m_selection_count = 0;
    // The controls' values right after set_item.
    ItemPropertyFields m_shown_fields;
};
