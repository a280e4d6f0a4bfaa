#include "Clock.h"
#include "HttpText.h"
#include "JsonText.h"
#include "ServiceHosts.h"
#include "TWrenpost2ClassUnit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace wrenpost {

namespace {

constexpr std::size_t kSegmentSize = 4194304;
constexpr auto kParallelLimit = std::chrono::minutes(5);
constexpr auto kStatusLimit = std::chrono::seconds(30);

constexpr const char* kMediaTypes[] = {".png:image/png", ".jpg:image/jpeg", ".jpeg:image/jpeg",
                                       ".gif:image/gif", ".mp4:video/mp4",  ".webp:image/webp"};

std::string UploadUrl()
{
    return UploadHost() + "/1.1/media/upload.json";
}

std::string Extension(const std::string& fileName)
{
    const std::string name = std::filesystem::path(fileName).filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The category the service wants with INIT; empty: no such field.
std::string MediaCategory(const std::string& mediaType)
{
    if (mediaType == "video/mp4")
        return "tweet_video";
    if (mediaType == "image/gif")
        return "tweet_gif";
    return IsPostingConfig() ? "" : "tweet_image";
}

TMultipartForm AppendForm(const std::string& mediaId, std::size_t index, const std::string& segment)
{
    TMultipartForm form;
    form.AddField("command", "APPEND");
    form.AddField("media_id", mediaId);
    form.AddField("segment_index", std::to_string(index));
    form.AddBytes("media", segment.data(), segment.size());
    return form;
}

// Segments of an abandoned upload may still be running when the next APPEND phase starts; a
// phase number keeps them from counting in it.
std::mutex PhaseLock;
std::uint64_t CurrentPhase = 0;

std::uint64_t StartAppendPhase()
{
    std::lock_guard guard(PhaseLock);
    InFlightCount = 0;
    FailedCount = 0;
    return ++CurrentPhase;
}

void SegmentEnded(std::uint64_t phase, bool succeeded)
{
    std::lock_guard guard(PhaseLock);
    if (phase != CurrentPhase)
        return;
    if (succeeded)
        --InFlightCount;
    else
        ++FailedCount;
}

// One parallel segment: its own thread, client and buffer; only the process-wide counters are
// shared. It may outlive the upload that started it, so it holds nothing of the client object.
void AsyncHTTP_v1(const std::string& url, const std::string& header, std::string segment, std::size_t index,
                  const std::string& mediaId, std::uint64_t phase)
{
    if (url.empty())
        return;
    ++InFlightCount;
    std::thread([url, header, segment = std::move(segment), index, mediaId, phase] {
        try {
            auto client = NewHttpClient();
            client->AddHeader("Authorization", header);
            client->SetContentType("multipart/form-data");
            client->PostMultipart(url, AppendForm(mediaId, index, segment));
            SegmentEnded(phase, true);
        } catch (...) {
            SegmentEnded(phase, false); // no report of its own: the waiting loop ends the phase
        }
    }).detach();
}

} // namespace

std::string MediaTypeOf(const std::string& FileName)
{
    std::string ext = Extension(FileName);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext.empty())
        return {};
    for (const std::string entry : kMediaTypes)
        if (entry.rfind(ext, 0) == 0)
            return entry.substr(entry.find(':') + 1);
    return {};
}

int CheckAfterSecs(const std::string& Text)
{
    if (Text.find("check_after_secs") == std::string::npos)
        return 0;
    const TJsonValue v = ReadJsonText(Text, "processing_info.check_after_secs");
    int value = 0;
    const auto [end, ec] = std::from_chars(v.Text.data(), v.Text.data() + v.Text.size(), value);
    return v.Present && ec == std::errc() && end == v.Text.data() + v.Text.size() ? value : 0;
}

std::string TWrenpost2::DoUploadImage_v1(const std::string& FileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec))
        return {};
    std::string result, statusText;
    try {
        const std::string url = UploadUrl();
        auto client = NewHttpClient();
        client->AddHeader("Authorization", CreateSignature(THTTPMethod::hmPost, url, ""));
        client->SetContentType("multipart/form-data");
        TMultipartForm form;
        form.AddFile("media", FileName);
        const THttpResponse response = client->PostMultipart(url, form);
        statusText = response.StatusText;
        if (!response.Body.empty()) {
            result = ReadJsonText(StreamToText(response.Body), "media_id_string").Text;
            ReportPostingInfo("DoUploadImage_v1: Done-", result);
        }
    } catch (const std::exception& e) {
        ReportError(IsPostingConfig() ? "TWrenpost2.UploadImage_v1" : "TWrenpost2.UploadImage", e.what());
    }
    if (result.empty())
        ReportPostingInfo("DoUploadImage_v1", statusText);
    return result;
}

std::string TWrenpost2::DoChunkedUploadMedia_v1(const std::string& FileName)
{
    std::error_code ec;
    const std::string mediaType = MediaTypeOf(FileName);
    if (!std::filesystem::is_regular_file(FileName, ec) || std::filesystem::file_size(FileName, ec) == 0 || ec ||
        mediaType.empty())
        return {};
    std::string result, statusText;
    try {
        const std::string url = UploadUrl();
        const std::string header = CreateSignature(THTTPMethod::hmPost, url, "");
        auto client = NewHttpClient();
        client->AddHeader("Authorization", header);
        client->SetContentType("multipart/form-data");

        TMultipartForm init;
        init.AddField("command", "INIT");
        init.AddField("total_bytes", std::to_string(std::filesystem::file_size(FileName)));
        init.AddField("media_type", mediaType);
        if (const std::string category = MediaCategory(mediaType); !category.empty())
            init.AddField("media_category", category);
        THttpResponse response = client->PostMultipart(url, init);
        statusText = response.StatusText;
        const std::string initText = StreamToText(response.Body);
        const std::string mediaId = initText.empty() ? "" : ReadJsonText(initText, "media_id_string").Text;
        if (!mediaId.empty()) {
            ReportInfo("DoChunkedUploadMedia_v1-INIT", "Done");
            if (DoUploadMediaAppend_v1(FileName, mediaId, header, mediaType)) {
                TMultipartForm finalize;
                finalize.AddField("command", "FINALIZE");
                finalize.AddField("media_id", mediaId);
                response = client->PostMultipart(url, finalize);
                statusText = response.StatusText;
                const std::string finalText = StreamToText(response.Body);
                if (!finalText.empty()) {
                    result = mediaId;
                    const int checkAfter = CheckAfterSecs(finalText);
                    ReportInfo("DoChunkedUploadMedia_v1-FINALIZE", "Done");
                    if (checkAfter > 0 && !DoUploadMediaStatus_v1(mediaId, checkAfter))
                        result.clear();
                    ReportPostingInfo("DoChunkedUploadMedia_v1: all Done-", result);
                }
            }
        }
    } catch (const std::exception& e) {
        ReportError("TWrenpost2.DoChunkedUploadMedia_v1", e.what());
    }
    if (result.empty())
        ReportPostingInfo("DoChunkedUploadMedia_v1", statusText);
    return result;
}

bool TWrenpost2::DoUploadMediaAppend_v1(const std::string& FileName, const std::string& MediaId,
                                        const std::string& Header, const std::string& /*MediaType*/)
{
    try {
        std::ifstream file(FileName, std::ios::binary);
        if (!file)
            throw std::runtime_error("Cannot open file \"" + FileName + "\"");
        const std::string url = UploadUrl();
        auto client = NewHttpClient();
        client->AddHeader("Authorization", Header);
        const std::uintmax_t size = std::filesystem::file_size(FileName);
        const bool parallel = AsyncChunkedMediaUpload && size > kSegmentSize;
        const std::uint64_t phase = StartAppendPhase();

        std::string segment; // reused by the sequential mode
        std::size_t index = 0;
        for (std::uintmax_t read = 0; read < size; ++index) {
            if (FailedCount > 0)
                return false;
            const std::size_t length = static_cast<std::size_t>(std::min<std::uintmax_t>(kSegmentSize, size - read));
            segment.resize(length);
            if (!file.read(segment.data(), static_cast<std::streamsize>(length)))
                throw std::runtime_error("Cannot read file \"" + FileName + "\"");
            read += length;
            if (parallel)
                AsyncHTTP_v1(url, Header, std::move(segment), index, MediaId, phase);
            else
                client->PostMultipart(url, AppendForm(MediaId, index, segment));
        }
        if (parallel) {
            // Checked every 100 ms rather than every second: the upload ends with its last segment.
            const auto start = SteadyNow();
            while (InFlightCount != 0) {
                if (!WaitStep() || FailedCount > 0 || SteadyNow() - start >= kParallelLimit)
                    return false;
            }
        }
        ReportInfo("DoChunkedUploadMedia_v1-APPEND", "Done");
        return true;
    } catch (const std::exception& e) {
        ReportError("TWrenpost2.DoUploadMediaAppend_v1", e.what());
        return false;
    }
}

bool TWrenpost2::DoUploadMediaStatus_v1(const std::string& MediaId, int CheckAfter)
{
    try {
        const std::string url = UploadUrl();
        auto client = NewHttpClient();
        client->AddHeader("Authorization",
                          CreateSignature(THTTPMethod::hmGet, url, "command=STATUS&media_id=" + MediaId));
        client->SetContentType("application/json");
        const auto start = SteadyNow();
        while (true) {
            if (SteadyNow() - start >= kStatusLimit) {
                ReportInfoLine("DoUploadMediaStatus_v1", "Timeout", "Timeout");
                return false;
            }
            const std::string waiting = std::to_string(CheckAfter) + " seconds";
            ReportInfoLine("status=waiting ", waiting, "status=waiting " + waiting);
            if (!WaitSeconds(CheckAfter))
                return false;
            const std::string text = StreamToText(client->Get(url + "?command=STATUS&media_id=" + MediaId).Body);
            const std::string state = ReadJsonText(text, "processing_info.state").Text;
            if (state == "succeeded") {
                ReportInfo("DoUploadMediaStatus_v1", "Done");
                return true;
            }
            if (state == "failed") {
                ReportInfo("DoUploadMediaStatus_v1", "failed");
                return false;
            }
            CheckAfter = CheckAfterSecs(text);
        }
    } catch (const std::exception& e) {
        ReportError("TWrenpost2.DoUploadMediaStatus_v1", e.what());
        return false;
    }
}

} // namespace wrenpost
