#include "FuzzInput.h"

#include "common/AppFolder.h"
#include "quake/Clock.h"

#include <QDateTime>

#include <cstring>

namespace quakefuzz {

QString TextFrom(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    const auto* rest = reinterpret_cast<const char*>(data + 1);
    const auto restSize = static_cast<qsizetype>(size - 1);
    if (data[0] % 2 == 0)
        return QString::fromUtf8(rest, restSize);
    QString text(restSize / 2, Qt::Uninitialized);
    std::memcpy(text.data(), rest, static_cast<std::size_t>(restSize / 2) * 2);
    return text;
}

void PrepareProcess()
{
    static const bool prepared = [] {
        SetAppDir(QStringLiteral("/nonexistent/tremlark-fuzz"));
        const QDateTime fixed(QDate(2014, 4, 13), QTime(22, 49, 10));
        tremlark::SetClock([fixed] { return fixed; });
        return true;
    }();
    (void)prepared;
}

} // namespace quakefuzz
