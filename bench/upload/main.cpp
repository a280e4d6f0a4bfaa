// bench_chunked_upload [--runs N] [--mib SIZE] [--bandwidth BYTES_PER_SEC] [--rtt MS]
//
// Chunked upload of an MP4-named file through the client library to the emulator, whose request
// bodies are paced per request like a real uplink: sequential segments against parallel ones, in
// both media upload protocols (v1.1 and v2).
// Each run is a fresh client process, so its peak resident memory is the client's alone; the
// emulator, which holds the uploaded file, stays in this process.
// With --rtt, only the parallel upload, with the emulator behind a relay that puts it MS
// milliseconds of round trip away; each run also counts the connections the upload opened.
#include "ChildProcess.h"
#include "EmulatorHosts.h"
#include "RttRelay.h"
#include "UploadClient.h"
#include "emulator/Emulator.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The defaults are what a run without options uses: three runs per mode, 64 MiB, 8 MiB/s and no
// relay. ParseSettings replaces them one by one.
struct Settings
{
    int Runs = 3;
    std::size_t MiB = 64;
    // In bytes per second: 8 << 20 is 8,388,608.
    std::size_t Bandwidth = 8 << 20;
    int RttMs = 0; // 0: no relay
};

struct Run
{
    double Seconds = 0;
    long PeakKiB = 0;
    // Steady-clock readings made in the client process and handed to the relay in this one, so
    // both processes must read the same clock. They stay at the clock's epoch when the client
    // prints no from_ns or to_ns.
    std::chrono::steady_clock::time_point From, To; // the upload alone
    std::size_t Connections = 0;                    // opened through the relay during the upload
};

// Owns one temporary directory and removes it with its contents when the scope ends, also when an
// exception unwinds it. Copying is deleted because a second owner would remove the folder under
// the first.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // path is final only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_upload-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        FPath = pattern;
    }
    ~TempFolder()
    {
        // The overload with an error code keeps the destructor from throwing on a failed removal,
        // which would end the program if it came during unwinding.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// Gives 64 lowercase hex digits for the 32-byte digest. Measure compares this text for equality
// with the digest in the emulator's record, so its case and padding matter.
std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::ostringstream hex;
    // The width holds for one output only and must be set again for each byte. The cast makes the
    // stream print a number rather than a character: byte 10 becomes "0a".
    for (unsigned char byte : digest)
        hex << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(byte);
    return hex.str();
}

// Incompressible content, so that nothing on the way can make the file smaller.
std::string WriteClip(const std::filesystem::path& path, std::size_t size)
{
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes for the same size, so separate benchmark runs upload
    // identical content.
    std::mt19937_64 generator(20261215);
    // Fills whole 8-byte words, and a remainder shorter than that would stay zero. Sizes in whole
    // MiB leave no remainder.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = generator();
        std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a client process opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Sha256Hex(bytes);
}

// "media=ID seconds=S hwm_kib=K" into its values.
Run ParseRun(const std::string& line, std::string& mediaId)
{
    Run run;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        // For a word without "=", find gives npos, and npos + 1 wraps to 0, so name and value both
        // become the whole word. Such a word passes unnoticed unless it is spelled like one of the
        // names below.
        const auto eq = word.find('=');
        const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
        if (name == "media")
            mediaId = value;
        else if (name == "seconds" && !value.empty())
            run.Seconds = std::stod(value);
        else if (name == "hwm_kib")
            run.PeakKiB = std::stol(value);
        else if (name == "from_ns")
            run.From = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(value)));
        else if (name == "to_ns")
            run.To = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(value)));
    }
    // The peak is the one value a line must carry. The others keep their defaults when absent, but
    // a number that cannot be read makes stod, stol or stoll throw.
    if (run.PeakKiB <= 0)
        throw std::runtime_error("unexpected client output: " + line);
    return run;
}

// Sorts its own copy, so the caller's order stays. An even count averages the two middle values:
// 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. It needs at least one value, since for none the index n / 2
// - 1 wraps round.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One client process per run; checks that the emulator got the whole file. With a relay, counts
// the connections it accepted during each upload.
std::vector<Run> Measure(emulator::TEmulator& server, const std::string& mode, const std::string& clip,
                         const std::string& digest, int runs, const rttrelay::TRttRelay* relay = nullptr)
{
    std::vector<Run> measured;
    for (int i = 0; i < runs; ++i) {
        std::string mediaId;
        // Starts this program again with --client, which main hands to RunUploadClient. The answer
        // is the client's output line, and the media ID in it ties the run to the emulator's
        // record.
        measured.push_back(ParseRun(RunSelf({"--client", mode, clip}), mediaId));
        if (relay)
            measured.back().Connections = relay->ConnectionsBetween(measured.back().From, measured.back().To);
        // An idle client uploads nothing and is there for its memory figure, so there is no file
        // to check.
        if (mode != "idle") {
            bool whole = false;
            // The server is shared by all runs, so the record is matched by this run's media ID.
            // It must also be finalized and carry the clip's digest, or a partial upload would be
            // timed as a full one.
            for (const emulator::TMediaRecord& record : server.Media())
                whole = whole || (record.Id == mediaId && record.Finalized && record.Sha256 == digest);
            if (!whole)
                throw std::runtime_error("the " + mode + " upload did not arrive whole");
            // Reads back the variable the calling loop set for the client processes; unset counts
            // as v1.1. The check below stops the benchmark if the client used the other protocol,
            // whose times would otherwise be printed under the wrong name.
            const char* protocol = std::getenv("WRENPOST_MEDIA_API");
            const std::string uploadPath =
                protocol && std::string(protocol) == "v2" ? "/2/media/upload" : "/1.1/media/upload.json";
            // rfind with position 0 is a starts-with test, so "/2/media/upload/7/append" passes
            // for v2. Paths without "/media/" are not looked at.
            for (const emulator::TRecordedRequest& request : server.Requests())
                if (request.Path.find("/media/") != std::string::npos && request.Path.rfind(uploadPath, 0) != 0)
                    throw std::runtime_error("the " + mode + " upload went to " + request.Path);
        }
        server.ClearRequests(); // the log keeps every body; the next run need not carry them
        std::cout << "  " << mode << " run " << i + 1 << ": " << std::fixed << std::setprecision(2)
                  << measured.back().Seconds << " s, peak " << measured.back().PeakKiB / 1024.0 << " MiB";
        if (relay)
            std::cout << ", " << measured.back().Connections << " connection(s) opened during the upload";
        std::cout << std::endl;
    }
    return measured;
}

// Reads name and value pairs. An unknown name, a malformed value or a number out of range gives
// nullopt, which main answers with the usage text.
std::optional<Settings> ParseSettings(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        // Digits alone, twelve at most, keep stoull from throwing: 999999999999 fits in 64 bits.
        // Signs, as in "-5", and fractions, as in "1.5", are refused here.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 12)
            return std::nullopt;
        const auto number = std::stoull(value);
        // A zero for --runs, --mib or --rtt matches no branch and ends in the refusal below, while
        // --bandwidth accepts zero.
        if (name == "--runs" && number > 0)
            settings.Runs = static_cast<int>(number);
        else if (name == "--mib" && number > 0)
            settings.MiB = number;
        else if (name == "--bandwidth")
            settings.Bandwidth = number;
        else if (name == "--rtt" && number > 0 && number <= 60000)
            settings.RttMs = static_cast<int>(number);
        else
            return std::nullopt;
    }
    // argc counts the program name, so complete pairs make it odd. With argc 4 the loop reads one
    // pair and stops before the last option, which has no value; that is refused here.
    if (argc % 2 == 0)
        return std::nullopt;
    return settings;
}

// The parallel upload with the emulator a round trip away, in both protocols.
int RelayBenchmark(const Settings& settings, emulator::TEmulator& server, int port, const std::string& clip,
                   const std::string& digest)
{
    // Lives until the function returns, so one relay serves both protocols and its total at the
    // end covers them together.
    const rttrelay::TRttRelay relay("127.0.0.1", port, std::chrono::milliseconds(settings.RttMs));
    const std::string relayUrl = "https://127.0.0.1:" + std::to_string(relay.Port());
    // The final 1 overwrites values already set, so that client processes started from here on
    // connect to the relay instead of straight to the emulator.
    for (const char* host : {"WRENPOST_API_HOST", "WRENPOST_UPLOAD_HOST", "WRENPOST_SITE_HOST"})
        setenv(host, relayUrl.c_str(), 1);
    std::cout << "parallel chunked upload of a " << settings.MiB << " MiB .mp4 through a relay at " << settings.RttMs
              << " ms round trip, request bodies paced at " << settings.Bandwidth / 1048576.0
              << " MiB/s per request, median of " << settings.Runs << " runs" << std::endl;
    for (const char* protocol : {"v1.1", "v2"}) {
        setenv("WRENPOST_MEDIA_API", protocol, 1);
        std::cout << "protocol " << protocol << ":" << std::endl;
        // Connection counts are kept as doubles so that Median serves for them too. An even number
        // of runs can give a half, which the output without decimals rounds: 3.5 shows as 4.
        std::vector<double> times, connections;
        for (const Run& run : Measure(server, "parallel", clip, digest, settings.Runs, &relay)) {
            times.push_back(run.Seconds);
            connections.push_back(static_cast<double>(run.Connections));
        }
        std::cout << std::fixed << std::setprecision(2) << protocol << " parallel at " << settings.RttMs
                  << " ms RTT: median " << Median(times) << " s, connections opened during the upload: median "
                  << std::setprecision(0) << Median(connections) << std::endl;
    }
    std::cout << "connections the relay accepted in all: " << relay.ConnectionsAccepted() << std::endl;
    return 0;
}

// Prepares the clip and the emulator, then either hands over to RelayBenchmark or compares both
// upload modes in both protocols. The folder is declared before the server, so it is destroyed
// after it.
int Benchmark(const Settings& settings)
{
    TempFolder folder;
    const std::string clip = (folder.Path() / "clip.mp4").string();
    // The shift turns MiB into bytes: 64 << 20 is 67,108,864.
    const std::string digest = WriteClip(clip, settings.MiB << 20);

    emulator::TEmulator server;
    const int port = server.Start();
    emulator::TOAuthSettings application;
    server.EnableOAuth(application);
    server.EnableApi();
    // The pace holds for one request body, which is what gives parallel segments their advantage.
    // With the defaults, 64 MiB sent one segment after another at 8 MiB/s needs about 8 seconds.
    server.SetBodyBandwidth(settings.Bandwidth);
    testsupport::UseEmulatorHosts(server);
    if (settings.RttMs > 0)
        return RelayBenchmark(settings, server, port, clip, digest);

    std::cout << "chunked upload of a " << settings.MiB << " MiB .mp4, request bodies paced at "
              << settings.Bandwidth / 1048576.0 << " MiB/s per request, median of " << settings.Runs << " runs"
              << std::endl;
    // One run is the baseline for memory: what a client process takes without an upload. It is
    // subtracted from the peaks below.
    const Run idle = Measure(server, "idle", clip, digest, 1).front();
    std::cout << std::fixed << std::setprecision(2) << "idle client peak resident:      " << idle.PeakKiB / 1024.0
              << " MiB" << std::endl;
    for (const char* protocol : {"v1.1", "v2"}) {
        setenv("WRENPOST_MEDIA_API", protocol, 1); // the client processes take it from here
        std::cout << "protocol " << protocol << ":" << std::endl;
        std::vector<double> times[2];
        // Index 0 is sequential and 1 is parallel, as in modes. Memory keeps the highest peak of
        // the runs, not the median, so a single run that takes too much still counts against the
        // target.
        long peaks[2] = {0, 0};
        const char* modes[2] = {"sequential", "parallel"};
        for (int m = 0; m < 2; ++m)
            for (const Run& run : Measure(server, modes[m], clip, digest, settings.Runs)) {
                times[m].push_back(run.Seconds);
                peaks[m] = std::max(peaks[m], run.PeakKiB);
            }
        const double sequential = Median(times[0]);
        const double parallel = Median(times[1]);
        const double ratio = sequential / parallel;
        // From KiB to MiB: a peak of 20480 over an idle 10240 gives 10, which meets the target of
        // 16.
        const double overIdle = (peaks[0] - idle.PeakKiB) / 1024.0;
        std::cout << std::fixed << std::setprecision(2);
        std::cout << protocol << " sequential: median " << sequential << " s, peak resident " << peaks[0] / 1024.0
                  << " MiB (" << overIdle << " MiB over idle)\n"
                  << protocol << " parallel:   median " << parallel << " s, peak resident " << peaks[1] / 1024.0
                  << " MiB (" << (peaks[1] - idle.PeakKiB) / 1024.0 << " MiB over idle)\n"
                  << protocol << " speed-up (sequential / parallel): " << ratio << "x\n"
                  << protocol << " target parallel >= 6x faster:     " << (ratio >= 6 ? "met" : "NOT met") << "\n"
                  << protocol << " target sequential <= idle + 16 MiB: " << (overIdle <= 16 ? "met" : "NOT met")
                  << std::endl;
    }
    // The targets are reported, not enforced: the exit code is 0 also when one is not met.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // Must come before ParseSettings, which does not know --client and would answer a child
        // process with the usage text.
        if (argc == 4 && std::string(argv[1]) == "--client")
            return RunUploadClient(argv[2], argv[3]);
        const auto settings = ParseSettings(argc, argv);
        if (!settings) {
            std::cerr << "usage: bench_chunked_upload [--runs N] [--mib SIZE] [--bandwidth BYTES_PER_SEC] [--rtt MS]\n";
            // Exit code 2 means wrong arguments, 1 a benchmark or client that failed with an
            // exception.
            return 2;
        }
        return Benchmark(*settings);
    } catch (const std::exception& error) {
        std::cerr << "bench_chunked_upload: " << error.what() << std::endl;
        return 1;
    }
}
