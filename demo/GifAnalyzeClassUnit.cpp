#include "GifAnalyzeClassUnit.h"

#include "wrenpost2/LogList.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

std::atomic<wrenpost::TLogList*> g_logList{nullptr};

void LogFailure(const char* place, const std::string& message)
{
    if (wrenpost::TLogList* log = g_logList.load())
        log->Add(place + message);
}

void LogCurrentFailure(const char* place)
{
    try {
        throw;
    } catch (const std::exception& e) {
        LogFailure(place, e.what());
    } catch (...) {
        LogFailure(place, "unknown failure");
    }
}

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

void SetGifAnalyzerLogList(wrenpost::TLogList* logList)
{
    g_logList.store(logList);
}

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

TAnimatedGifClass::TAnimatedGifClass() : MS(std::make_shared<const Bytes>())
{}

TAnimatedGifClass::~TAnimatedGifClass()
{
    DataClear();
}

void TAnimatedGifClass::DataClear() noexcept
{
    FBlockList.clear();
}

void TAnimatedGifClass::LoadData(const QString& Filename)
{
    try {
        const QFileInfo info(Filename);
        if (!info.exists() || !info.isFile())
            return;
        QFile file(Filename);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const qint64 size = file.size();
        if (size > std::numeric_limits<int32_t>::max())
            throw std::runtime_error("file is larger than 2 GiB");
        Bytes data(static_cast<size_t>(size));
        const qint64 got = file.read(reinterpret_cast<char*>(data.data()), size);
        if (got < 0)
            throw std::runtime_error(file.errorString().toStdString());
        data.resize(static_cast<size_t>(got));
        LoadBytes(std::move(data));
    } catch (...) {
        LogCurrentFailure("TAnimatedGifClass.LoadData: ");
    }
}

void TAnimatedGifClass::LoadBytes(Bytes data)
{
    try {
        // Addresses and sizes are 32-bit signed, as in the block records.
        if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            throw std::runtime_error("data is larger than 2 GiB");
        auto loaded = std::make_shared<const Bytes>(std::move(data));
        FLoaded.push_back(loaded);
        MS = std::move(loaded);
    } catch (...) {
        LogCurrentFailure("TAnimatedGifClass.LoadData: ");
        return;
    }
    DecodeNow();
}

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
        LogCurrentFailure("TAnimatedGifClass.DecodeNow: ");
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
        LogCurrentFailure("TAnimatedGifClass.DecodeHeader: ");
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
        LogCurrentFailure("TAnimatedGifClass.DecodeGraphicControlExtension: ");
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
        LogCurrentFailure("TAnimatedGifClass.DecodeImageBlock: ");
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
        LogCurrentFailure("TAnimatedGifClass.DecodeCommentExtension: ");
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
        LogCurrentFailure("TAnimatedGifClass.DecodePlainTextExtension: ");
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
        LogCurrentFailure("TAnimatedGifClass.DecodeApplicationExtension: ");
    }
}

void TAnimatedGifClass::DecodeUnknownExtension()
{
    try {
        FBlockList.push_back(TItemRec{TBlockType::btUnknown, QStringLiteral("Unknown Extension"), {}, {}});
    } catch (...) {
        LogCurrentFailure("TAnimatedGifClass.DecodeUnknownExtension: ");
    }
}

bool TAnimatedGifClass::SaveData(const QString& Filename)
{
    if (!EncodeNow())
        return false;
    try {
        QSaveFile file(Filename);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const Bytes& bytes = *MS;
        if (file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size()) ||
            !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        return true;
    } catch (...) {
        LogCurrentFailure("TAnimatedGifClass.SaveData: ");
        return false;
    }
}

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
        LogCurrentFailure("TAnimatedGifClass.EncodeNow: ");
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
        LogCurrentFailure("TAnimatedGifClass.EncodeHeader: ");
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
        LogCurrentFailure("TAnimatedGifClass.EncodeImageBlock: ");
    }
}

void TAnimatedGifClass::EncodeCommentExtension(Bytes& out, const TCommentExtension& rec) const
{
    try {
        Put8(out, rec.ExtensionIntroducer);
        Put8(out, rec.CommentLabel);
        WriteSubBlocks(out, rec.Blocks);
    } catch (...) {
        LogCurrentFailure("TAnimatedGifClass.EncodeCommentExtension: ");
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
        LogCurrentFailure("TAnimatedGifClass.EncodePlainTextExtension: ");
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
        LogCurrentFailure("TAnimatedGifClass.EncodeApplicationExtension: ");
    }
}

PItemRec TAnimatedGifClass::GetBlockListRec(int32_t index) const
{
    if (index < 0 || index >= BlockCount())
        return nullptr;
    return &FBlockList[static_cast<size_t>(index)];
}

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
        LogCurrentFailure("TAnimatedGifClass.ShowCommentExtensionInfo: ");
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
        LogCurrentFailure("TAnimatedGifClass.ShowPlainTextExtensionInfo: ");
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
        LogCurrentFailure("TAnimatedGifClass.ShowApplicationExtensionInfo: ");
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
