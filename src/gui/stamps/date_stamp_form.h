#pragma once

// The form of a date stamp's look and texts, shared by the template dialog and
// the dialog that changes a placed stamp.

#include "core/date_stamp_templates.h"

#include <QWidget>

class QComboBox;
class QDate;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
namespace date_stamps {
class ColorButton;
}

// A calendar date edit shown as "yyyy/MM/dd".
QDateEdit* make_stamp_date_edit(const QDate& date);

class DateStampForm : public QWidget {
    Q_OBJECT
public:
    // A template has a name; an instance has a date.
    enum class Kind { Template, Instance };

    // The fields start from `record` (a template or an instance object).
    DateStampForm(Kind kind, const nlohmann::ordered_json& record, QWidget* parent = nullptr);

    // Writes the form's values into `record`; keys not in the form stay.
    void write_to(nlohmann::ordered_json& record) const;

signals:
    // Any field changed.
    void changed();

private:
    QLineEdit* m_name = nullptr;  // templates only
    QLineEdit* m_top_text = nullptr;
    QDateEdit* m_date = nullptr;  // instances only
    QComboBox* m_date_format = nullptr;
    QLineEdit* m_bottom_text = nullptr;
    date_stamps::ColorButton* m_color = nullptr;
    QDoubleSpinBox* m_diameter = nullptr;
    QSpinBox* m_font_size = nullptr;
    QDoubleSpinBox* m_line_width = nullptr;
};
