#pragma once

#include <QString>

// Full Unicode case folding (CaseFolding.txt, statuses C and F): "Straße" and
// "STRASSE" fold alike. Width is not normalised: "Ｒｅｐｏｒｔ" folds to
// "ｒｅｐｏｒｔ", not to "report".
QString fold_case(const QString& text);
