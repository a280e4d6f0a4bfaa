/*
 * Builds DMDATA-style data frames as JSON for tests. A telegram becomes an inner document that is
 * serialised, compressed and then base64-encoded, in that order, and the result goes as a string
 * into an outer envelope whose head and xmlReport are filled from the same telegram. A second path
 * wraps a body exactly as the caller gives it, so body and declared compression or encoding may
 * disagree. The gzip and zip containers are made in memory with zlib, and recorded bodies are read
 * from a capture file and kept.
 */
#include "DmdataFrameBuilder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace feedtest {
namespace {

using nlohmann::json;

// windowBits chooses the wrapper as well as the window: 16 + 15 makes zlib write a gzip header and
// trailer, while -15 gives raw deflate with neither.
QByteArray Deflate(const QByteArray& data, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound is an upper limit for this stream's settings, so one deflate call with Z_FINISH
    // has room to complete and no output loop is needed.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    // Runs before the result is checked, so that zlib's state is released on the throwing path
    // too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

// Writes the low byte first, as zip requires: 0x04034b50 with width 4 becomes 50 4b 03 04. Bits
// above the width are dropped.
void Put(QByteArray& out, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xffu));
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString Title(const QString& headType)
{
    if (headType == u"VXSE43")
        return QStringLiteral("緊急地震速報（警報）");
    if (headType == u"VXSE44")
        return QStringLiteral("緊急地震速報（予報）");
    return QStringLiteral("緊急地震速報（地震動予報）");
}

// An empty or unknown compression leaves the document as it is, though the envelope still declares
// whatever name was given.
QByteArray Compressed(const QByteArray& document, const QString& compression)
{
    if (compression == u"gzip")
        return Gzip(document);
    if (compression == u"zip")
        return Zip(document, QStringLiteral("telegram.json"));
    return document;
}

json Envelope(const QByteArray& body, const QString& compression, const QString& encoding)
{
    // The id is hashed after base64 is undone but before decompression, so the same packed bytes
    // get the same id in either encoding, while another compression changes it.
    const QByteArray decoded = encoding == u"base64" ? QByteArray::fromBase64(body) : body;
    return {
        {"type", "data"},
        {"version", "2.0"},
        {"classification", "eew.forecast"},
        {"id", QCryptographicHash::hash(decoded, QCryptographicHash::Sha384).toHex().toStdString()},
        {"passing", json::array({{{"name", "websocket-01"}, {"time", "2024-01-01T07:10:16.120Z"}}})},
        {"head",
         {{"type", "VXSE45"},
          {"author", "JPOS"},
          {"time", "2024-01-01T07:10:15.000Z"},
          {"designation", nullptr},
          {"test", false},
          {"xml", true}}},
        {"format", "json"},
        {"schema", {{"type", "eew-information"}, {"version", "1.0.0"}}},
        {"compression", compression.isEmpty() ? json(nullptr) : json(Utf8(compression))},
        {"encoding", Utf8(encoding)},
        {"body", body.toStdString()},
    };
}

} // namespace

json EewDocument(const TTelegram& telegram)
{
    return {
        {"_originalId", "eew-" + Utf8(telegram.EventId) + "-" + std::to_string(telegram.Serial)},
        {"_schema", {{"type", "eew-information"}, {"version", "1.0.0"}}},
        {"type", Utf8(Title(telegram.HeadType))},
        {"title", Utf8(Title(telegram.HeadType))},
        {"status", Utf8(telegram.Status)},
        {"infoType", Utf8(telegram.InfoType)},
        {"editorialOffice", "気象庁本庁"},
        {"publishingOffice", json::array({"気象庁"})},
        {"pressDateTime", Utf8(telegram.ReportDateTime)},
        {"reportDateTime", Utf8(telegram.ReportDateTime)},
        {"targetDateTime", Utf8(telegram.ReportDateTime)},
        {"eventId", Utf8(telegram.EventId)},
        {"serialNo", std::to_string(telegram.Serial)},
        {"infoKind", "緊急地震速報"},
        {"infoKindVersion", "1.0_0"},
        {"headline", nullptr},
        {"body", telegram.Body},
    };
}

QByteArray DmdataDataFrame(const TTelegram& telegram)
{
    const QByteArray document = QByteArray::fromStdString(EewDocument(telegram).dump());
    const QByteArray compressed = Compressed(document, telegram.Compression);
    // Compressed bytes need base64 here: json's dump throws on a string that is not valid UTF-8,
    // which gzip output is not.
    const QByteArray body = telegram.Encoding == u"base64" ? compressed.toBase64() : compressed;
    json frame = Envelope(body, telegram.Compression, telegram.Encoding);
    // The envelope's head starts with a fixed type and a false test flag; both are replaced here,
    // and any status but 通常 counts as a test.
    frame["head"]["type"] = Utf8(telegram.HeadType);
    frame["head"]["test"] = telegram.Status != u"通常";
    frame["xmlReport"] = {
        {"control",
         {{"title", Utf8(Title(telegram.HeadType))},
          {"dateTime", "2024-01-01T07:10:15Z"},
          {"status", Utf8(telegram.Status)},
          {"editorialOffice", "気象庁本庁"},
          {"publishingOffice", "気象庁"}}},
        {"head",
         {{"title", Utf8(Title(telegram.HeadType))},
          {"reportDateTime", Utf8(telegram.ReportDateTime)},
          {"targetDateTime", Utf8(telegram.ReportDateTime)},
          {"eventId", Utf8(telegram.EventId)},
          {"serial", std::to_string(telegram.Serial)},
          {"infoType", Utf8(telegram.InfoType)},
          {"infoKind", "緊急地震速報"},
          {"infoKindVersion", "1.0_0"},
          {"headline", nullptr}}},
    };
    return QByteArray::fromStdString(frame.dump());
}

QByteArray DmdataDataFrameWithBody(const QByteArray& body, const QString& compression, const QString& encoding)
{
    return QByteArray::fromStdString(Envelope(body, compression, encoding).dump());
}

QByteArray Gzip(const QByteArray& data)
{
    return Deflate(data, 16 + MAX_WBITS);
}

QByteArray Zip(const QByteArray& data, const QString& entryName)
{
    const QByteArray name = entryName.toUtf8();
    // Raw deflate, because the zip headers carry the checksum and sizes themselves.
    const QByteArray packed = Deflate(data, -MAX_WBITS);
    // Taken over the uncompressed data, and repeated in both the local and the central header.
    const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()));
    QByteArray out;
    // Local file header, the data, then the central directory and its end record.
    Put(out, 0x04034b50u, 4);
    Put(out, 20, 2);   // version needed
    Put(out, 0, 2);    // flags
    Put(out, 8, 2);    // deflate
    Put(out, 0, 2);    // time
    Put(out, 0x21, 2); // date 1980-01-01
    Put(out, crc, 4);
    Put(out, static_cast<quint32>(packed.size()), 4);
    Put(out, static_cast<quint32>(data.size()), 4);
    Put(out, static_cast<quint32>(name.size()), 2);
    Put(out, 0, 2);
    out.append(name).append(packed);
    // Taken before the directory is written, since the end record needs its offset. For the
    // 13-byte name telegram.json that is 30 + 13 + the packed size.
    const quint32 directoryAt = static_cast<quint32>(out.size());
    Put(out, 0x02014b50u, 4);
    Put(out, 20, 2);
    Put(out, 20, 2);
    Put(out, 0, 2);
    Put(out, 8, 2);
    Put(out, 0, 2);
    Put(out, 0x21, 2);
    Put(out, crc, 4);
    Put(out, static_cast<quint32>(packed.size()), 4);
    Put(out, static_cast<quint32>(data.size()), 4);
    Put(out, static_cast<quint32>(name.size()), 2);
    Put(out, 0, 2); // extra
    Put(out, 0, 2); // comment
    Put(out, 0, 2); // disk
    Put(out, 0, 2); // internal attributes
    Put(out, 0, 4); // external attributes
    Put(out, 0, 4); // local header offset
    out.append(name);
    // Must be computed before the end record is appended, or its bytes would be counted; with a
    // 13-byte name it is 46 + 13 = 59.
    const quint32 directorySize = static_cast<quint32>(out.size()) - directoryAt;
    Put(out, 0x06054b50u, 4);
    Put(out, 0, 2);
    Put(out, 0, 2);
    // The entry count, on this disk and in total.
    Put(out, 1, 2);
    Put(out, 1, 2);
    Put(out, directorySize, 4);
    Put(out, directoryAt, 4);
    Put(out, 0, 2);
    return out;
}

const std::vector<json>& NotoBodies()
{
    // Loaded on the first call and kept in file order. If opening or parsing throws, the static
    // stays uninitialised and the next call tries again.
    static const std::vector<json> bodies = [] {
        QFile file(QStringLiteral(FEED_DATA_DIR "/dmdata_noto_series.ndjson"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open " + file.fileName().toStdString());
        std::vector<json> out;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const json entry = json::parse(line.toStdString());
            const auto data = entry.find("data");
            // Entries of another type, or whose data is missing, not an object or empty, are
            // passed over, so an index here is not a line number in the file.
            if (entry.value("type", std::string()) == "eew" && data != entry.end() && data->is_object() &&
                !data->empty())
                out.push_back(*data);
        }
        return out;
    }();
    return bodies;
}

QString LocalRecordTime(const QString& japanTime)
{
    const QDateTime time = QDateTime::fromString(japanTime, Qt::ISODate);
    // The date and time are read as UTC+9 whatever offset the text carries, then shown in the
    // machine's zone: 2024-01-01T16:10:10 becomes 20240101071010 where local time is UTC.
    return QDateTime(time.date(), time.time(), QTimeZone(9 * 3600))
        .toLocalTime()
        .toString(QStringLiteral("yyyyMMddHHmmss"));
}

} // namespace feedtest
