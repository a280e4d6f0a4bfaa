#pragma once

#include <QString>

// One code point as UTF-16: one unit below U+10000, a surrogate pair above.
QString CodePointToText(char32_t codePoint);

// Replaces ASCII digits and letters with their sans-serif bold forms; everything else,
// already bold letters included, stays as it is, so converting twice changes nothing more.
QString ToBoldText(const QString& text);
