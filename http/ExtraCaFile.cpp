/*
 * Takes the extra CA file's path from the environment, empty when unset.
 */
#include "wrenhttp/ExtraCaFile.h"

#include <cstdlib>

namespace wrenpost {

std::string ExtraCaFile()
{
    const char* value = std::getenv("WRENPOST_CA_FILE");
    return value ? value : "";
}

} // namespace wrenpost
