#pragma once

#include <QString>

#include <string>

namespace tremlark::bridge {

// Saves the receiver's map picture the bridge sent as AppDir/UpImages/Img<number>.png, where the
// record naming it finds it: written under a temporary name and renamed, readable by the owner
// alone. A number that could lead out of that folder (MapImagePath's rules), or that is not
// printable ASCII, gives no file and one error line under place, as does a failed write; false then.
bool SaveBridgePicture(const std::string& imageNumber, const std::string& png, const QString& place);

} // namespace tremlark::bridge
