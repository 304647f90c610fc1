#pragma once

#include "core/annotation_model.h"
#include "core/date_stamp_templates.h"
#include "core/pdf_engine.h"
#include "gui/annotation/annotation_history.h"
#include "gui/annotation/annotation_items.h"
#include "gui/annotation/annotation_records.h"
#include "gui/annotation/compact_annotation_bar.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class AnnotationView;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsScene;
class QLabel;
class QSpinBox;
class QUndoStack;

// The modal dialog in which the user annotates one PDF file: every editable
// annotation of the file is a record; one page at a time is shown with its
// records as scene items; tools create records, the style controls restyle
// them, and the save writes them all back into the same file. Every change
// the user makes is a step of the window's history.
class AnnotationEditorDialog : public QDialog, public AnnotationEditorHost, public AnnotationRecordsTarget {
    Q_OBJECT
public:
    static constexpr double SCALE = annotation_model::SCALE;
    static constexpr int UNDO_LIMIT = 200;

    explicit AnnotationEditorDialog(const QString& pdf_path, QWidget* parent = nullptr);
    ~AnnotationEditorDialog() override;

    // --- state ---
    const QString& pdf_path() const { return m_pdf_path; }
    bool has_document() const { return m_document.is_open(); }
    int page_index() const { return m_page_index; }
    int page_count() const;
    // Whether the records differ from the file: a step since the save, or a
    // change made outside the history.
    bool is_modified() const;
    QUndoStack* history() const { return m_history; }
    // The records of all pages, in list order.
    const std::vector<std::shared_ptr<AnnotationModel>>& models() const { return m_models; }
    // The scene item of a record on the current page, or nullptr.
    EditableAnnotationItem* item_for(const QString& id) const { return m_item_by_id.value(id, nullptr); }
    QGraphicsScene* scene() const { return m_scene; }
    AnnotationView* view() const { return m_view; }

    // What the style controls hold.
    AnnotationStyle current_style() const override;

    // --- commands ---
    QString tool() const override { return m_tool; }
    void set_tool(const QString& tool_name);
    void mark_modified() override;
    void clear_modified();
    void render_page();
    QList<EditableAnnotationItem*> selected_annotation_items() const;
    void annotation_selection_changed() override;
    void gesture_started() override;
    void gesture_finished() override;
    bool apply_record_changes(const std::vector<RecordChange>& changes, bool forward, int generation) override;

    void add_model(const AnnotationModel& model);
    void add_click_annotation(const QString& kind, const QPointF& position) override;
    void commit_drag_annotation(const QString& kind, const QPointF& start, const QPointF& end,
                                const QList<QPointF>& free_points) override;
    void apply_style_to_selected();
    void edit_selected_text() override;
    void delete_selected();
    void previous_page();
    void next_page();
    void manage_date_stamps();
    void load_models_from_pdf();
    void save_overwrite();

    // Tool name to its action.
    QHash<QString, QAction*> tool_actions;

    CompactAnnotationBar* command_bar = nullptr;
    QActionGroup* tool_group = nullptr;
    QAction* save_action = nullptr;
    QAction* delete_action = nullptr;
    QAction* undo_action = nullptr;
    QAction* redo_action = nullptr;
    QLabel* page_label = nullptr;
    QLabel* selection_label = nullptr;
    ColorPaletteButton* line_color_button = nullptr;
    ColorPaletteButton* fill_color_button = nullptr;
    ColorPaletteButton* highlight_color_button = nullptr;
    ColorPaletteButton* text_color_button = nullptr;
    QDoubleSpinBox* line_width_spin = nullptr;
    QComboBox* line_style_combo = nullptr;
    QComboBox* arrow_style_combo = nullptr;
    QCheckBox* fill_enabled_check = nullptr;
    QComboBox* opacity_combo = nullptr;
    QSpinBox* highlight_width_spin = nullptr;
    QSpinBox* font_size_spin = nullptr;

signals:
    void saved(const QString& path);

public slots:
    // Escape and the window's close button: both ask before unsaved changes
    // are dropped.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The page shows from its top once the view has its real size.
    void showEvent(QShowEvent* event) override;

    // The date stamp dialogs, run modally; tests replace them.
    virtual std::optional<DateStampInstance> _pick_date_stamp();
    virtual std::optional<DateStampInstance> _edit_date_stamp(const DateStampInstance& stamp);
    virtual void _run_date_stamp_manager();

private:
    void _build_toolbar();
    void _open_document();
    void _close_document();
    bool _may_discard_changes();
    QString _base_title() const;
    // The title of the editor's messages.
    static const QString& editor_title();
    void _show_page_top();
    void _show_record_style(const AnnotationModel& model);
    void _select_opacity(int opacity);
    // Gives a new record its id and adds it.
    void _add_new_record(AnnotationModel model);
    void _run_save();
    void _drop_page_items();
    void _show_modified_mark();
    void _push_step(StepKind kind, std::vector<RecordChange> changes);
    void _build_history();
    int _index_of(const QString& id) const;

    QString m_pdf_path;
    PdfDocument m_document;
    int m_page_index = 0;
    QString m_tool = QStringLiteral("select");
    std::vector<std::shared_ptr<AnnotationModel>> m_models;
    QHash<QString, EditableAnnotationItem*> m_item_by_id;
    QUndoStack* m_history = nullptr;
    // A change not in the history (made by code, not through a step).
    bool m_untracked_change = false;
    // Set while a step is applied: the items' change reports are not changes.
    bool m_applying = false;
    // The page's records as a mouse gesture found them.
    std::optional<std::vector<AnnotationModel>> m_gesture_before;
    bool m_gesture_untracked = false;
    // Counts saves: a step from before a save restores deleted records as new annotations.
    int m_save_generation = 0;
    bool m_close_confirmed = false;
    std::unique_ptr<DateStampTemplateStore> m_date_stamp_store;
    QGraphicsScene* m_scene = nullptr;
    AnnotationView* m_view = nullptr;
};
