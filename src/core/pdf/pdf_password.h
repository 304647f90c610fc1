#pragma once

// Passwords the user typed for protected PDFs, held in memory only for as
// long as whoever asked for them needs them.

#include <QString>

#include <optional>

// Whether opening a file that needs a password may use a password granted
// for it (PdfPasswordGrant). What keeps what it reads beyond the open file
// (the thumbnail cache, the text index) opens with Never, so nothing of a
// protected file lands there unprotected.
enum class PdfUnlock { Granted, Never };

// A password the user typed for a file, held in memory only while the grant
// lives (a viewer and the editors it runs): every open of that file with
// PdfUnlock::Granted tries it. Never written or logged. Grants of the same
// file stack; the latest is tried.
class PdfPasswordGrant {
public:
    PdfPasswordGrant(const QString& path, const QString& password);
    ~PdfPasswordGrant();
    PdfPasswordGrant(const PdfPasswordGrant&) = delete;
    PdfPasswordGrant& operator=(const PdfPasswordGrant&) = delete;

    // The latest password granted for `path`; nothing when none is.
    static std::optional<QString> password_for(const QString& path);

private:
    quint64 m_id = 0;
};
