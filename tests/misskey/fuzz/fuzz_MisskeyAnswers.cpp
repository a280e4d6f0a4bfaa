// libFuzzer entry: any bytes as a Misskey server's answer, read as each document a poster reads,
// and as a note text to count and cut.
#include "misskey/MisskeyAnswers.h"
#include "misskey/NoteText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    (void)misskey::ReadError(body);
    (void)misskey::ReadMaxNoteTextLength(body);
    (void)misskey::ReadDriveFileId(body);
    (void)misskey::ReadCreatedNoteId(body);
    (void)misskey::ReadAccountId(body);
    (void)misskey::ReadOwnerId(body);
    (void)misskey::FindNote(body, body.substr(0, size / 2), std::string());
    (void)misskey::FindNotes(body, body.substr(0, size / 2), std::string());
    (void)misskey::ReadIsoTime(body);
    const int limit = size == 0 ? 0 : data[0] % 64;
    const std::string fitted = misskey::FitNoteText(body, limit);
    if (misskey::NoteTextLength(fitted) >
        (misskey::NoteTextLength(body) > limit ? limit : misskey::NoteTextLength(body)))
        __builtin_trap();
    return 0;
}
