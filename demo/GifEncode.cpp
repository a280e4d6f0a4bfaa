// Writes the analyser's list of blocks back as a GIF byte stream.
#include "demo/GifAnalyzeClassUnit.h"

#include "GifAnalyzerLog.h"

#include <span>

namespace quillbench {
namespace {

void Put8(TAnimatedGifClass::Bytes& out, uint8_t value)
{
    out.push_back(value);
}

void Put16(TAnimatedGifClass::Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutBytes(TAnimatedGifClass::Bytes& out, const uint8_t* bytes, size_t count)
{
    out.insert(out.end(), bytes, bytes + count);
}

void PutView(TAnimatedGifClass::Bytes& out, const TByteView& view)
{
    const std::span<const uint8_t> present = view.Present();
    out.insert(out.end(), present.begin(), present.end());
    out.insert(out.end(), view.Size() - present.size(), uint8_t{0});
}

void WriteSubBlocks(TAnimatedGifClass::Bytes& out, const TSubBlockList& blocks)
{
    for (const TSubBlock& b : blocks) {
        Put8(out, b.Length);
        if (b.Length > 0)
            PutView(out, b.Data);
    }
}

} // namespace

bool TAnimatedGifClass::EncodeNow()
{
    if (FBlockList.empty())
        return false;
    try {
        auto out = std::make_shared<Bytes>();
        out->reserve(MS->size());
        MS = out;
        for (const TItemRec& item : FBlockList) {
            if (const auto* header = std::get_if<THeader>(&item.Block))
                EncodeHeader(*out, *header);
            else if (const auto* control = std::get_if<TGraphicControlExtension>(&item.Block))
                EncodeGraphicControlExtension(*out, *control);
            else if (const auto* image = std::get_if<TImageBlock>(&item.Block))
                EncodeImageBlock(*out, *image);
            else if (const auto* comment = std::get_if<TCommentExtension>(&item.Block))
                EncodeCommentExtension(*out, *comment);
            else if (const auto* text = std::get_if<TTextExtension>(&item.Block))
                EncodePlainTextExtension(*out, *text);
            else if (const auto* application = std::get_if<TApplicationExtension>(&item.Block))
                EncodeApplicationExtension(*out, *application);
            else if (item.BlockType == TBlockType::btTrailer)
                Put8(*out, FTrailer);
        }
        return true;
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.EncodeNow: ");
        return false;
    }
}

void TAnimatedGifClass::EncodeHeader(Bytes& out, const THeader& rec) const
{
    try {
        PutBytes(out, rec.Signature, sizeof rec.Signature);
        PutBytes(out, rec.Version, sizeof rec.Version);
        Put16(out, rec.LogicalScreenWidth);
        Put16(out, rec.LogicalScreenHeight);
        Put8(out, rec.TheBits);
        Put8(out, rec.BackgroundColorIndex);
        Put8(out, rec.PixelAspectRatio);
        PutView(out, rec.ColorTable);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.EncodeHeader: ");
    }
}

void TAnimatedGifClass::EncodeGraphicControlExtension(Bytes& out, const TGraphicControlExtension& rec) const
{
    try {
        Put8(out, rec.ExtensionIntroducer);
        Put8(out, rec.GraphicControlLabel);
        Put8(out, rec.BlockSize);
        Put8(out, rec.TheBits);
        Put16(out, rec.DelayTime);
        Put8(out, rec.TransparentColorIndex);
        Put8(out, rec.BlockTerminator);
    } catch (...) {
        // This writer goes on with the next entry without a log line.
    }
}

void TAnimatedGifClass::EncodeImageBlock(Bytes& out, const TImageBlock& rec) const
{
    try {
        Put8(out, rec.ImageSeparator);
        Put16(out, rec.ImageLeftPosition);
        Put16(out, rec.ImageTopPosition);
        Put16(out, rec.ImageWidth);
        Put16(out, rec.ImageHeight);
        Put8(out, rec.TheBits);
        PutView(out, rec.LocalColorTable);
        Put8(out, rec.LZWMinimumCodeSide);
        WriteSubBlocks(out, rec.Blocks);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.EncodeImageBlock: ");
    }
}

void TAnimatedGifClass::EncodeCommentExtension(Bytes& out, const TCommentExtension& rec) const
{
    try {
        Put8(out, rec.ExtensionIntroducer);
        Put8(out, rec.CommentLabel);
        WriteSubBlocks(out, rec.Blocks);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.EncodeCommentExtension: ");
    }
}

void TAnimatedGifClass::EncodePlainTextExtension(Bytes& out, const TTextExtension& rec) const
{
    try {
        Put8(out, rec.ExtensionIntroducer);
        Put8(out, rec.PlainTextLabel);
        Put8(out, rec.BlockSize);
        Put16(out, rec.TextGridLeftPosition);
        Put16(out, rec.TextGridTopPosition);
        Put16(out, rec.TextGridWidth);
        Put16(out, rec.TextGridHeight);
        Put8(out, rec.CharacterCellWidth);
        Put8(out, rec.CharacterCellHeight);
        Put8(out, rec.TextForegroundColorIndex);
        Put8(out, rec.TextBackgroundColorIndex);
        WriteSubBlocks(out, rec.Blocks);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.EncodePlainTextExtension: ");
    }
}

void TAnimatedGifClass::EncodeApplicationExtension(Bytes& out, const TApplicationExtension& rec) const
{
    try {
        Put8(out, rec.ExtensionIntroducer);
        Put8(out, rec.ExtensionLabel);
        Put8(out, rec.BlockSize);
        PutBytes(out, rec.ApplicationIdentifier, sizeof rec.ApplicationIdentifier);
        PutBytes(out, rec.ApplicationAuthenticationCode, sizeof rec.ApplicationAuthenticationCode);
        WriteSubBlocks(out, rec.Blocks);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.EncodeApplicationExtension: ");
    }
}

} // namespace quillbench
