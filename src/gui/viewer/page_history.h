#pragma once

// The page organizer's undo history: each step holds the page order, turns
// and selection before and after one user action, by page index (never page
// pictures).

#include "gui/widgets/undo_actions.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

// The organizer's pages: source indexes first to last, and their clockwise
// turns in degrees. A page without a turn has no entry.
struct PageArrangement {
    std::vector<int> order;
    std::map<int, int> turns;
    // The selected pages, by source index; not part of the comparison.
    std::vector<int> selected;

    bool same_pages(const PageArrangement& other) const { return order == other.order && turns == other.turns; }
};

// Drops the zero entries of a turn map.
std::map<int, int> nonzero_turns(const std::map<int, int>& turns);

// The organizer's file is itself an arrangement of the pages first loaded
// (`file`, after in-place saves). `state` over the file's pages, told over
// the pages first loaded.
PageArrangement through_file(const PageArrangement& state, const PageArrangement& file);
// The reverse: `state` over the pages first loaded, told over the file's
// pages; none when it shows a page the file no longer has.
std::optional<PageArrangement> onto_file(const PageArrangement& state, const PageArrangement& file);

enum class PageStepKind { Move, Turn, Delete };

// "ページの移動", "ページの回転", "ページの削除".
QString page_step_name(PageStepKind kind);

// What a step needs from the organizer: showing one arrangement.
class PageArrangementTarget {
public:
    virtual ~PageArrangementTarget() = default;
    // False, with nothing changed, when the file no longer has a page of `state`.
    virtual bool show_arrangement(const PageArrangement& state) = 0;
};

class PageStep : public AppliedStep {
public:
    PageStep(PageArrangementTarget& target, PageStepKind kind, PageArrangement before, PageArrangement after);

    PageStepKind kind() const { return m_kind; }
    const PageArrangement& before() const { return m_before; }
    const PageArrangement& after() const { return m_after; }

protected:
    bool apply(bool forward) override;

private:
    PageArrangementTarget& m_target;
    PageStepKind m_kind;
    PageArrangement m_before;
    PageArrangement m_after;
};
