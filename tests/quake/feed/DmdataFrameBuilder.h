#pragma once

// DMDATA.JP data frames as its WebSocket (API v2) documents them, built around the body of a real
// eew-information telegram, and the real bodies of the Noto series.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <vector>

namespace feedtest {

// What the service's envelope and the JSON document's head carry besides the body.
struct TTelegram
{
    nlohmann::json Body; // the eew-information "body" member
    QString EventId;
    int Serial = 1;
    QString ReportDateTime;                       // "2024-01-01T16:10:15+09:00"
    QString Status = QStringLiteral("通常");      // 通常, 訓練, 試験
    QString InfoType = QStringLiteral("発表");    // 発表, 取消
    QString HeadType = QStringLiteral("VXSE45");  // the telegram type
    QString Compression = QStringLiteral("gzip"); // gzip, zip or "" (none)
    QString Encoding = QStringLiteral("base64");  // base64 or utf-8
};

// The eew-information JSON document (head and body) of the telegram.
nlohmann::json EewDocument(const TTelegram& telegram);

// A "type": "data" frame whose body is the document, compressed and encoded as the telegram says,
// with its id the SHA-384 of the encoded body.
QByteArray DmdataDataFrame(const TTelegram& telegram);

// A data frame around a body given as it travels (already compressed and encoded).
QByteArray DmdataDataFrameWithBody(const QByteArray& body, const QString& compression, const QString& encoding);

// gzip and a one-entry zip archive (deflate), as the service compresses bodies.
QByteArray Gzip(const QByteArray& data);
QByteArray Zip(const QByteArray& data, const QString& entryName);

// The 121 eew-information bodies of ../shared/data/feeds/dmdata_noto_series.ndjson, in file order.
const std::vector<nlohmann::json>& NotoBodies();

// A JST time "2024-01-01T16:10:07" as the record writes it: local, "yyyyMMddHHmmss".
QString LocalRecordTime(const QString& japanTime);

} // namespace feedtest
