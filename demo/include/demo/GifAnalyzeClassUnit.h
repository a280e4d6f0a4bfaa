#pragma once

#include "demo/GifBlocks.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace wrenpost {
class TLogList;
}

namespace quillbench {

// The log queue the analyser reports its failures to; none (the default) means they are not logged.
void SetGifAnalyzerLogList(wrenpost::TLogList* logList);

// Reads a GIF file into its list of blocks without decoding pictures, counts the image blocks,
// writes the list back as a GIF byte stream and describes each block as text. Sub-blocks and
// colour tables are views into the loaded bytes, which the analyser keeps for its whole life.
class TAnimatedGifClass
{
public:
    using Bytes = std::vector<uint8_t>;

    TAnimatedGifClass();
    ~TAnimatedGifClass();
    TAnimatedGifClass(const TAnimatedGifClass&) = delete;
    TAnimatedGifClass& operator=(const TAnimatedGifClass&) = delete;

    // Loads an existing file and walks it; a missing file changes nothing.
    void LoadData(const QString& Filename);
    // The same walk over bytes already in memory.
    void LoadBytes(Bytes data);
    // Writes the re-encoded stream; false when there was nothing to write or the file could not be written.
    bool SaveData(const QString& Filename);
    bool EncodeNow();

    int32_t BlockCount() const { return static_cast<int32_t>(FBlockList.size()); }
    int32_t ImageBlockCount() const { return FImageBlockCount; }
    uint8_t Trailer() const { return FTrailer; }
    // The current stream: the loaded bytes, or the written ones after EncodeNow.
    const Bytes& Stream() const { return *MS; }

    PItemRec GetBlockListRec(int32_t index) const;

    QString GetHeaderInfo(PHeader Rec) const;
    QString GetGraphicControlExtensionInfo(PGraphicControlExtension Rec) const;
    QString GetImageBlockInfo(PImageBlock Rec) const;
    QString GetCommentExtensionInfo(PCommentExtension Rec) const;
    QString GetPlainTextExtensionInfo(PTextExtension Rec) const;
    QString GetApplicationExtensionInfo(PApplicationExtension Rec) const;
    QString GetUnknownExtension() const { return {}; }
    // The info text that belongs to the entry's kind (empty for the trailer and unknown bytes).
    QString GetItemInfo(PItemRec Item) const;

private:
    class TReader;

    void DecodeNow();
    void DecodeHeader(TReader& in);
    void DecodeGraphicControlExtension(TReader& in);
    void DecodeImageBlock(TReader& in);
    void DecodeCommentExtension(TReader& in);
    void DecodePlainTextExtension(TReader& in);
    void DecodeApplicationExtension(TReader& in);
    void DecodeUnknownExtension();

    void EncodeHeader(Bytes& out, const THeader& rec) const;
    void EncodeGraphicControlExtension(Bytes& out, const TGraphicControlExtension& rec) const;
    void EncodeImageBlock(Bytes& out, const TImageBlock& rec) const;
    void EncodeCommentExtension(Bytes& out, const TCommentExtension& rec) const;
    void EncodePlainTextExtension(Bytes& out, const TTextExtension& rec) const;
    void EncodeApplicationExtension(Bytes& out, const TApplicationExtension& rec) const;

    void DataClear() noexcept;

    std::shared_ptr<const Bytes> MS;
    // Every buffer ever loaded stays here: the records view into them.
    std::vector<std::shared_ptr<const Bytes>> FLoaded;
    std::deque<TItemRec> FBlockList;
    int32_t FControlExtensionCount = 0;
    int32_t FImageBlockCount = 0;
    uint8_t FNextByte = 0;
    uint8_t FTrailer = 0;
};

} // namespace quillbench
