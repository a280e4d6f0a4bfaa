#pragma once

#include <QString>

#include <ostream>

// Lets test failures show QString values as text; found by argument-dependent lookup, so it
// lives in Qt's namespace.
QT_BEGIN_NAMESPACE
void PrintTo(const QString& text, std::ostream* out);
QT_END_NAMESPACE
