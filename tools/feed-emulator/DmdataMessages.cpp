/*
 * Builds the JSON text of the frames the emulator sends over a DMDATA WebSocket. Each function
 * fills an ordered JSON object, so members keep the order in which they are assigned, and hands it
 * to one shared serializer. No state is kept between calls; the start and data frames also read
 * the clock. The data frame is the involved one: the telegram's document is parsed to fill the
 * envelope, while the body is encoded from the original text and not from the parsed copy.
 */
#include "DmdataMessages.h"

#include "TelegramBody.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace feedemulator {
namespace {

using TJson = nlohmann::ordered_json;

// The indent of -1 keeps the frame on one line. The replace handler puts U+FFFD where a string
// holds invalid UTF-8; the default handler would throw instead.
QByteArray Dump(const TJson& json)
{
    return QByteArray::fromStdString(json.dump(-1, ' ', false, TJson::error_handler_t::replace));
}

TJson TextList(const QStringList& list)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    TJson array = TJson::array();
    for (const QString& item : list)
        array.push_back(item.toStdString());
    return array;
}

// A member of the document, or null.
TJson Member(const TJson& document, const char* name)
{
    auto found = document.find(name);
    return found == document.end() ? TJson(nullptr) : *found;
}

// An array ["A", "B"] becomes "A、B" and a plain string is returned unchanged. Array entries that
// are not strings are skipped, and any other value, null included, gives an empty string.
std::string JoinedOffices(const TJson& offices)
{
    if (offices.is_string())
        return offices.get<std::string>();
    std::string joined;
    if (offices.is_array())
        for (const auto& office : offices)
            if (office.is_string())
                joined += (joined.empty() ? "" : "、") + office.get<std::string>();
    return joined;
}

// The envelope's Control and Head of the XML report, taken from the JSON document's header members.
TJson XmlReport(const TJson& document)
{
    // Members the document lacks are written as null, so the envelope has the same shape however
    // sparse the document is. The exception is publishingOffice, which becomes an empty string.
    TJson control;
    control["title"] = Member(document, "type");
    control["dateTime"] = Member(document, "pressDateTime");
    control["status"] = Member(document, "status");
    control["editorialOffice"] = Member(document, "editorialOffice");
    control["publishingOffice"] = JoinedOffices(Member(document, "publishingOffice"));
    TJson head;
    head["title"] = Member(document, "title");
    head["reportDateTime"] = Member(document, "reportDateTime");
    head["targetDateTime"] = Member(document, "targetDateTime");
    head["eventId"] = Member(document, "eventId");
    head["serial"] = Member(document, "serialNo");
    head["infoType"] = Member(document, "infoType");
    head["infoKind"] = Member(document, "infoKind");
    head["infoKindVersion"] = Member(document, "infoKindVersion");
    head["headline"] = Member(document, "headline");
    return {{"control", control}, {"head", head}};
}

} // namespace

QString IsoTimeUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QByteArray DmdataStartFrame(const TDmdataSocket& socket)
{
    TJson frame;
    frame["type"] = "start";
    frame["socketId"] = socket.Id;
    frame["classifications"] = TextList(socket.Classifications);
    // A socket started without a type list reports null, which differs from an empty list,
    // reported as [].
    frame["types"] = socket.Types ? TextList(*socket.Types) : TJson(nullptr);
    frame["test"] = socket.Test.toStdString();
    frame["formats"] = TextList(socket.Formats());
    frame["appName"] = socket.AppName ? TJson(socket.AppName->toStdString()) : TJson(nullptr);
    frame["time"] = IsoTimeUtc(QDateTime::currentDateTimeUtc()).toStdString();
    return Dump(frame);
}

QByteArray DmdataPingFrame(const QString& pingId)
{
    return Dump({{"type", "ping"}, {"pingId", pingId.toStdString()}});
}

QByteArray DmdataPongFrame(const std::optional<QString>& pingId)
{
    TJson frame{{"type", "pong"}};
    // Without a ping id the member is left out altogether, not sent as null.
    if (pingId)
        frame["pingId"] = pingId->toStdString();
    return Dump(frame);
}

// The close flag only tells the client what follows; the caller still has to close the socket
// itself.
QByteArray DmdataErrorFrame(const QString& message, TDmdataError code, bool close)
{
    return Dump(
        {{"type", "error"}, {"error", message.toStdString()}, {"code", static_cast<int>(code)}, {"close", close}});
}

TDmdataDataFrame DmdataDataFrame(const TDmdataTelegram& telegram)
{
    // With exceptions turned off, malformed JSON yields a discarded value. That is no object
    // either, so broken text and a valid array or number end in the same exception below.
    const TJson document = TJson::parse(telegram.Document, nullptr, false);
    if (!document.is_object())
        throw std::invalid_argument("the telegram's document is not a JSON object");
    const TEncodedBody body = EncodeTelegramBody(QByteArray::fromStdString(telegram.Document));
    // A telegram without an id takes the one that came with its encoded body. The id is also
    // returned beside the text, so the caller can record it without parsing the frame.
    const QString id = telegram.Id.empty() ? QString::fromLatin1(body.Id) : QString::fromStdString(telegram.Id);
    const QString now = IsoTimeUtc(QDateTime::currentDateTimeUtc());

    TJson frame;
    frame["type"] = "data";
    frame["version"] = "2.0";
    frame["classification"] = telegram.Classification;
    frame["id"] = id.toStdString();
    frame["passing"] = TJson::array({{{"name", "feed-emulator"}, {"time", now.toStdString()}}});
    TJson head;
    head["type"] = telegram.HeadType;
    head["author"] = "RJTD";
    // The press time is used only if it is a string; when it is missing or of another type, the
    // current time stands in.
    head["time"] =
        Member(document, "pressDateTime").is_string() ? Member(document, "pressDateTime") : TJson(now.toStdString());
    head["designation"] = nullptr;
    head["test"] = telegram.Test;
    head["xml"] = true;
    frame["head"] = head;
    frame["xmlReport"] = XmlReport(document);
    frame["format"] = "json";
    const TJson schema = Member(document, "_schema");
    frame["schema"] = schema.is_object() ? schema : TJson{{"type", "eew-information"}, {"version", "1.0.0"}};
    frame["compression"] = "gzip";
    frame["encoding"] = "base64";
    frame["body"] = body.Base64.toStdString();
    return {Dump(frame), id};
}

} // namespace feedemulator
