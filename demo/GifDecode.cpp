// Walks a loaded GIF stream into the analyser's list of blocks.
#include "demo/GifAnalyzeClassUnit.h"

#include "GifAnalyzerLog.h"

#include <algorithm>
#include <cstring>

namespace quillbench {
namespace {

constexpr uint8_t ImageSeparator = 0x2C;
constexpr uint8_t ExtensionIntroducer = 0x21;
constexpr uint8_t TrailerByte = 0x3B;
constexpr uint8_t GraphicControlLabel = 0xF9;
constexpr uint8_t CommentLabel = 0xFE;
constexpr uint8_t PlainTextLabel = 0x01;
constexpr uint8_t ApplicationLabel = 0xFF;
// A walk over data that is not a GIF stops at this many stray bytes.
constexpr int MaxUnknownEntries = 9;

uint32_t ColorTableBytes(uint8_t packed)
{
    return (packed & 0x80) ? 3u << ((packed & 0x07) + 1) : 0u;
}

} // namespace

// Reads forward through the loaded bytes; a read past the end leaves the destination untouched,
// so fields of a block cut short keep their zero start values.
class TAnimatedGifClass::TReader
{
public:
    explicit TReader(const Bytes& data) : FData(data.data()), FSize(data.size()) {}

    int32_t Position() const { return static_cast<int32_t>(FPos); }
    bool HasData() const { return FPos < FSize; }

    bool ReadByte(uint8_t& value)
    {
        if (FPos >= FSize)
            return false;
        value = FData[FPos++];
        return true;
    }

    uint8_t Byte()
    {
        uint8_t value = 0;
        ReadByte(value);
        return value;
    }

    uint16_t Word()
    {
        uint8_t low = 0;
        uint8_t high = 0;
        ReadByte(low);
        ReadByte(high);
        return static_cast<uint16_t>(low | (high << 8));
    }

    void Read(uint8_t* destination, size_t count)
    {
        const size_t n = std::min(count, FSize - FPos);
        std::memcpy(destination, FData + FPos, n);
        FPos += n;
    }

    TByteView View(uint32_t declared)
    {
        const auto available = static_cast<uint32_t>(std::min<size_t>(declared, FSize - FPos));
        TByteView view(FData + FPos, declared, available);
        FPos += available;
        return view;
    }

    // Length-prefixed sub-blocks up to and including the zero-length one; a missing length byte
    // counts as zero, so a file cut short ends the sequence.
    void SubBlocks(TSubBlockList& blocks)
    {
        for (;;) {
            TSubBlock block;
            ReadByte(block.Length);
            if (block.Length > 0)
                block.Data = View(block.Length);
            blocks.push_back(block);
            if (block.Length == 0)
                return;
        }
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

void TAnimatedGifClass::DecodeNow()
{
    if (MS->empty())
        return;
    try {
        FControlExtensionCount = 0;
        FImageBlockCount = 0;
        TReader in(*MS);
        DecodeHeader(in);
        in.ReadByte(FNextByte);
        int unknownEntries = 0;
        while (FNextByte != TrailerByte && in.HasData()) {
            switch (FNextByte) {
            case ImageSeparator:
                DecodeImageBlock(in);
                break;
            case ExtensionIntroducer:
                in.ReadByte(FNextByte);
                switch (FNextByte) {
                case GraphicControlLabel:
                    DecodeGraphicControlExtension(in);
                    break;
                case CommentLabel:
                    DecodeCommentExtension(in);
                    break;
                case PlainTextLabel:
                    DecodePlainTextExtension(in);
                    break;
                case ApplicationLabel:
                    DecodeApplicationExtension(in);
                    break;
                default:
                    // An extension we do not know: its bytes are walked as block starts.
                    break;
                }
                break;
            default:
                DecodeUnknownExtension();
                if (++unknownEntries == MaxUnknownEntries)
                    return;
                break;
            }
            if (!in.ReadByte(FNextByte))
                return;
        }
        if (FNextByte == TrailerByte) {
            FTrailer = TrailerByte;
            FBlockList.push_back(TItemRec{TBlockType::btTrailer, QStringLiteral("Trailer"), {}, {}});
        }
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.DecodeNow: ");
    }
}

void TAnimatedGifClass::DecodeHeader(TReader& in)
{
    try {
        THeader rec;
        in.Read(rec.Signature, sizeof rec.Signature);
        in.Read(rec.Version, sizeof rec.Version);
        rec.LogicalScreenWidth = in.Word();
        rec.LogicalScreenHeight = in.Word();
        rec.TheBits = in.Byte();
        rec.BackgroundColorIndex = in.Byte();
        rec.PixelAspectRatio = in.Byte();
        rec.ColorTable = in.View(ColorTableBytes(rec.TheBits));
        FBlockList.push_back(TItemRec{TBlockType::btHeader, QStringLiteral("Header"), {}, rec});
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.DecodeHeader: ");
    }
}

void TAnimatedGifClass::DecodeGraphicControlExtension(TReader& in)
{
    try {
        TGraphicControlExtension rec;
        rec.Address = in.Position() - 2;
        rec.Index = FControlExtensionCount++;
        rec.BlockSize = in.Byte();
        rec.TheBits = in.Byte();
        rec.DelayTime = in.Word();
        rec.TransparentColorIndex = in.Byte();
        rec.BlockTerminator = in.Byte();
        rec.Size = in.Position() - rec.Address - 2;
        FBlockList.push_back(
            TItemRec{TBlockType::btCtrlExt, QStringLiteral("GraphicControlExtension(%1)").arg(rec.Index), {}, rec});
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.DecodeGraphicControlExtension: ");
    }
}

void TAnimatedGifClass::DecodeImageBlock(TReader& in)
{
    try {
        TImageBlock rec;
        rec.Address = in.Position() - 1;
        rec.Index = FImageBlockCount++;
        rec.ImageLeftPosition = in.Word();
        rec.ImageTopPosition = in.Word();
        rec.ImageWidth = in.Word();
        rec.ImageHeight = in.Word();
        rec.TheBits = in.Byte();
        rec.LocalColorTable = in.View(ColorTableBytes(rec.TheBits));
        rec.LZWMinimumCodeSide = in.Byte();
        in.SubBlocks(rec.Blocks);
        rec.Size = in.Position() - rec.Address - 1;
        const int32_t index = rec.Index;
        FBlockList.push_back(
            TItemRec{TBlockType::btImgBlock, QStringLiteral("ImageBlock(%1)").arg(index), {}, std::move(rec)});
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.DecodeImageBlock: ");
    }
}

void TAnimatedGifClass::DecodeCommentExtension(TReader& in)
{
    try {
        TCommentExtension rec;
        rec.Address = in.Position() - 1;
        in.SubBlocks(rec.Blocks);
        rec.Size = in.Position() - rec.Address - 1;
        FBlockList.push_back(
            TItemRec{TBlockType::btCommentExt, QStringLiteral("CommentExtension"), {}, std::move(rec)});
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.DecodeCommentExtension: ");
    }
}

void TAnimatedGifClass::DecodePlainTextExtension(TReader& in)
{
    try {
        TTextExtension rec;
        rec.Address = in.Position() - 1;
        rec.BlockSize = in.Byte();
        rec.TextGridLeftPosition = in.Word();
        rec.TextGridTopPosition = in.Word();
        rec.TextGridWidth = in.Word();
        rec.TextGridHeight = in.Word();
        rec.CharacterCellWidth = in.Byte();
        rec.CharacterCellHeight = in.Byte();
        rec.TextForegroundColorIndex = in.Byte();
        rec.TextBackgroundColorIndex = in.Byte();
        in.SubBlocks(rec.Blocks);
        rec.Size = in.Position() - rec.Address - 1;
        FBlockList.push_back(TItemRec{TBlockType::btTextExt, QStringLiteral("TextExtension"), {}, std::move(rec)});
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.DecodePlainTextExtension: ");
    }
}

void TAnimatedGifClass::DecodeApplicationExtension(TReader& in)
{
    try {
        TApplicationExtension rec;
        rec.Address = in.Position() - 2;
        rec.BlockSize = in.Byte();
        in.Read(rec.ApplicationIdentifier, sizeof rec.ApplicationIdentifier);
        in.Read(rec.ApplicationAuthenticationCode, sizeof rec.ApplicationAuthenticationCode);
        in.SubBlocks(rec.Blocks);
        rec.Size = in.Position() - rec.Address - 1;
        FBlockList.push_back(TItemRec{TBlockType::btAppExt, QStringLiteral("AppExtension"), {}, std::move(rec)});
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.DecodeApplicationExtension: ");
    }
}

void TAnimatedGifClass::DecodeUnknownExtension()
{
    try {
        FBlockList.push_back(TItemRec{TBlockType::btUnknown, QStringLiteral("Unknown Extension"), {}, {}});
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.DecodeUnknownExtension: ");
    }
}

} // namespace quillbench
