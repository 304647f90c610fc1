#pragma once

#include "core/date_stamp_templates.h"

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
class QDateEdit;
class QListWidget;
class QPushButton;
class DateStampForm;
class DateStampPreview;

// Edits one template for the manager.
class DateStampTemplateDialog : public QDialog {
    Q_OBJECT
public:
    // A null or empty record starts a new template (fresh id, default values).
    explicit DateStampTemplateDialog(const DateStampTemplate& stamp_template = {}, QWidget* parent = nullptr);

    // The working record with the form's values; keys not in the form stay.
    DateStampTemplate result_template() const;

private:
    void _update_preview();

    DateStampTemplate m_template;
    DateStampForm* m_form = nullptr;
    DateStampPreview* m_preview = nullptr;
};

// The list of templates with create, edit, duplicate and delete. Every change
// goes to the store at once.
class DateStampManagerDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateStampManagerDialog(DateStampTemplateStore& store, QWidget* parent = nullptr);

    // Refills the list from the store; `select_id` becomes current, else the first entry.
    void reload(const QString& select_id = {});

signals:
    void templates_changed();

private:
    const DateStampTemplate* _current_template() const;
    void _show_current();
    void _create();
    void _edit();
    void _duplicate();
    void _delete();

    DateStampTemplateStore& m_store;
    std::vector<DateStampTemplate> m_entries;  // one per list row
    QListWidget* m_list = nullptr;
    DateStampPreview* m_preview = nullptr;
};

// Chooses a template and a date for a new stamp.
class DateStampPickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateStampPickerDialog(DateStampTemplateStore& store, QWidget* parent = nullptr);

    // Refills the template list; `select_id` becomes current, else the first entry.
    void reload(const QString& select_id = {});
    // The instance of the current template for the chosen date; an empty
    // object when there is no template.
    DateStampInstance result_instance() const;

private:
    const DateStampTemplate* _current_template() const;
    void _update_preview();
    void _manage();

    DateStampTemplateStore& m_store;
    std::vector<DateStampTemplate> m_entries;  // one per combo entry
    QComboBox* m_template = nullptr;
    QDateEdit* m_date = nullptr;
    QPushButton* m_place = nullptr;
    DateStampPreview* m_preview = nullptr;
};

// Changes the content of a placed stamp.
class DateStampInstanceDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateStampInstanceDialog(const DateStampInstance& instance, QWidget* parent = nullptr);

    // The working record with the form's values; `name`, `id`, `template_id`
    // and every other key stay as they were.
    DateStampInstance result_data() const;

private:
    void _update_preview();

    DateStampInstance m_instance;
    DateStampForm* m_form = nullptr;
    DateStampPreview* m_preview = nullptr;
};
