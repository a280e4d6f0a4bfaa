/*
 * Turns one raw frame from the socket into a TDmdataFrame and builds the pong that answers a ping.
 * ReadDmdataFrame picks the branch by the frame's type; a data frame goes on through ReadData,
 * which filters by telegram type and format, unpacks the body and has ReadDmdataEew make the
 * record behind the report. A telegram that is well formed but not wanted comes back with a Note
 * and no Report, while one without an id throws.
 */
#include "quake/feed/DmdataFrame.h"

#include "DmdataEewReport.h"
#include "FrameBody.h"
#include "JsonFields.h"

#include <QCryptographicHash>

#include <stdexcept>
#include <string>

namespace tremlark::feed {
namespace {

using nlohmann::json;

const QString Source = QStringLiteral("DMDATA");

TDmdataEnvelope EnvelopeOf(const json& frame)
{
    TDmdataEnvelope envelope;
    // Two different heads are read: the frame's own gives the test flag, the one inside xmlReport
    // the remaining fields. A part that is absent leaves its fields at their defaults.
    if (const json* head = JsonObject(frame, "head"))
        envelope.Test = JsonFlag(*head, "test");
    const json* report = JsonObject(frame, "xmlReport");
    if (!report)
        return envelope;
    if (const json* control = JsonObject(*report, "control"))
        envelope.Status = JsonText(*control, "status");
    if (const json* head = JsonObject(*report, "head")) {
        envelope.InfoType = JsonText(*head, "infoType");
        envelope.ReportDateTime = JsonText(*head, "reportDateTime");
        envelope.EventId = JsonText(*head, "eventId");
        envelope.Serial = JsonText(*head, "serial");
    }
    return envelope;
}

// The early-warning telegram types: VXSE42 (distribution test), 43 (warning), 44 (forecast), 45.
bool IsEewType(const QString& type)
{
    // VXSE45 passes and VXSE51 does not. An empty type passes too, and the format and schema
    // checks in ReadData then decide.
    return type.isEmpty() || type.startsWith(QStringLiteral("VXSE4"));
}

void ReadData(const json& frame, const TFeedReaderOptions& options, TDmdataFrame& out)
{
    // Set before any return, so that a telegram that is merely noted still carries its id and its
    // second copy can be dropped.
    out.Id = JsonText(frame, "id");
    if (out.Id.isEmpty())
        throw std::runtime_error("DMDATA data frame without an id");
    const json* head = JsonObject(frame, "head");
    const QString type = head ? JsonText(*head, "type") : QString();
    if (!IsEewType(type)) {
        out.Note = QStringLiteral("telegram ") + type.left(16) + QStringLiteral(" is not an early warning");
        return;
    }
    const QString format = JsonText(frame, "format");
    if (format != u"json") {
        out.Note = QStringLiteral("telegram in format \"") + format.left(16) + QStringLiteral("\", not json");
        return;
    }
    const json* bodyText = JsonMember(frame, "body");
    if (!bodyText || !bodyText->is_string())
        throw std::runtime_error("DMDATA data frame without a body");
    const std::string& text = bodyText->get_ref<const std::string&>();
    // Kept apart from the inflated text because the hash below is taken over these bytes before
    // InflateFrameBody. Its 48 bytes give 96 lowercase hex digits, so the id is lowered for the
    // comparison.
    const QByteArray encoded =
        DecodeFrameEncoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())), JsonText(frame, "encoding"));
    // The service's id is the SHA-384 of the body as the encoding gives it.
    out.IdMatchesBody =
        QCryptographicHash::hash(encoded, QCryptographicHash::Sha384).toHex() == out.Id.toLatin1().toLower();
    const json document = ParseJson(InflateFrameBody(encoded, JsonText(frame, "compression")), "DMDATA data body");

    const json* schema = JsonObject(document, "_schema");
    const QString schemaType = schema ? JsonText(*schema, "type") : QString();
    // A document without a schema type is still read as an early warning; one that names another
    // schema is noted and left.
    if (!schemaType.isEmpty() && schemaType != u"eew-information") {
        out.Note = QStringLiteral("schema ") + schemaType.left(40) + QStringLiteral(" is not an early warning");
        return;
    }
    QString note;
    if (const std::optional<TEewRecord> record = ReadDmdataEew(document, EnvelopeOf(frame), options, &note))
        out.Report = MakeFeedReport(*record, Source, out.Id);
    else
        out.Note = note;
}

} // namespace

TDmdataFrame ReadDmdataFrame(const QByteArray& frame, const TFeedReaderOptions& options)
{
    const json doc = ParseJson(frame, "DMDATA frame");
    if (!doc.is_object())
        throw std::runtime_error("DMDATA frame is not a JSON object");
    TDmdataFrame out;
    const QString type = JsonText(doc, "type");
    if (type == u"start") {
        out.Type = TDmdataFrame::TType::Start;
    } else if (type == u"ping") {
        out.Type = TDmdataFrame::TType::Ping;
        out.PingId = JsonText(doc, "pingId");
    } else if (type == u"pong") {
        out.Type = TDmdataFrame::TType::Pong;
        out.PingId = JsonText(doc, "pingId");
    } else if (type == u"data") {
        out.Type = TDmdataFrame::TType::Data;
        ReadData(doc, options, out);
    } else if (type == u"error") {
        out.Type = TDmdataFrame::TType::Error;
        out.Note = JsonText(doc, "error").left(200);
        const QString code = JsonText(doc, "code");
        // An error "Closed" with code "12" becomes "Closed (code 12)"; the cuts bound the length
        // of what is logged.
        if (!code.isEmpty())
            out.Note += QStringLiteral(" (code ") + code.left(20) + u')';
        out.CloseRequested = JsonFlag(doc, "close");
    } else {
        out.Type = TDmdataFrame::TType::Other;
        out.Note = QStringLiteral("frame type \"") + type.left(20) + u'"';
    }
    return out;
}

QByteArray DmdataPong(const QString& pingId)
{
    // The nested pair makes an object, not an array. With the ping's id "ab" the text is
    // {"pingId":"ab","type":"pong"}; with an empty id the member is left out.
    json pong = {{"type", "pong"}};
    if (!pingId.isEmpty())
        pong["pingId"] = pingId.toStdString();
    return QByteArray::fromStdString(pong.dump());
}

} // namespace tremlark::feed
