#include "common/FileSize.h"

#include <QLocale>

namespace {
constexpr int64_t OneMegabyte = 1048576;
} // namespace

QString FixedOneDecimal(double value)
{
    const double rounded = QString::number(value, 'g', 7).toDouble();
    QString text = QString::number(rounded, 'f', 1);
    const QString separator = QLocale().decimalPoint();
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot >= 0)
        text.replace(dot, 1, separator);
    return text;
}

QString FormatFileSize(int64_t bytes)
{
    if (bytes < OneMegabyte)
        return FixedOneDecimal(static_cast<double>(bytes) / 1024.0) + QStringLiteral("KB");
    return FixedOneDecimal(static_cast<double>(bytes) / static_cast<double>(OneMegabyte)) + QStringLiteral("MB");
}
