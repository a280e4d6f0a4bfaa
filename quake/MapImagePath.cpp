#include "quake/MapImagePath.h"

#include "quake/TremlarkCommonUnit.h"

#include <QDir>

namespace tremlark {
namespace {

bool IsSafeImageNumber(const QString& number)
{
    if (number.contains(QStringLiteral("..")))
        return false;
    for (const QChar ch : number) {
        if (ch == u'/' || ch == u'\\' || ch == u':' || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

QString MapImagePath(const QString& imageNumber, const QString& place)
{
    if (imageNumber.isEmpty())
        return {};
    if (!IsSafeImageNumber(imageNumber)) {
        // The number itself stays out of the log: it may hold line breaks.
        WriteErrorLog(place, QStringLiteral("image number holds a path or control character; posting the text alone"));
        return {};
    }
    const QChar sep = QDir::separator();
    return AppDir() + sep + QStringLiteral("UpImages") + sep + QStringLiteral("Img") + imageNumber +
           QStringLiteral(".png");
}

} // namespace tremlark
