#pragma once

#include <string>

namespace wrenpost {

// Service hosts ("https://host[:port]", no trailing slash): the build's defaults unless the
// WRENPOST_API_HOST / WRENPOST_UPLOAD_HOST / WRENPOST_SITE_HOST environment variables say otherwise.
std::string ApiHost();
std::string UploadHost();
std::string SiteHost();

// WRENPOST_CA_FILE: a PEM file of extra certificate authorities to trust; empty when unset.
std::string ExtraCaFile();

} // namespace wrenpost
