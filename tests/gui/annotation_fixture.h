/*
 * Lets tests exercise annotation items, the view and the whole editor without a user or modal
 * dialogs. Items and views can be tested alone against FakeHost, which records requests, while
 * TestEditor is the real dialog with its date stamp prompts replaced by queued answers. For the
 * full editor, a test writes the sample document, opens it with open_shown_editor, finds items by
 * kind and moves them with mouse gestures given in scene coordinates.
 */
#pragma once

// Shared by the annotation item, view, editor and interoperability tests.

#include "gui/annotation/annotation_editor.h"
#include "gui/annotation/annotation_items.h"
#include "gui/annotation/annotation_view.h"
#include "support/pdf_fixtures.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QList>
#include <QStringList>
#include <QtTest>

#include <memory>
#include <optional>

namespace annotation_test {

// Stands in for the editor: records what the items and the view ask for and
// answers with fixed control values.
class FakeHost : public AnnotationEditorHost {
public:
    void mark_modified() override { ++modified_calls; }
    void annotation_selection_changed() override { ++selection_calls; }
    void edit_selected_text() override { ++edit_calls; }
    QString tool() const override { return current_tool; }
    // Only recorded, in order of arrival; no item is created, so a test checks the request and not
    // a result in the scene.
    void add_click_annotation(const QString& kind, const QPointF& position) override
    {
        clicks << qMakePair(kind, position);
    }
    void commit_drag_annotation(const QString& kind, const QPointF& start, const QPointF& end,
                                const QList<QPointF>& free_points) override
    {
        drags << Drag{kind, start, end, free_points};
    }
    // Built afresh from the public fields on each call, so a test can change a field between two
    // gestures and the next request sees the new value.
    AnnotationStyle current_style() const override
    {
        AnnotationStyle style;
        style.line_color = line_color;
        style.line_width = line_width;
        style.line_style = line_style;
        style.highlight_color = highlight_color;
        style.highlight_width = highlight_width;
        style.opacity = opacity;
        style.fill_enabled = fill;
        style.fill_color = fill_color;
        return style;
    }

    // Must stand before the `drags` list, which names it. The member function above may use it
    // earlier because bodies are compiled once the class is complete.
    struct Drag {
        QString kind;
        QPointF start;
        QPointF end;
        QList<QPointF> free_points;
    };

    // The counters are not reset by this class; a test that checks a later step has to compare
    // with an earlier value or set them to zero itself.
    int modified_calls = 0;
    int selection_calls = 0;
    int edit_calls = 0;
    QString current_tool = QStringLiteral("select");
    QList<QPair<QString, QPointF>> clicks;
    QList<Drag> drags;
    QColor line_color = QColor(QStringLiteral("#2e7d32"));
    double line_width = 2.0;
    QString line_style = QStringLiteral("solid");
    QColor highlight_color = QColor(QStringLiteral("#fff200"));
    double highlight_width = 14.0;
    int opacity = 30;
    bool fill = false;
    QColor fill_color = QColor(QStringLiteral("#fff2cc"));
};

// Each call gives a model with a new id, so two records of the same kind and rectangle stay
// distinct. Fields not set here keep the model's defaults.
inline std::shared_ptr<AnnotationModel> record(const QString& kind, const QRectF& rect)
{
    auto model = std::make_shared<AnnotationModel>();
    model->id = annotation_model::new_model_id();
    model->kind = kind;
    model->rect = rect;
    return model;
}

// The editor with the date stamp dialogs answered from queues (an empty
// optional cancels) instead of running modally.
class TestEditor : public AnnotationEditorDialog {
public:
    using AnnotationEditorDialog::AnnotationEditorDialog;

    // Answers are used up from the front, one for each prompt. Fill the queue before the action
    // that asks, since the answer is read at once.
    QList<std::optional<DateStampInstance>> picked;
    QList<std::optional<DateStampInstance>> edited;
    QList<DateStampInstance> edit_requests;
    int manager_runs = 0;

protected:
    std::optional<DateStampInstance> _pick_date_stamp() override
    {
        // An empty queue counts as cancelling, just like a queued empty optional, so an unexpected
        // prompt does not block the test.
        return picked.isEmpty() ? std::nullopt : picked.takeFirst();
    }
    std::optional<DateStampInstance> _edit_date_stamp(const DateStampInstance& stamp) override
    {
        // Recorded before the answer is chosen, so the stamp offered for editing is known even
        // when the edit is cancelled.
        edit_requests << stamp;
        return edited.isEmpty() ? std::nullopt : edited.takeFirst();
    }
    void _run_date_stamp_manager() override { ++manager_runs; }
};

// A stamp instance as the picker gives it.
inline DateStampInstance stamp_instance(const QString& top = QStringLiteral("承認"),
                                        const QString& bottom = QStringLiteral("担当者"),
                                        double diameter_mm = 21.0)
{
    DateStampInstance stamp = DateStampInstance::object();
    stamp["id"] = "tpl-1";
    stamp["name"] = "承認印";
    stamp["top_text"] = top.toStdString();
    stamp["bottom_text"] = bottom.toStdString();
    stamp["date_format"] = "yy.m.d";
    stamp["color"] = "#d32f2f";
    stamp["diameter_mm"] = diameter_mm;
    stamp["font_size"] = 10;
    stamp["line_width"] = 1.3;
    stamp["template_id"] = "tpl-1";
    // The text is not computed: 2026-07-11 in the format yy.m.d is 26.7.11. A change to the date
    // or the format has to be made in `date_text` as well.
    stamp["date_iso"] = "2026-07-11";
    stamp["date_text"] = "26.7.11";
    return stamp;
}

// Mouse gestures on a view's viewport, in scene coordinates.
inline QPoint at(QGraphicsView* view, const QPointF& scene_point)
{
    // The result depends on the view's scale and scroll position at that moment and is rounded to
    // whole pixels. The helpers below therefore map each point again just before sending its
    // event.
    return view->mapFromScene(scene_point);
}

inline void press(QGraphicsView* view, const QPointF& p)
{
    // A graphics view receives its mouse events through the viewport, so they are sent there and
    // not to the view itself.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(view, p));
}

inline void move_to(QGraphicsView* view, const QPointF& p)
{
    QTest::mouseMove(view->viewport(), at(view, p));
}

inline void release(QGraphicsView* view, const QPointF& p)
{
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(view, p));
}

// Press, move in `steps` steps, release.
inline void drag(QGraphicsView* view, const QPointF& from, const QPointF& to, int steps = 4)
{
    press(view, from);
    for (int i = 1; i <= steps; ++i) {
        // From (0, 0) to (100, 40) in four steps the pointer passes (25, 10), (50, 20), (75, 30)
        // and (100, 40). The conversion to double matters: integer division would give 0 until the
        // last step.
        move_to(view, from + (to - from) * (double(i) / steps));
    }
    release(view, to);
}

// A rectangle of this program on page 1, a text box on page 1, and a
// rectangle at 90 % on page 2 of three A4 pages.
inline QString write_editor_document(const QString& path)
{
    pdf_fixtures::DocSpec fixture;
    fixture.pages = {{pdf_fixtures::A4, 0, "one"}, {pdf_fixtures::A4, 0, "two"}, {pdf_fixtures::A4, 0, "three"}};
    // The leading number is the page index from 0, so the third page stays empty. PDF rectangles
    // count from the bottom left: a top edge at 700 on an A4 page about 842 points high lies about
    // 142 points below the top.
    fixture.raw_annotations = {
        {0, "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [1 0 0] /T (QuillFern) "
            "/Subj (QuillFern|kind=rect|color=#ff0000|font=12|line_color=#ff0000|fill_enabled=0|line_width=2.0|"
            "line_style=dash|opacity=25|arrow_style=end) >>"},
        {0, "<< /Type /Annot /Subtype /FreeText /Rect [300 600 450 650] /Contents (hello) /DA (/Helv 12 Tf 0 0 1 rg) "
            "/T (QuillFern) /Subj (QuillFern|kind=text|color=#0000ff|font=14) >>"},
        {1, "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [0 0 1] /T (QuillFern) "
            "/Subj (QuillFern|kind=rect|color=#0000ff|opacity=90) >>"},
    };
    pdf_fixtures::write_pdf(path, fixture);
    // Handed back so that the call can be passed straight to open_shown_editor.
    return path;
}

// The editor of `path`, shown and active, its view unscaled at the page's top left.
inline std::unique_ptr<TestEditor> open_shown_editor(const QString& path)
{
    auto editor = std::make_unique<TestEditor>(path);
    editor->show();
    QApplication::setActiveWindow(editor.get());
    // With no scaling, one scene unit is one viewport pixel, so gesture distances are exact. This
    // comes before the scrolling, because the scroll range depends on the scale.
    editor->view()->resetTransform();
    editor->view()->ensureVisible(QRectF(0, 0, 10, 10));
    return editor;
}

// The `nth` item of `kind` on the editor's page, in ascending stacking order.
inline EditableAnnotationItem* item_of_kind(const TestEditor& editor, const QString& kind, int nth = 0)
{
    // The order of the conditions matters: `nth` is counted down only for items of the right kind.
    // With nth = 1 the first match lowers it to 0 and the second is returned.
    for (QGraphicsItem* item : editor.scene()->items(Qt::AscendingOrder)) {
        if (auto* annotation = qgraphicsitem_cast<EditableAnnotationItem*>(item);
            annotation && annotation->model().kind == kind && nth-- == 0) {
            return annotation;
        }
    }
    // Reached when the page has too few items of that kind. A pointer returned above still belongs
    // to the scene and must not be deleted or used after the editor is gone.
    return nullptr;
}

// A file that cannot be opened and an empty file both give an empty array.
inline QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace annotation_test
