// The analyser's description of each kind of block as text.
#include "demo/GifAnalyzeClassUnit.h"

#include "GifAnalyzerLog.h"

#include <QByteArray>

namespace quillbench {
namespace {

const QString CRLF = QStringLiteral("\r\n");

QString Dec(int64_t value)
{
    return QString::number(value);
}

QString Hex2(uint8_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, u'0');
}

QString Hex8(int32_t value)
{
    return QStringLiteral("0x") + QString::number(static_cast<uint32_t>(value), 16).toUpper().rightJustified(8, u'0');
}

QString Bool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString Chars(const uint8_t* bytes, qsizetype count)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), count);
}

QString Line(const char* label, const QString& value)
{
    return QString::fromLatin1(label) + value + CRLF;
}

int32_t DataLength(const TSubBlockList& blocks)
{
    int32_t sum = 0;
    for (const TSubBlock& b : blocks)
        sum += b.Length;
    return sum;
}

QString DataBytesAsText(const TSubBlock& block)
{
    QByteArray bytes(block.Length, '\0');
    for (uint32_t i = 0; i < block.Length; ++i)
        bytes[i] = static_cast<char>(block.Data.At(i));
    return QString::fromLocal8Bit(bytes);
}

QString DataBytesAsHex(const TSubBlock& block)
{
    QString text;
    for (uint32_t i = 0; i < block.Length; ++i) {
        if (i > 0)
            text += u' ';
        text += Hex2(block.Data.At(i));
    }
    return text;
}

template <typename Render> QString SubBlockLines(const TSubBlockList& blocks, Render render)
{
    QString text;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const QString index = QString::number(i);
        text += QStringLiteral("Block(") + index + QStringLiteral(") Size: ") + Dec(blocks[i].Length) + CRLF;
        text += QStringLiteral("Block(") + index + QStringLiteral(") Content: ") + render(blocks[i]) + CRLF;
    }
    return text;
}

} // namespace

QString TAnimatedGifClass::GetHeaderInfo(PHeader Rec) const
{
    if (!Rec)
        return {};
    const uint8_t bits = Rec->TheBits;
    const uint32_t tableBytes = Rec->ColorTable.Size();
    QString text = Line("Signature: ", Chars(Rec->Signature, 3)) + Line("Version: ", Chars(Rec->Version, 3)) +
                   Line("Logical Screen Width: ", Dec(Rec->LogicalScreenWidth)) +
                   Line("Logical Screen Height: ", Dec(Rec->LogicalScreenHeight)) + Line("TheBits: ", Hex2(bits)) +
                   Line("Global Color Table Flag: ", Bool(bits & 0x80)) +
                   Line("Color Resolution: ", Dec(((bits >> 4) & 0x07) + 1)) + Line("Sort Flag: ", Bool(bits & 0x08)) +
                   Line("Size of Global Color Table: ", Dec((bits & 0x07) + 1)) +
                   Line("Background Color Index: ", Dec(Rec->BackgroundColorIndex)) +
                   Line("Pixel Aspect Ratio: ", Dec(Rec->PixelAspectRatio)) +
                   Line("Color Table Size: ", Dec(tableBytes));
    for (uint32_t i = 0; i < tableBytes; ++i) {
        text += Hex2(Rec->ColorTable.At(i));
        if (i % 3 == 2)
            text += u'-';
    }
    return text;
}

QString TAnimatedGifClass::GetGraphicControlExtensionInfo(PGraphicControlExtension Rec) const
{
    if (!Rec)
        return {};
    const uint8_t bits = Rec->TheBits;
    return Line("Control Extension Address: ", Hex8(Rec->Address)) + Line("Control Extension Size: ", Hex8(Rec->Size)) +
           Line("Control Extension Index: ", Dec(Rec->Index)) +
           Line("Extension Introducer: ", Hex2(Rec->ExtensionIntroducer)) +
           Line("Graphic Control Label: ", Hex2(Rec->GraphicControlLabel)) + Line("Block Size: ", Dec(Rec->BlockSize)) +
           Line("Disposal Mothod: ", Dec((bits >> 2) & 0x07)) + Line("User Input Flag: ", Bool(bits & 0x02)) +
           Line("Transparent Color Flag: ", Bool(bits & 0x01)) + Line("Delay Time: ", Dec(Rec->DelayTime)) +
           Line("Transparent Color Index: ", Dec(Rec->TransparentColorIndex)) + QStringLiteral("Block Terminator: ") +
           Dec(Rec->BlockTerminator);
}

QString TAnimatedGifClass::GetImageBlockInfo(PImageBlock Rec) const
{
    if (!Rec)
        return {};
    const uint8_t bits = Rec->TheBits;
    const uint32_t tableBytes = Rec->LocalColorTable.Size();
    QString text = Line("Image Block Address: ", Hex8(Rec->Address)) + Line("Image Block Size: ", Hex8(Rec->Size)) +
                   Line("Image Block Index: ", Dec(Rec->Index)) + Line("Image Separator: ", Hex2(Rec->ImageSeparator)) +
                   Line("Image Left Position: ", Dec(Rec->ImageLeftPosition)) +
                   Line("Image Top Position: ", Dec(Rec->ImageTopPosition)) +
                   Line("Image Width: ", Dec(Rec->ImageWidth)) + Line("Image Height: ", Dec(Rec->ImageHeight)) +
                   Line("Local Color Table Flag: ", Bool(bits & 0x80)) + Line("Interlace Flag: ", Bool(bits & 0x40)) +
                   Line("Sort Flag: ", Bool(bits & 0x20)) +
                   Line("Size Of Local Color Table: ", Dec((bits & 0x07) + 1)) +
                   Line("Color Table Size(real): ", Dec(tableBytes)) +
                   Line("LZW Minimum Code Side: ", Dec(Rec->LZWMinimumCodeSide));
    if (bits & 0x80) {
        // Three values per colour, four colours to a line.
        text += QStringLiteral("Local color table") + CRLF;
        const uint32_t groups = tableBytes / 3;
        for (uint32_t g = 0; g < groups; ++g) {
            for (uint32_t i = 0; i < 3; ++i)
                text += Hex2(Rec->LocalColorTable.At(g * 3 + i));
            if (g + 1 < groups)
                text += (g % 4 == 3) ? CRLF : QStringLiteral(" ");
        }
        text += CRLF;
    }
    const size_t count = Rec->Blocks.size();
    const size_t dataBlocks = (count > 0 && Rec->Blocks.back().Length == 0) ? count - 1 : count;
    text += Line("Data Block Count: ", Dec(static_cast<int64_t>(dataBlocks)));
    text += QStringLiteral("Data Length: ") + Dec(DataLength(Rec->Blocks));
    return text;
}

QString TAnimatedGifClass::GetCommentExtensionInfo(PCommentExtension Rec) const
{
    if (!Rec)
        return {};
    try {
        return Line("Comment Extension Address: ", Hex8(Rec->Address)) +
               Line("Comment Extension Size: ", Hex8(Rec->Size)) +
               Line("Extension Introducer: ", Hex2(Rec->ExtensionIntroducer)) +
               Line("Comment Label: ", Hex2(Rec->CommentLabel)) + SubBlockLines(Rec->Blocks, DataBytesAsText);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.ShowCommentExtensionInfo: ");
        return {};
    }
}

QString TAnimatedGifClass::GetPlainTextExtensionInfo(PTextExtension Rec) const
{
    if (!Rec)
        return {};
    try {
        return Line("Text Extension Address: ", Hex8(Rec->Address)) + Line("Text Extension Size: ", Hex8(Rec->Size)) +
               Line("Extension Introducer: ", Hex2(Rec->ExtensionIntroducer)) +
               Line("Plain Text Label: ", Hex2(Rec->PlainTextLabel)) + Line("BlockSize: ", Hex2(Rec->BlockSize)) +
               Line("Text Grid Left Position: ", Dec(Rec->TextGridLeftPosition)) +
               Line("Text Grid Top Position: ", Dec(Rec->TextGridTopPosition)) +
               Line("Text Grid Width: ", Dec(Rec->TextGridWidth)) +
               Line("Text Grid Height: ", Dec(Rec->TextGridHeight)) +
               Line("Character Cell Width: ", Dec(Rec->CharacterCellWidth)) +
               Line("CharacterCellHeight: ", Dec(Rec->CharacterCellHeight)) +
               Line("Text Foreground Color Index", Dec(Rec->TextForegroundColorIndex)) +
               Line("Text Background Color Index: ", Dec(Rec->TextBackgroundColorIndex)) +
               SubBlockLines(Rec->Blocks, DataBytesAsText);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.ShowPlainTextExtensionInfo: ");
        return {};
    }
}

QString TAnimatedGifClass::GetApplicationExtensionInfo(PApplicationExtension Rec) const
{
    if (!Rec)
        return {};
    try {
        return Line("Application Extension Address: ", Hex8(Rec->Address)) +
               Line("Application Extension Size: ", Hex8(Rec->Size)) +
               Line("ExtensionIntroducer: ", Hex2(Rec->ExtensionIntroducer)) +
               Line("ExtensionLabel: ", Hex2(Rec->ExtensionLabel)) + Line("BlockSize: ", Hex2(Rec->BlockSize)) +
               Line("ApplicationIdentifier: ", Chars(Rec->ApplicationIdentifier, 8)) +
               Line("ApplicationAuthenticationCode: ", Chars(Rec->ApplicationAuthenticationCode, 3)) +
               SubBlockLines(Rec->Blocks, DataBytesAsHex);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.ShowApplicationExtensionInfo: ");
        return {};
    }
}

QString TAnimatedGifClass::GetItemInfo(PItemRec Item) const
{
    if (!Item)
        return {};
    if (const auto* header = std::get_if<THeader>(&Item->Block))
        return GetHeaderInfo(header);
    if (const auto* control = std::get_if<TGraphicControlExtension>(&Item->Block))
        return GetGraphicControlExtensionInfo(control);
    if (const auto* image = std::get_if<TImageBlock>(&Item->Block))
        return GetImageBlockInfo(image);
    if (const auto* comment = std::get_if<TCommentExtension>(&Item->Block))
        return GetCommentExtensionInfo(comment);
    if (const auto* text = std::get_if<TTextExtension>(&Item->Block))
        return GetPlainTextExtensionInfo(text);
    if (const auto* application = std::get_if<TApplicationExtension>(&Item->Block))
        return GetApplicationExtensionInfo(application);
    return GetUnknownExtension();
}

} // namespace quillbench
