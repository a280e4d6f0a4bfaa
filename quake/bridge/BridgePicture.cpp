#include "BridgePicture.h"

#include "platform/PrivateFile.h"
#include "quake/MapImagePath.h"
#include "quake/TremlarkLog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tremlark::bridge {
namespace {

bool IsPrintableAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

bool SaveBridgePicture(const std::string& imageNumber, const std::string& png, const QString& place)
{
    if (imageNumber.empty()) {
        WriteErrorLog(place, QStringLiteral("a picture without its image number; not saved"));
        return false;
    }
    if (!IsPrintableAscii(imageNumber)) {
        // The number itself stays out of the log, as MapImagePath keeps it.
        WriteErrorLog(place, QStringLiteral("image number is not printable ASCII; the picture is not saved"));
        return false;
    }
    const QString path = MapImagePath(QString::fromLatin1(imageNumber), place);
    if (path.isEmpty())
        return false; // MapImagePath said why
    try {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot make the folder " + folder.toStdString());
        platform::WritePrivateFile(path.toStdString(), png);
    } catch (const std::exception& e) {
        // A number is short; one that is not stays short in the log too.
        WriteErrorLog(place,
                      QStringLiteral("the picture Img%1.png cannot be saved: %2")
                          .arg(QString::fromLatin1(imageNumber).left(40), QString::fromUtf8(e.what()).left(300)));
        return false;
    }
    return true;
}

} // namespace tremlark::bridge
