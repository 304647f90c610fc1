#pragma once

// Unit conversions shared by the PDF writers and the editors.

// Points (1/72 inch) per millimetre.
inline constexpr double MM_TO_PT = 2.834645669291339;
