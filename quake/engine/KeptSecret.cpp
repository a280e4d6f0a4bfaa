/*
 * Keeps one secret in memory and in a protected file; a failure to read or write it is logged
 * under the caller's place, not thrown.
 */
#include "quake/engine/KeptSecret.h"

#include "common/AppFolder.h"
#include "platform/ProtectedTextFile.h"
#include "quake/TremlarkLog.h"

#include <exception>

namespace tremlark {
namespace {

std::filesystem::path PathOf(const char* fileName)
{
    return AppFilePath(QString::fromLatin1(fileName)).toStdString();
}

} // namespace

void TKeptSecret::Read(const QString& place)
{
    try {
        // When reading throws, the assignment is not reached and the earlier value stays.
        FValue =
            QString::fromStdString(platform::ReadProtectedText(PathOf(FFileName)).value_or(std::string())).trimmed();
    } catch (const std::exception& e) {
        WriteErrorLog(place, FWhat + QStringLiteral(" cannot be read: ") + QString::fromUtf8(e.what()));
    }
}

void TKeptSecret::Replace(const QString& typed, bool onDisk, const QString& place)
{
    if (typed.isEmpty() || typed == FValue)
        return;
    // Set before the write, so the new secret is in use even when it cannot be kept.
    FValue = typed;
    if (!onDisk)
        return;
    try {
        platform::WriteProtectedText(PathOf(FFileName), typed.toStdString());
    } catch (const std::exception& e) {
        WriteErrorLog(place, FWhat + QStringLiteral(" cannot be kept: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace tremlark
