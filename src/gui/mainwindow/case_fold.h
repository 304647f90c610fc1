#pragma once

#include <QString>

// The form in which search texts, tags and names are compared: compatibility
// decomposition and composition (NFKC) first, so that full-width and
// half-width forms meet ("Ｒｅｐｏｒｔ" → "Report", "ｶﾞ" → "ガ", "２０２４" →
// "2024"), then full Unicode case folding (CaseFolding.txt, statuses C and F:
// "Straße" and "STRASSE" fold alike). Hiragana and katakana stay apart.
QString fold_case(const QString& text);
