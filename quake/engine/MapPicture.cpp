#include "quake/engine/MapPicture.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace tremlark {

TMapPicture ReadMapPicture(const QString& path)
{
    TMapPicture map;
    if (path.isEmpty())
        return map;
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        map.Trouble = QStringLiteral("there is no file %1").arg(path);
        return map;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        map.Trouble = QStringLiteral("the file %1 cannot be read: %2").arg(path, file.errorString());
        return map;
    }
    // As it is when the file is a picture of a type every network shows; any network that
    // needs it smaller makes it so.
    std::optional<TImageUpload> picture = ShrinkImageToLimit(file.readAll(), std::numeric_limits<qint64>::max());
    if (!picture) {
        map.Trouble = QStringLiteral("the file %1 is no picture").arg(path);
        return map;
    }
    map.Picture = std::make_shared<const TImageUpload>(std::move(*picture));
    return map;
}

} // namespace tremlark
