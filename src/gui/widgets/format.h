#pragma once

// Texts the windows show for numbers: file sizes.

#include <QString>

// "512 B", "1.5 KB", "3.3 GB": one decimal from kilobytes on (steps of 1024),
// terabytes the largest unit.
QString human_size(double size);
