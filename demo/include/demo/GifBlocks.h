#pragma once

// The blocks of a GIF stream as the analyser records them.

#include <QString>

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace quillbench {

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

} // namespace quillbench
