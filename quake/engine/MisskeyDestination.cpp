/*
 * Sends posts to a Misskey server as notes, as one of the queued destinations. Send translates a
 * queued post into a note, lets the poster deliver it under the given retry policy, and translates
 * the result into the outcome that the networks share. Warming up and posting use the same poster,
 * so what the one prepares serves the other.
 */
#include "quake/engine/MisskeyDestination.h"

#include "WarmHost.h"
#include "misskey/MisskeyAccount.h"

#include <stdexcept>

namespace tremlark {
namespace {

// Throws on an address that cannot be used; as this runs while the members are initialised, no
// destination comes into being with one.
misskey::TMisskeyAccount Account(const TMisskeySettings& settings, const QString& token)
{
    const std::optional<std::string> server = misskey::ServerAddress(settings.Server.toStdString());
    if (!server)
        throw std::invalid_argument("the server address \"" + settings.Server.toStdString() +
                                    "\" is not an https:// address of a host");
    return {*server, token.toStdString()};
}

} // namespace

TMisskeyDestination::TMisskeyDestination(const TMisskeySettings& settings, const QString& token, TThreadRules rules,
                                         TRecordJournal* journal, const TWarmSettings& warm)
    : TQueuedDestination(QStringLiteral("Misskey"), QStringLiteral("Misskey"), PostDeadline, rules, journal),
      FVisibility(settings.Visibility), FKeepWarm(warm.KeepWarm), FClient(Account(settings, token), FPool)
{
    // The flag is set before Start, so that no queued work runs on a client that lacks it.
    FClient.SetAbortFlag(AbortFlag());
    Start();
}

TMisskeyDestination::~TMisskeyDestination()
{
    // Closed here rather than left to the base class: once this body ends, the client, the poster
    // and this class's Send are gone.
    Close(true);
}

// The limit is what the first note would otherwise ask first; asking it opens the connection that
// the keeper then holds.
void TMisskeyDestination::WarmUp()
{
    wrenpost::TRetryPolicy once;
    once.Deadline = std::chrono::steady_clock::now() + AttemptLimit;
    FPoster.TextLimit(once);
    FKeeper = KeepHostWarm(FPool, FClient.Server(), misskey::TMisskeyClient::ProbePath, FKeepWarm, KeeperPlace);
}

void TMisskeyDestination::CoolDown()
{
    FKeeper.reset();
}

TNetworkOutcome TMisskeyDestination::Send(const TDestinationPost& post, const QString& replyTo,
                                          const wrenpost::TRetryPolicy& policy)
{
    misskey::TMisskeyPost note;
    note.Text = post.Text.toStdString();
    // The map as read once for every network; an earlier run's post without it goes without it again.
    if (post.Picture && !post.ImagePath.isEmpty()) {
        note.ImageBytes = post.Picture->Bytes.toStdString();
        note.ImageType = post.Picture->ContentType.toStdString();
    }
    note.AltText = post.AltText.toStdString();
    note.ReplyId = replyTo.toStdString();
    note.Visibility = FVisibility.toStdString();
    // An earlier sending may have reached the server although its answer was lost, so the poster
    // is told that the note may already exist.
    note.MaybePostedBefore = post.SentBefore.has_value();
    // Taken after the texts and the picture are copied, so that this preparation counts as local
    // work and not as part of the request.
    const auto requestAt = std::chrono::steady_clock::now();
    const misskey::TMisskeyOutcome sent = FPoster.Post(note, policy);

    TNetworkOutcome outcome;
    outcome.RequestAt = requestAt;
    outcome.Posted = sent.Posted;
    // A reply names nothing but its parent's note id, so the one id serves both as the post's id
    // and as the reference for the next reply.
    outcome.PostId = outcome.ThreadRef = QString::fromStdString(sent.NoteId);
    outcome.Attempts = sent.Attempts;
    outcome.TextCut = sent.TextCut;
    outcome.PictureTrouble = QString::fromStdString(sent.PictureTrouble);
    outcome.Reason = QString::fromStdString(sent.Reason);
    outcome.LimitedFor = sent.LimitedFor;
    // Both statuses count as a refusal of the token itself, apart from the reasons that concern a
    // single note.
    outcome.CredentialsRefused = sent.Status == 401 || sent.Status == 403;
    outcome.FoundPosted = sent.FoundPosted;
    outcome.MayBeTwice = sent.MayBeTwice;
    outcome.DuplicateDeleted = QString::fromStdString(sent.DuplicateDeleted);
    outcome.DuplicateLeft = QString::fromStdString(sent.DuplicateLeft);
    return outcome;
}

QString TMisskeyDestination::CredentialsRefusedLine(const QString& reason) const
{
    return QStringLiteral("The server %1 refused the access token (%2); check the token in the settings. Warnings "
                          "still go to the other networks")
        .arg(QString::fromStdString(FClient.Server()), reason);
}

} // namespace tremlark
