/*
 * Raw byte helpers for tests: a failed or short write throws at once, while a failed read returns
 * a marker text.
 */
#pragma once

#include "QStringPrinting.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace initest {

inline QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

inline void WriteBytes(const std::filesystem::path& path, const QByteArray& bytes)
{
    QFile file(Q(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the fixture " + path.string());
}

inline QByteArray ReadBytes(const std::filesystem::path& path)
{
    QFile file(Q(path));
    // The marker keeps an unreadable file distinct from an empty one when a test compares bytes.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

} // namespace initest
