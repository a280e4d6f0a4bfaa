#include "quake/engine/BlueskyDestination.h"

#include "WarmHost.h"
#include "bluesky/BlueskyAccount.h"
#include "bluesky/BlueskyAnswers.h"
#include "platform/ProtectedTextFile.h"
#include "quake/ShrinkImage.h"
#include "quake/TremlarkLog.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>

namespace tremlark {
namespace {

const QString Place = QStringLiteral("Bluesky");

bluesky::TBlueskyAccount Account(const TBlueskySettings& settings, const QString& appPassword)
{
    const std::optional<std::string> service = bluesky::ServiceAddress(settings.Service.trimmed().toStdString());
    if (!service)
        throw std::invalid_argument("the service address \"" + settings.Service.toStdString() +
                                    "\" is not an https:// address of a host");
    return {*service, settings.Handle.trimmed().toStdString(), appPassword.toStdString()};
}

// A reply answers its parent and names its thread's first post: "rootUri rootCid uri cid".
QString ThreadRef(const bluesky::TStrongRef& root, const bluesky::TStrongRef& self)
{
    return QString::fromStdString(root.Uri + ' ' + root.Cid + ' ' + self.Uri + ' ' + self.Cid);
}

} // namespace

TBlueskyDestination::TBlueskyDestination(const TBlueskySettings& settings, const QString& appPassword,
                                         std::optional<std::filesystem::path> sessionFile, TThreadRules rules,
                                         TRecordJournal* journal, const TWarmSettings& warm)
    : TQueuedDestination(Place, Place, PostDeadline, rules, journal), FSessionFile(std::move(sessionFile)), FWarm(warm),
      FClient(Account(settings, appPassword), FPool),
      FSessionOwner(FClient.Service() + ' ' + settings.Handle.trimmed().toLower().toStdString()),
      FPoster(FClient, StoredSession(), [this](const bluesky::TBlueskySession& session) { KeepSession(session); })
{
    FClient.SetAbortFlag(AbortFlag());
    Start();
}

TBlueskyDestination::~TBlueskyDestination()
{
    Close(true);
}

// The session is what the first post would otherwise make or renew first; making it ready opens
// the connection that the keeper then holds.
void TBlueskyDestination::WarmUp()
{
    PrepareSession(true);
    FKeeper = KeepHostWarm(FPool, FClient.Service(), bluesky::TBlueskyClient::ProbePath, FWarm.KeepWarm, KeeperPlace);
}

void TBlueskyDestination::CoolDown()
{
    FKeeper.reset();
}

std::chrono::steady_clock::time_point TBlueskyDestination::UpkeepDue() const
{
    using namespace std::chrono;
    if (FPoster.CredentialsRefused())
        return steady_clock::time_point::max(); // the settings must change first
    if (FUpkeepFailures > 0 || FPoster.Session().Empty())
        return FNextUpkeep;
    const std::optional<system_clock::time_point> expires = FPoster.AccessExpires();
    if (!expires)
        return steady_clock::time_point::max(); // a token that does not say is renewed when the service says
    // Read against the wall clock, which the token's time is on; waited for on the steady one.
    const auto left = std::min<system_clock::duration>(*expires - FWarm.RenewAhead - system_clock::now(), hours(24));
    return std::max(steady_clock::now() + duration_cast<steady_clock::duration>(left), FNextUpkeep);
}

void TBlueskyDestination::Upkeep()
{
    PrepareSession(false);
}

void TBlueskyDestination::PrepareSession(bool check)
{
    // Never twice in a row in a hurry, whether it went or not; after each failure in a row the
    // wait doubles, so that a service that keeps refusing is not pressed.
    const auto gap = FWarm.RenewGap * (1 << std::min(FUpkeepFailures, MaxUpkeepDoublings));
    FNextUpkeep = std::chrono::steady_clock::now() + gap;
    wrenpost::TRetryPolicy once;
    once.Deadline = std::chrono::steady_clock::now() + AttemptLimit;
    const std::string trouble = FPoster.PrepareSession(once, FWarm.RenewAhead, check);
    if (trouble.empty()) {
        if (FUpkeepFailures > 0)
            WriteInfoLog(SessionPlace, QStringLiteral("The session is ready again"));
        FUpkeepFailures = 0;
        return;
    }
    if (AbortFlag()->load())
        return;
    // Once a spell, not at every try; the post makes or renews it on its way as it must.
    if (FUpkeepFailures == 0)
        WriteInfoLog(SessionPlace,
                     QStringLiteral("The session is not ready ahead of the next post (%1); %2")
                         .arg(QString::fromStdString(trouble),
                              FPoster.CredentialsRefused() ? QStringLiteral("none is made until the settings change")
                                                           : QStringLiteral("tried again in %1 s").arg(gap.count())));
    ++FUpkeepFailures;
}

// A session kept for another account or service is not this one's.
bluesky::TBlueskySession TBlueskyDestination::StoredSession() const
{
    if (!FSessionFile)
        return {};
    try {
        const std::string text = platform::ReadProtectedText(*FSessionFile).value_or(std::string());
        const nlohmann::json kept = nlohmann::json::parse(text, nullptr, false);
        if (!kept.is_object() || kept.value("for", std::string()) != FSessionOwner)
            return {};
        return bluesky::ReadSession(text).value_or(bluesky::TBlueskySession{});
    } catch (const std::exception& e) {
        WriteErrorLog(
            Place,
            QStringLiteral("The kept session cannot be read (%1); a new one is made").arg(QString::fromUtf8(e.what())));
        return {};
    }
}

void TBlueskyDestination::KeepSession(const bluesky::TBlueskySession& session) const
{
    if (!FSessionFile)
        return;
    const nlohmann::json kept = {{"for", FSessionOwner},
                                 {"accessJwt", session.AccessJwt},
                                 {"refreshJwt", session.RefreshJwt},
                                 {"did", session.Did},
                                 {"handle", session.Handle}};
    try {
        platform::WriteProtectedText(*FSessionFile,
                                     kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const std::exception& e) {
        WriteErrorLog(Place, QStringLiteral("The session cannot be kept (%1); the next start makes a new one")
                                 .arg(QString::fromUtf8(e.what())));
    }
}

TNetworkOutcome TBlueskyDestination::Send(const TDestinationPost& post, const QString& replyTo,
                                          const wrenpost::TRetryPolicy& policy)
{
    TNetworkOutcome outcome;
    bluesky::TBlueskyPost sent;
    sent.Text = post.Text.toStdString();
    sent.AltText = post.AltText.toStdString();
    // An earlier run's post without its map goes without it again.
    if (post.Picture && !post.ImagePath.isEmpty()) {
        // The service refuses larger pictures: a map is made to fit rather than sent to be refused.
        constexpr auto limit = static_cast<qint64>(bluesky::TBlueskyPoster::MaxImageBytes);
        if (const std::optional<TImageUpload> map = post.Picture->Bytes.size() <= limit
                                                        ? std::optional<TImageUpload>(*post.Picture)
                                                        : ShrinkImageToLimit(post.Picture->Bytes, limit)) {
            sent.ImageBytes = map->Bytes.toStdString();
            sent.ImageType = map->ContentType.toStdString();
        } else {
            outcome.PictureTrouble = QStringLiteral("it cannot be read as a picture that fits %1 bytes")
                                         .arg(bluesky::TBlueskyPoster::MaxImageBytes);
        }
    }
    const QStringList thread = replyTo.split(u' ', Qt::SkipEmptyParts);
    if (thread.size() == 4) {
        sent.ReplyRoot = bluesky::TStrongRef{thread[0].toStdString(), thread[1].toStdString()};
        sent.ReplyParent = bluesky::TStrongRef{thread[2].toStdString(), thread[3].toStdString()};
    }
    // A record of the journal keeps its key across runs, so that the next one can look it up.
    if (post.JournalId && post.TakenAtMs > 0)
        sent.RecordKey = bluesky::RecordKey(post.TakenAtMs * 1000 + post.JournalId % 1000, 0);
    sent.MaybePostedBefore = post.SentBefore.has_value();
    outcome.RequestAt = std::chrono::steady_clock::now();
    const bluesky::TBlueskyOutcome done = FPoster.Post(sent, policy);

    outcome.Posted = done.Posted;
    outcome.PostId = QString::fromStdString(done.Uri);
    if (done.Posted) {
        const bluesky::TStrongRef self{done.Uri, done.Cid};
        outcome.ThreadRef = ThreadRef(sent.ReplyRoot.value_or(self), self);
    }
    outcome.Attempts = done.Attempts;
    outcome.TextCut = done.TextCut;
    if (outcome.PictureTrouble.isEmpty())
        outcome.PictureTrouble = QString::fromStdString(done.PictureTrouble);
    outcome.Reason = QString::fromStdString(done.Reason);
    outcome.LimitedFor = done.LimitedFor;
    outcome.CredentialsRefused = done.CredentialsRefused;
    outcome.FoundPosted = done.FoundPosted;
    return outcome;
}

QString TBlueskyDestination::CredentialsRefusedLine(const QString& reason) const
{
    return QStringLiteral("The service %1 refused the handle or app password (%2); check them in the settings. "
                          "Warnings still go to the other networks")
        .arg(QString::fromStdString(FClient.Service()), reason);
}

} // namespace tremlark
