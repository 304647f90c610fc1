#pragma once

#include <QString>
#include <QStringList>

// Full Unicode case folding (CaseFolding.txt, statuses C and F): "Straße" and
// "STRASSE" fold alike. Width is not normalised: "Ｒｅｐｏｒｔ" folds to
// "ｒｅｐｏｒｔ", not to "report".
QString fold_case(const QString& text);

// The values of a tags text: "、" and ";" count as ",", each value is trimmed,
// empty values are dropped.
QStringList split_tags(const QString& tags);
