#pragma once

#include "wrenhttp/ExtraCaFile.h" // ExtraCaFile(), the authorities every connection trusts as well

#include <string>

namespace wrenpost {

// Service hosts ("https://host[:port]", no trailing slash): the build's defaults unless the
// WRENPOST_API_HOST / WRENPOST_UPLOAD_HOST / WRENPOST_SITE_HOST environment variables say otherwise.
std::string ApiHost();
std::string UploadHost();
std::string SiteHost();

} // namespace wrenpost
