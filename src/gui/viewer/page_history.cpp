// The page organizer's undo steps: moves, turns and deletions of pages.
#include "gui/viewer/page_history.h"

#include <unordered_map>
#include <utility>

// Translates page arrangements between two numberings, that of the pages first loaded and that of
// the file as last saved, and wraps a pair of arrangements as one undo step. through_file adds the
// file's saved turns and onto_file takes them off again, so each reverses the other. A PageStep
// hands its before or after state to its target, which does the translating and showing.
std::map<int, int> nonzero_turns(const std::map<int, int>& turns)
{
    std::map<int, int> kept;
    for (const auto& [source, turn] : turns) {
        if (turn % 360 != 0) {
            kept.emplace(source, turn);
        }
    }
    return kept;
}

namespace {

// Adding 360 lifts a negative remainder: -90 gives 270.
int quarter_turns(int degrees)
{
    return ((degrees % 360) + 360) % 360;
}

int file_turn(const PageArrangement& file, int original)
{
    const auto it = file.turns.find(original);
    return it == file.turns.end() ? 0 : it->second;
}

} // namespace

// With file order {2, 0} and a saved turn of 90 on page 0, state order {1, 0} becomes {0, 2}; a
// further turn of 270 on state page 1 makes 360, so page 0 gets no entry.
PageArrangement through_file(const PageArrangement& state, const PageArrangement& file)
{
    const auto original = [&file](int page) { return file.order.at(size_t(page)); };
    PageArrangement told;
    told.order.reserve(state.order.size());
    for (int page : state.order) {
        told.order.push_back(original(page));
    }
    // The file draws each page with its saved turn; a turn in the organizer adds to it.
    for (int page : state.order) {
        const int own = state.turns.count(page) ? state.turns.at(page) : 0;
        const int turn = quarter_turns(file_turn(file, original(page)) + own);
        if (turn != 0) {
            told.turns.emplace(original(page), turn);
        }
    }
    for (int page : state.selected) {
        told.selected.push_back(original(page));
    }
    return told;
}

std::optional<PageArrangement> onto_file(const PageArrangement& state, const PageArrangement& file)
{
    std::unordered_map<int, int> page_of;
    for (int page = 0; page < int(file.order.size()); ++page) {
        page_of.emplace(file.order[size_t(page)], page);
    }
    PageArrangement told;
    told.order.reserve(state.order.size());
    for (int original : state.order) {
        const auto found = page_of.find(original);
        // A page missing from the order makes the whole state impossible to show, while a missing
        // selected page is just left out below.
        if (found == page_of.end()) {
            return std::nullopt;
        }
        told.order.push_back(found->second);
        const int own = state.turns.count(original) ? state.turns.at(original) : 0;
        // A page unturned in the state but saved at 90 needs 270 here to look unturned again.
        const int turn = quarter_turns(own - file_turn(file, original));
        if (turn != 0) {
            told.turns.emplace(found->second, turn);
        }
    }
    for (int original : state.selected) {
        const auto found = page_of.find(original);
        if (found != page_of.end()) {
            told.selected.push_back(found->second);
        }
    }
    return told;
}

QString page_step_name(PageStepKind kind)
{
    switch (kind) {
    case PageStepKind::Move:
        return QStringLiteral("ページの移動");
    case PageStepKind::Turn:
        return QStringLiteral("ページの回転");
    case PageStepKind::Delete:
        return QStringLiteral("ページの削除");
    }
    return {};
}

PageStep::PageStep(PageArrangementTarget& target, PageStepKind kind, PageArrangement before, PageArrangement after)
    : m_target(target)
    , m_kind(kind)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
    setText(page_step_name(m_kind));
}

bool PageStep::apply(bool forward)
{
    return m_target.show_arrangement(forward ? m_after : m_before);
}
