#pragma once

#include "core/heading_page_number_pdf.h"

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace headings {

struct Choice {
    const char* label;
    const char* value;
};

inline constexpr std::array<Choice, 5> ALIGNMENT_CHOICES = {{
    {"左揃え", "left"},
    {"中央揃え", "center"},
    {"右揃え", "right"},
    {"奇数ページ左／偶数ページ右", "odd_left_even_right"},
    {"奇数ページ右／偶数ページ左", "odd_right_even_left"},
}};

inline constexpr std::array<Choice, 4> TARGET_CHOICES = {{
    {"すべてのページ", "all"},
    {"奇数ページ", "odd"},
    {"偶数ページ", "even"},
    {"ページ範囲を指定", "range"},
}};

// The label of a stored value in a choice table; the value itself when it is
// not listed.
template <size_t N>
QString label_of(const std::array<Choice, N>& choices, const QString& value)
{
    for (const Choice& choice : choices) {
        if (value == QString::fromUtf8(choice.value)) {
            return QString::fromUtf8(choice.label);
        }
    }
    return value;
}

// The text colour of headings: shows its #rrggbb name on that colour and picks
// a new one. (The date stamp dialogs have a button of their own.)
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString& color = QStringLiteral("#222222"), QWidget* parent = nullptr);

    // #rrggbb, lower-case.
    QString color_name() const;
    // Takes a valid colour, else keeps the current one; emits nothing.
    void set_color(const QString& color);
    void choose_color();
    void update_appearance();

signals:
    void color_changed(const QString& color);

private:
    QColor m_color;
};

} // namespace headings

// The settings every section shares: shown or not, alignment, target pages,
// text size, colour and margins.
class BaseSectionWidget : public QWidget {
    Q_OBJECT
public:
    explicit BaseSectionWidget(int page_count, QWidget* parent = nullptr);

    int page_count() const { return m_page_count; }
    nlohmann::ordered_json base_values() const;
    void set_base_values(const nlohmann::ordered_json& values);
    // The whole section: base values and what the section adds.
    virtual nlohmann::ordered_json values() const { return base_values(); }
    virtual void set_values(const nlohmann::ordered_json& values) { set_base_values(values); }

    QCheckBox* enabled_check = nullptr;
    QComboBox* alignment_combo = nullptr;
    QComboBox* target_combo = nullptr;
    QSpinBox* range_start = nullptr;
    QSpinBox* range_end = nullptr;
    QSpinBox* font_size = nullptr;
    headings::ColorButton* color_button = nullptr;
    QDoubleSpinBox* side_margin = nullptr;
    QDoubleSpinBox* vertical_margin = nullptr;

signals:
    void changed();

protected:
    QFormLayout* form = nullptr;
    // Enables the shared settings with the check box, the range only for "range".
    void update_enabled();

private:
    int m_page_count = 1;
};

// The top or bottom heading: its text above the shared settings.
class HeadingSectionWidget : public BaseSectionWidget {
    Q_OBJECT
public:
    HeadingSectionWidget(int page_count, const QString& label, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    nlohmann::ordered_json values() const override;
    void set_values(const nlohmann::ordered_json& values) override;

    QLineEdit* text_edit = nullptr;

private:
    QString m_label;
};

// Page numbers: format, position and first number above the shared settings.
class PageNumberSectionWidget : public BaseSectionWidget {
    Q_OBJECT
public:
    explicit PageNumberSectionWidget(int page_count, QWidget* parent = nullptr);

    nlohmann::ordered_json values() const override;
    void set_values(const nlohmann::ordered_json& values) override;

    QLineEdit* format_edit = nullptr;
    QComboBox* position_combo = nullptr;
    QSpinBox* start_number = nullptr;
};

// Running headings and page numbers of one PDF on three tabs, with a summary;
// writes them into the PDF in place or removes them.
class HeadingPageNumberDialog : public QDialog {
    Q_OBJECT
public:
    explicit HeadingPageNumberDialog(const QString& pdf_path, QWidget* parent = nullptr);

    heading_page_number_pdf::HeadingPageNumberSettings current_settings() const;
    // Shows the first problem, switching to its tab where it has one.
    bool validate_settings(const heading_page_number_pdf::HeadingPageNumberSettings& settings);
    void update_preview();
    void save_and_update();
    void delete_all();

    const QString& pdf_path() const { return m_pdf_path; }
    int page_count() const { return m_page_count; }
    // The settings last loaded, saved or reset.
    const heading_page_number_pdf::HeadingPageNumberSettings& settings() const { return m_settings; }

    QTabWidget* tabs = nullptr;
    HeadingSectionWidget* top_section = nullptr;
    HeadingSectionWidget* bottom_section = nullptr;
    PageNumberSectionWidget* page_section = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* close_button = nullptr;
    QPushButton* save_button = nullptr;

    // The sections differ from the settings last loaded, saved or reset.
    bool modified() const;

signals:
    void saved(const QString& path);

public slots:
    // "閉じる", Escape and the window's close button: with unsaved changes the
    // user is asked first.
    void reject() override;

private:
    void _fill_sections();

    QString m_pdf_path;
    int m_page_count = 1;
    heading_page_number_pdf::HeadingPageNumberSettings m_settings;
    // What the sections showed right after the settings were loaded, saved or reset.
    heading_page_number_pdf::HeadingPageNumberSettings m_unchanged;
};
