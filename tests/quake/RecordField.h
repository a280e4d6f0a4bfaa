#pragma once

#include <QString>

namespace quaketest {

// The record line with its comma-separated field at position (from 0) replaced by value.
QString WithField(const QString& record, int position, const QString& value);

} // namespace quaketest
