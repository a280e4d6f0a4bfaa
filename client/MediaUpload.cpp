/*
 * Uploads media and returns its id, or an empty string if the upload does not succeed. A picture
 * can go up in one signed POST; a media file can go through INIT, APPEND in segments, FINALIZE
 * and, when the answer asks for it, STATUS polling. The wire picked by FMediaUploadApi supplies
 * addresses, forms and answer paths, so the phases run alike for both protocols. Errors are thrown
 * inside a phase and caught and logged in the method that runs it. Parallel segments report back
 * only through process-wide counters and g_phase.
 */
#include "MediaUploadWire.h"
#include "Reports.h"
#include "wrenhttp/HttpText.h"
#include "wrenpost2/Clock.h"
#include "wrenpost2/JsonText.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"
#include "wrenpost2/Waits.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace wrenpost {

namespace {

constexpr std::size_t SegmentSize = 4194304;
// Limits the wait after the last segment has been started, not the whole APPEND phase.
constexpr auto ParallelLimit = std::chrono::minutes(5);
constexpr auto StatusLimit = std::chrono::seconds(30);
// An answer without check_after_secs gives no pace: asking again at once would spend the
// endpoint's rate limit within the 30 s, so wait 1 s, then longer each time.
constexpr int FirstStatusPause = 1;
constexpr int LongestStatusPause = 5;
constexpr std::size_t AnswerExcerpt = 200;

// Each entry is an extension, a colon and a media type. Lookup takes the first match, so
// "image/jpeg" leads back to ".jpg" and not to ".jpeg".
constexpr const char* MediaTypes[] = {".png:image/png", ".jpg:image/jpeg", ".jpeg:image/jpeg",
                                      ".gif:image/gif", ".mp4:video/mp4",  ".webp:image/webp"};

std::string Extension(const std::string& fileName)
{
    // The directory part is cut off first, so a dot in a folder name does not count: "a.b/c" has
    // no extension.
    const std::string name = std::filesystem::path(fileName).filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The name a picture from memory goes up under, by its media type.
std::string PictureFileName(const std::string& mediaType)
{
    for (const std::string entry : MediaTypes)
        if (entry.substr(entry.find(':') + 1) == mediaType)
            return "picture" + entry.substr(0, entry.find(':'));
    return "picture";
}

// Returns 0 when the answer names no usable wait. The value must be a whole integer to its last
// character: 5 gives 5, while 2.5 stops at the dot and gives 0. A negative number passes through,
// so callers test for values above 0.
int CheckAfterSecsAt(const std::string& text, const std::string& processingInfo)
{
    // This cheap search spares parsing an answer that cannot hold the field.
    if (text.find("check_after_secs") == std::string::npos)
        return 0;
    const TJsonValue v = ReadJsonText(text, processingInfo + ".check_after_secs");
    int value = 0;
    const auto [end, ec] = std::from_chars(v.Text.data(), v.Text.data() + v.Text.size(), value);
    return v.Present && ec == std::errc() && end == v.Text.data() + v.Text.size() ? value : 0;
}

// An answer outside 200-299 is a failed phase, whatever its body holds: going on would name
// media in a tweet that the service never completed, and the service refuses the whole tweet.
void RequireSuccess(const THttpResponse& response, const std::string& phase)
{
    if (response.Succeeded())
        return;
    // The body is cut to 200 bytes and its line breaks become spaces, which keeps the failure
    // short and on one line in a log.
    std::string excerpt = response.Body.substr(0, AnswerExcerpt);
    std::replace_if(
        excerpt.begin(), excerpt.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    throw std::runtime_error(phase + " answered " + std::to_string(response.StatusCode) + " " + response.StatusText +
                             (excerpt.empty() ? "" : ": " + excerpt));
}

// The authorization header is fixed for the life of the client, so a client serves only requests
// that its signature covers; another address needs another client. The abort flag is held by
// pointer and must outlive the client.
std::unique_ptr<THttpClient> SignedClient(std::shared_ptr<TConnectionPool> pool, const std::string& authorization,
                                          const std::string& contentType, const std::atomic<bool>* abort)
{
    auto client = NewHttpClient(std::move(pool));
    client->SetAbortFlag(abort);
    client->AddHeader("Authorization", authorization);
    client->SetContentType(contentType);
    return client;
}

// Segments of an abandoned upload may still be running when the next APPEND phase starts; a
// phase number keeps them from counting in it. The first failure of the phase is kept for its log.
struct TAppendPhase
{
    std::mutex Lock;
    std::uint64_t Number = 0;
    std::string FirstFailure;
    std::string FailedStatusText;
    std::uint64_t BytesDone = 0; // of the segments the service took
};
TAppendPhase g_phase;

// Resetting the counts and raising the number happen under one lock. A segment of an earlier phase
// therefore either counts before the reset, which wipes it, or finds a different number and is
// ignored.
std::uint64_t StartAppendPhase()
{
    std::lock_guard guard(g_phase.Lock);
    InFlightCount = 0;
    FailedCount = 0;
    g_phase.FirstFailure.clear();
    g_phase.FailedStatusText.clear();
    g_phase.BytesDone = 0;
    return ++g_phase.Number;
}

// Only a success lowers InFlightCount. After a failure it stays above zero, and the waiting loop
// ends on FailedCount instead.
void SegmentSucceeded(std::uint64_t phase, std::size_t bytes)
{
    std::lock_guard guard(g_phase.Lock);
    if (phase == g_phase.Number) {
        // Added before the in-flight count drops, so once that count reaches zero the byte total
        // is complete.
        g_phase.BytesDone += bytes;
        --InFlightCount;
    }
}

std::uint64_t BytesDoneInPhase()
{
    std::lock_guard guard(g_phase.Lock);
    return g_phase.BytesDone;
}

void SegmentFailed(std::uint64_t phase, const std::string& failure, const std::string& statusText)
{
    std::lock_guard guard(g_phase.Lock);
    if (phase != g_phase.Number)
        return;
    // Later failures are only counted; the texts of the first one stay.
    if (FailedCount++ == 0) {
        g_phase.FirstFailure = failure;
        g_phase.FailedStatusText = statusText;
    }
}

std::pair<std::string, std::string> FirstSegmentFailure()
{
    std::lock_guard guard(g_phase.Lock);
    return {g_phase.FirstFailure, g_phase.FailedStatusText};
}

// One parallel segment: its own thread, client and buffer; only the process-wide counters and the
// connection pool are shared. It may outlive the upload that started it, so it holds nothing of the
// client object but a share of the pool, and of the stop flag its upload raises when aborted.
void AsyncHTTP_v1(std::shared_ptr<TConnectionPool> pool, const std::string& url, const std::string& header,
                  std::string segment, std::size_t index, const std::string& mediaId,
                  std::shared_ptr<const TMediaUploadWire> wire, std::uint64_t phase,
                  std::shared_ptr<const std::atomic<bool>> stop)
{
    if (url.empty())
        return;
    // Counted before the thread starts. Counting inside the thread would let the waiting loop see
    // zero while a segment had not yet begun.
    ++InFlightCount;
    std::thread([pool = std::move(pool), url, header, segment = std::move(segment), index, mediaId, wire, phase,
                 stop = std::move(stop)] {
        // Declared outside the try block so that the handlers can pass on the status of a refused
        // answer; it stays empty if no answer came.
        std::string statusText;
        try {
            auto client = SignedClient(pool, header, "multipart/form-data", stop.get());
            const THttpResponse response = client->PostMultipart(url, wire->AppendForm(mediaId, index, segment));
            statusText = response.StatusText;
            RequireSuccess(response, "APPEND of segment " + std::to_string(index));
            SegmentSucceeded(phase, segment.size());
        } catch (const std::exception& e) {
            // An exception leaving the thread would end the process, so everything is caught here
            // and turned into a failure of the phase.
            SegmentFailed(phase, e.what(), statusText); // reported once, by the waiting loop
        } catch (...) {
            SegmentFailed(phase, "APPEND of segment " + std::to_string(index) + " failed", statusText);
        }
    }).detach();
}

} // namespace

void TWrenpost2::UploadProgress(std::uint64_t sent, std::uint64_t total) const
{
    if (!FUploadProgressEvent)
        return;
    // A host's display must not fail the upload it displays.
    try {
        FUploadProgressEvent(sent, total);
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.UploadProgress", e.what());
    }
}

std::string MediaTypeOf(const std::string& FileName)
{
    std::string ext = Extension(FileName);
    // "Photo.PNG" is looked up as ".png". The lambda takes unsigned char because tolower is
    // undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext.empty())
        return {};
    for (const std::string entry : MediaTypes)
        if (entry.rfind(ext, 0) == 0)
            return entry.substr(entry.find(':') + 1);
    return {};
}

// Reads the wait at the top-level path: {"processing_info":{"check_after_secs":5}} gives 5. An
// answer that nests this object under "data" gives 0 here; the upload itself asks the wire for the
// path.
int CheckAfterSecs(const std::string& Text)
{
    return CheckAfterSecsAt(Text, "processing_info");
}

// makeRequest gives the request for a wire and the size it sends.
template <typename MakeRequest> std::string TWrenpost2::DoSimpleUpload_v1(MakeRequest makeRequest)
{
    // Both stay outside the try block: an exception leaves result empty, and the status text seen
    // so far is still there for the closing log.
    std::string result, statusText;
    try {
        const auto wire = MediaUploadWire(FMediaUploadApi);
        // Called inside the try block, so an exception while the request is being built is logged
        // like a failed request.
        const auto [request, size] = makeRequest(*wire);
        auto client =
            SignedClient(FPool, CreateSignature(THTTPMethod::hmPost, request.Url, ""), "multipart/form-data", FAbort);
        UploadProgress(0, size);
        const THttpResponse response = SendUploadRequest(*client, request);
        statusText = response.StatusText;
        RequireSuccess(response, "The upload");
        // The full size is reported only once the service has accepted the upload.
        UploadProgress(size, size);
        if (!response.Body.empty()) {
            result = wire->MediaId(StreamToText(response.Body));
            ReportPostingInfo(FHostSettings, "DoUploadImage_v1: Done-", result);
        }
    } catch (const std::exception& e) {
        ReportError(FHostSettings,
                    FHostSettings.IsPostingConfig() ? "TWrenpost2.UploadImage_v1" : "TWrenpost2.UploadImage", e.what());
    }
    // Also reached without an exception, when a successful answer has no body or no id in it.
    if (result.empty())
        ReportPostingInfo(FHostSettings, "DoUploadImage_v1", statusText);
    return result;
}

std::string TWrenpost2::DoUploadImage_v1(const std::string& FileName)
{
    std::error_code ec;
    // The error_code overload does not throw: a path that is not a regular file gives an empty
    // result with no log entry.
    if (!std::filesystem::is_regular_file(FileName, ec))
        return {};
    return DoSimpleUpload_v1([&FileName](const TMediaUploadWire& wire) {
        return std::make_pair(wire.Simple(FileName), std::filesystem::file_size(FileName));
    });
}

std::string TWrenpost2::DoUploadImage_v1(const TTweetPicture& Picture)
{
    return DoSimpleUpload_v1([&Picture](const TMediaUploadWire& wire) {
        // Unlike a missing file this is logged, since DoSimpleUpload_v1 catches the exception; the
        // caller still gets an empty string.
        if (Picture.Bytes.empty())
            throw std::runtime_error("The picture has no bytes");
        return std::make_pair(wire.Simple(Picture.Bytes, PictureFileName(Picture.MediaType)),
                              static_cast<std::uintmax_t>(Picture.Bytes.size()));
    });
}

std::string TWrenpost2::DoChunkedUploadMedia_v1(const std::string& FileName)
{
    std::error_code ec;
    const std::string mediaType = MediaTypeOf(FileName);
    // On failure file_size returns the largest uintmax_t, which is not 0, so ec has to be tested
    // after it. Empty files and unknown types end here, before any request.
    if (!std::filesystem::is_regular_file(FileName, ec) || std::filesystem::file_size(FileName, ec) == 0 || ec ||
        mediaType.empty())
        return {};
    std::string result, statusText;
    try {
        // Shared because parallel segments may still use the wire after this call has returned.
        const std::shared_ptr<const TMediaUploadWire> wire = MediaUploadWire(FMediaUploadApi);
        const TUploadRequest init = wire->Init(std::filesystem::file_size(FileName), mediaType,
                                               wire->Category(mediaType, FHostSettings.Config));
        const std::string header = CreateSignature(THTTPMethod::hmPost, init.Url, "");
        auto client = SignedClient(FPool, header, "multipart/form-data", FAbort);
        THttpResponse response = SendUploadRequest(*client, init);
        client.reset(); // its connection goes back to the pool for the segments
        statusText = response.StatusText;
        RequireSuccess(response, "INIT");
        const std::string initText = StreamToText(response.Body);
        // Without an id the remaining phases are skipped, and only the status text is logged at
        // the end.
        const std::string mediaId = initText.empty() ? "" : wire->MediaId(initText);
        if (!mediaId.empty()) {
            ReportInfo(FHostSettings, "DoChunkedUploadMedia_v1-INIT", "Done");
            // Where a phase has an address of its own, it is signed for that address.
            const std::string appendUrl = wire->AppendUrl(mediaId);
            const std::string appendHeader =
                appendUrl == init.Url ? header : CreateSignature(THTTPMethod::hmPost, appendUrl, "");
            // The append phase logs its own failure and hands back the status text of a refused
            // segment through the last argument.
            if (DoUploadMediaAppend_v1(FileName, mediaId, appendHeader, mediaType, wire, statusText)) {
                const TUploadRequest finalize = wire->Finalize(mediaId);
                // With one address for all phases the INIT signature is used again. An address of
                // its own needs a new signature, and a request without a body gets no content
                // type.
                client = finalize.Url == init.Url
                             ? SignedClient(FPool, header, "multipart/form-data", FAbort)
                             : SignedClient(FPool, CreateSignature(THTTPMethod::hmPost, finalize.Url, ""),
                                            finalize.Body == TUploadRequest::TBody::None ? "" : "multipart/form-data",
                                            FAbort);
                response = SendUploadRequest(*client, finalize);
                statusText = response.StatusText;
                RequireSuccess(response, "FINALIZE");
                const std::string finalText = StreamToText(response.Body);
                if (!finalText.empty()) {
                    // The id is set first and cleared again if processing fails, times out or is
                    // aborted. With no wait named in the answer, the media counts as ready and no
                    // status request is made.
                    result = mediaId;
                    const int checkAfter = CheckAfterSecsAt(finalText, wire->ProcessingInfoPath());
                    ReportInfo(FHostSettings, "DoChunkedUploadMedia_v1-FINALIZE", "Done");
                    if (checkAfter > 0 && !DoUploadMediaStatus_v1(mediaId, checkAfter, *wire))
                        result.clear();
                    ReportPostingInfo(FHostSettings, "DoChunkedUploadMedia_v1: all Done-", result);
                }
            }
        }
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.DoChunkedUploadMedia_v1", e.what());
    }
    if (result.empty())
        ReportPostingInfo(FHostSettings, "DoChunkedUploadMedia_v1", statusText);
    return result;
}

// Reads the file in order and sends it in numbered segments, either one after another on a single
// client or each on its own thread. Returns true once the segments are accepted; errors are logged
// here and give false. StatusText changes only when a segment fails with a status text, otherwise
// the caller keeps the one from INIT.
bool TWrenpost2::DoUploadMediaAppend_v1(const std::string& FileName, const std::string& MediaId,
                                        const std::string& Header, const std::string& /*MediaType*/,
                                        const std::shared_ptr<const TMediaUploadWire>& Wire, std::string& StatusText)
{
    try {
        std::ifstream file(FileName, std::ios::binary);
        if (!file)
            throw std::runtime_error("Cannot open file \"" + FileName + "\"");
        const std::string url = Wire->AppendUrl(MediaId);
        auto client = SignedClient(FPool, Header, "", FAbort);
        const std::uintmax_t size = std::filesystem::file_size(FileName);
        // A file of exactly 4194304 bytes is a single segment and gains nothing from a thread, so
        // it is sent in sequence.
        const bool parallel = AsyncChunkedMediaUpload && size > SegmentSize;
        // Must come before the loop: a FailedCount left by an earlier upload would stop it at the
        // first segment.
        const std::uint64_t phase = StartAppendPhase();
        // Raised for the segments when this object's abort flag ends the upload: they may outlive it.
        const auto stopSegments = std::make_shared<std::atomic<bool>>(false);
        // Remembers the last total shown, so the event fires only when the total has changed and
        // not at each wait step. It is raised from this thread, not from the segment threads.
        std::uint64_t reported = 0;
        UploadProgress(0, size);
        const auto reportParallelProgress = [&] {
            if (const std::uint64_t done = BytesDoneInPhase(); done != reported)
                UploadProgress(reported = done, size);
        };

        std::string segment; // reused by the sequential mode
        std::size_t index = 0;
        for (std::uintmax_t read = 0; read < size; ++index) {
            // Once a parallel segment has failed the upload is lost, so no more of the file is
            // read or sent.
            if (FailedCount > 0)
                break;
            // A file of 10000000 bytes gives segments 0 and 1 of 4194304 bytes and segment 2 of
            // 1611392.
            const std::size_t length = static_cast<std::size_t>(std::min<std::uintmax_t>(SegmentSize, size - read));
            // In parallel mode the string was moved from in the last turn, so its size is
            // unspecified until this call sets it. The read then overwrites all of its bytes.
            segment.resize(length);
            if (!file.read(segment.data(), static_cast<std::streamsize>(length)))
                throw std::runtime_error("Cannot read file \"" + FileName + "\"");
            read += length;
            if (parallel) {
                AsyncHTTP_v1(FPool, url, Header, std::move(segment), index, MediaId, Wire, phase, stopSegments);
                reportParallelProgress();
                continue;
            }
            const THttpResponse response = client->PostMultipart(url, Wire->AppendForm(MediaId, index, segment));
            if (!response.Succeeded()) {
                // The sequential mode has no thread to record the failure, so it is counted here;
                // RequireSuccess then throws and leaves the loop.
                ++FailedCount;
                StatusText = response.StatusText;
                RequireSuccess(response, "APPEND of segment " + std::to_string(index));
            }
            UploadProgress(read, size);
        }
        if (parallel) {
            // Checked every 100 ms rather than every second: the upload ends with its last segment.
            const auto start = SteadyNow();
            // Ends at the first failure without waiting for the other segments, which run on by
            // themselves and are ignored once a new phase starts.
            while (InFlightCount != 0 && FailedCount == 0) {
                if (!WaitStep(FAbort) || SteadyNow() - start >= ParallelLimit) {
                    // Only an abort stops the running segments. After the time limit they are left
                    // to finish, though the upload has already returned false.
                    if (Aborted())
                        *stopSegments = true;
                    return false;
                }
                reportParallelProgress();
            }
        }
        // The last segments may finish between the final report in the loop and its end test, so
        // the total is shown once more if it changed.
        if (parallel && FailedCount == 0)
            reportParallelProgress();
        if (FailedCount > 0) {
            // The texts are written under the same lock that covers the count, so a nonzero
            // FailedCount guarantees they are there once this call gets the lock.
            const auto [failure, statusText] = FirstSegmentFailure();
            if (!statusText.empty())
                StatusText = statusText;
            throw std::runtime_error(failure);
        }
        ReportInfo(FHostSettings, "DoChunkedUploadMedia_v1-APPEND", "Done");
        return true;
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.DoUploadMediaAppend_v1", e.what());
        return false;
    }
}

// Polls until the service names a final state: "succeeded" gives true, "failed" gives false. The
// time limit, an abort and a refused request also give false, and the caller then drops the media
// id.
bool TWrenpost2::DoUploadMediaStatus_v1(const std::string& MediaId, int CheckAfter, const TMediaUploadWire& Wire)
{
    try {
        const std::string url = Wire.StatusUrl();
        const std::string query = Wire.StatusQuery(MediaId);
        // The address and query stay the same for each poll, so one signature and one client serve
        // them all.
        auto client = SignedClient(FPool, CreateSignature(THTTPMethod::hmGet, url, query), "application/json", FAbort);
        const std::string statePath = Wire.ProcessingInfoPath() + ".state";
        const auto start = SteadyNow();
        int pause = FirstStatusPause;
        while (true) {
            // Checked before each wait, not during it, so the last wait and its request can run
            // past the 30 seconds.
            if (SteadyNow() - start >= StatusLimit) {
                ReportInfoLine(FHostSettings, "DoUploadMediaStatus_v1", "Timeout", "Timeout");
                return false;
            }
            // Successive answers without a wait give pauses of 1, 2, 4, 5 and 5 seconds. A wait
            // named by the service is used as it is and does not advance this series.
            if (CheckAfter <= 0) {
                CheckAfter = pause;
                pause = std::min(pause * 2, LongestStatusPause);
            }
            const std::string waiting = std::to_string(CheckAfter) + " seconds";
            ReportInfoLine(FHostSettings, "status=waiting ", waiting, "status=waiting " + waiting);
            // Measured on the steady clock, which the overall limit is measured on too.
            if (!WaitFor(std::chrono::seconds(CheckAfter), FAbort))
                return false;
            const THttpResponse response = client->Get(url + "?" + query);
            RequireSuccess(response, "STATUS");
            const std::string text = StreamToText(response.Body);
            const std::string state = ReadJsonText(text, statePath).Text;
            if (state == "succeeded") {
                ReportInfo(FHostSettings, "DoUploadMediaStatus_v1", "Done");
                return true;
            }
            if (state == "failed") {
                ReportInfo(FHostSettings, "DoUploadMediaStatus_v1", "failed");
                return false;
            }
            // Other states, and an answer with no state, lead to another round; 0 here selects the
            // fallback pause.
            CheckAfter = CheckAfterSecsAt(text, Wire.ProcessingInfoPath());
        }
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.DoUploadMediaStatus_v1", e.what());
        return false;
    }
}

} // namespace wrenpost
