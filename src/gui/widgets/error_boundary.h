#pragma once

#include "core/explanations.h"

#include <QString>

#include <exception>
#include <utility>

class QWidget;

// Qt does not carry exceptions through its event loop, so no exception may
// leave a slot, an event handler or a timer. Work reached from the UI that
// calls the catalogue or a PDF runs through run_guarded, which shows a failure
// in a critical box (through the MessageBoxes seam) and reports it.

// A failure is shown with failure_text (core/explanations).

// Shows `text` in a critical box titled `title`.
void show_failure(QWidget* parent, const QString& title, const QString& text);

// Runs `work`; returns true when it finished, false when it threw (the failure
// has then been shown in a critical box titled `title`).
template <typename Fn>
bool run_guarded(QWidget* parent, const QString& title, Fn&& work) noexcept
{
    try {
        std::forward<Fn>(work)();
        return true;
    } catch (const std::exception& error) {
        try {
            show_failure(parent, title, failure_text(error));
        } catch (...) {
        }
    } catch (...) {
        try {
            show_failure(parent, title, QStringLiteral("不明なエラーが発生しました。"));
        } catch (...) {
        }
    }
    return false;
}
