#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace wrenpost {
class TLogList;
}

// The log queue the analyser reports its failures to; none (the default) means they are not logged.
void SetGifAnalyzerLogList(wrenpost::TLogList* logList);

enum class TBlockType
{
    btHeader,
    btAppExt,
    btCtrlExt,
    btImgBlock,
    btCommentExt,
    btTextExt,
    btTrailer,
    btUnknown
};

// A run of bytes that a block declares, viewed in the loaded file. A file cut short holds fewer
// bytes than declared; the missing ones read as 0 and are written back as 0.
class TByteView
{
public:
    TByteView() = default;
    TByteView(const uint8_t* data, uint32_t declared, uint32_t available)
        : FData(data), FDeclared(declared), FAvailable(available)
    {}

    uint32_t Size() const { return FDeclared; }
    uint8_t At(uint32_t i) const { return i < FAvailable ? FData[i] : 0; }
    std::span<const uint8_t> Present() const { return {FData, FAvailable}; }

private:
    const uint8_t* FData = nullptr;
    uint32_t FDeclared = 0;
    uint32_t FAvailable = 0;
};

// One data sub-block: its length byte and the data bytes after it (a view of at most 255 bytes).
struct TSubBlock
{
    uint8_t Length = 0;
    TByteView Data;
};
using TSubBlockList = std::vector<TSubBlock>;

struct THeader
{
    uint8_t Signature[3] = {};
    uint8_t Version[3] = {};
    uint16_t LogicalScreenWidth = 0;
    uint16_t LogicalScreenHeight = 0;
    uint8_t TheBits = 0;
    uint8_t BackgroundColorIndex = 0;
    uint8_t PixelAspectRatio = 0;
    TByteView ColorTable;
};

struct TGraphicControlExtension
{
    int32_t Address = 0;
    int32_t Size = 0;
    int32_t Index = 0;
    uint8_t ExtensionIntroducer = 0x21;
    uint8_t GraphicControlLabel = 0xF9;
    uint8_t BlockSize = 0;
    uint8_t TheBits = 0;
    uint16_t DelayTime = 0;
    uint8_t TransparentColorIndex = 0;
    uint8_t BlockTerminator = 0;
};

struct TImageBlock
{
    int32_t Address = 0;
    int32_t Size = 0;
    int32_t Index = 0;
    uint8_t ImageSeparator = 0x2C;
    uint16_t ImageLeftPosition = 0;
    uint16_t ImageTopPosition = 0;
    uint16_t ImageWidth = 0;
    uint16_t ImageHeight = 0;
    uint8_t TheBits = 0;
    TByteView LocalColorTable;
    uint8_t LZWMinimumCodeSide = 0;
    TSubBlockList Blocks;
};

struct TCommentExtension
{
    int32_t Address = 0;
    int32_t Size = 0;
    uint8_t ExtensionIntroducer = 0x21;
    uint8_t CommentLabel = 0xFE;
    TSubBlockList Blocks;
};

struct TTextExtension
{
    int32_t Address = 0;
    int32_t Size = 0;
    uint8_t ExtensionIntroducer = 0x21;
    uint8_t PlainTextLabel = 0x01;
    uint8_t BlockSize = 0;
    uint16_t TextGridLeftPosition = 0;
    uint16_t TextGridTopPosition = 0;
    uint16_t TextGridWidth = 0;
    uint16_t TextGridHeight = 0;
    uint8_t CharacterCellWidth = 0;
    uint8_t CharacterCellHeight = 0;
    uint8_t TextForegroundColorIndex = 0;
    uint8_t TextBackgroundColorIndex = 0;
    TSubBlockList Blocks;
};

struct TApplicationExtension
{
    int32_t Address = 0;
    int32_t Size = 0;
    uint8_t ExtensionIntroducer = 0x21;
    uint8_t ExtensionLabel = 0xFF;
    uint8_t BlockSize = 0;
    uint8_t ApplicationIdentifier[8] = {};
    uint8_t ApplicationAuthenticationCode[3] = {};
    TSubBlockList Blocks;
};

using PHeader = const THeader*;
using PGraphicControlExtension = const TGraphicControlExtension*;
using PImageBlock = const TImageBlock*;
using PCommentExtension = const TCommentExtension*;
using PTextExtension = const TTextExtension*;
using PApplicationExtension = const TApplicationExtension*;

struct TItemRec
{
    TBlockType BlockType = TBlockType::btUnknown;
    QString Caption;
    QString Info;
    // Empty for the trailer and unknown bytes.
    std::variant<std::monostate, THeader, TGraphicControlExtension, TImageBlock, TCommentExtension, TTextExtension,
                 TApplicationExtension>
        Block;
};
using PItemRec = const TItemRec*;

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
