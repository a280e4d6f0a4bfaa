#include "UploadClient.h"

#include "EmulatorAuthorization.h"
#include "emulator/OAuthSettings.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace {

// The process's peak resident set, from the kernel's own bookkeeping.
long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int RunUploadClient(const std::string& mode, const std::string& file)
{
    const emulator::TOAuthSettings application; // the emulator's bundled test application
    const char* site = std::getenv("WRENPOST_SITE_HOST");
    wrenpost::TWrenpost2 client(wrenpost::PostingHostSettings(
        [](const std::string& where, const std::string& what) { std::cerr << where << ": " << what << "\n"; },
        [](const std::string&, const std::string&) {}));
    if (!site || !testsupport::AuthorizeV1(client, application, site)) {
        std::cerr << "bench_chunked_upload: the client was not authorised\n";
        return 1;
    }

    std::string mediaId, seconds;
    std::chrono::steady_clock::time_point start, end;
    if (mode != "idle") {
        client.AsyncChunkedMediaUpload = mode == "parallel";
        start = std::chrono::steady_clock::now();
        mediaId = client.DoChunkedUploadMedia_v1(file);
        end = std::chrono::steady_clock::now();
        const std::chrono::duration<double> took = end - start;
        if (mediaId.empty()) {
            std::cerr << "bench_chunked_upload: the " << mode << " upload failed\n";
            return 1;
        }
        seconds = std::to_string(took.count());
    }
    std::cout << "media=" << mediaId << " seconds=" << seconds << " hwm_kib=" << PeakResidentKiB()
              << " from_ns=" << start.time_since_epoch().count() << " to_ns=" << end.time_since_epoch().count()
              << std::endl;
    return 0;
}
