#pragma once

#include <QString>

namespace tremlark {

// AppDir/UpImages/Img<number>.png for the receiver's image number; "" for an empty number.
// A number that could lead the path out of that folder (a path separator, "..", a drive colon or a
// control character) gives "" too, and one error-log line under place.
QString MapImagePath(const QString& imageNumber, const QString& place);

} // namespace tremlark
