/*
 * Keeps count of how many posts the server still allows in each of its windows, and judges from
 * that whether a report may go. Take books each answer, or counts down by itself after a post
 * whose answer told nothing; Left, Limit and ResetAt read the counts, and Judge turns them into a
 * hold or none. A count that is not known stays empty and holds nothing back. Methods call each
 * other with FMutex held, so it must be a mutex that its own thread can take again. Take saves the
 * counts to a file, which Open reads back.
 */
#include "quake/engine/QuotaLedger.h"

#include "platform/PrivateFile.h"
#include "quake/TremlarkLog.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

namespace tremlark {
namespace {

const QString LedgerPlace = QStringLiteral("TQuotaLedger");

const char* KeyOf(TQuotaWindow window)
{
    switch (window) {
    case TQuotaWindow::Endpoint:
        return "endpoint";
    case TQuotaWindow::App24h:
        return "app24h";
    case TQuotaWindow::User24h:
        return "user24h";
    }
    return "";
}

qint64 LengthOf(TQuotaWindow window)
{
    // 900 s for the endpoint's window, 86400 s for the two others.
    return window == TQuotaWindow::Endpoint ? 15 * 60 : 24 * 60 * 60;
}

const wrenpost::TRateWindow& Told(const wrenpost::TRateLimits& limits, TQuotaWindow window)
{
    switch (window) {
    case TQuotaWindow::App24h:
        return limits.App24h;
    case TQuotaWindow::User24h:
        return limits.User24h;
    case TQuotaWindow::Endpoint:
        break;
    }
    return limits.Endpoint;
}

std::optional<qint64> Member(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    // Empty and not 0 for a member that is missing or no number: a remaining count of 0 would read
    // as a spent window.
    if (!value.isDouble())
        return std::nullopt;
    return static_cast<qint64>(value.toDouble());
}

void Put(QJsonObject& object, const char* name, std::optional<qint64> value)
{
    // An unknown value is left out, so that Member reads it back as unknown.
    if (value)
        object.insert(QLatin1String(name), static_cast<double>(*value));
}

QString LocalTime(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("MM/dd HH:mm"));
}

} // namespace

QString QuotaWindowName(TQuotaWindow window)
{
    switch (window) {
    case TQuotaWindow::App24h:
        return QStringLiteral("the app's 24-hour window");
    case TQuotaWindow::User24h:
        return QStringLiteral("the user's 24-hour window");
    case TQuotaWindow::Endpoint:
        break;
    }
    return QStringLiteral("the 15-minute window");
}

qint64 TQuotaReserve::For(std::optional<qint64> limit) const
{
    if (Size > 0)
        return Size;
    // A fifth of the limit, but at least 2: a limit of 100 keeps 20, one of 17 keeps 3, and an
    // unknown one keeps 2.
    return std::max<qint64>(2, limit.value_or(0) / 5);
}

void TQuotaLedger::Open(const QString& filePath)
{
    std::lock_guard lock(FMutex);
    FPath = filePath;
    // Emptied before the reading, so that a missing or unreadable file leaves the counts unknown,
    // not those of a file opened before.
    FWindows = {};
    FCreditsRecheckAt = 0;
    try {
        const std::optional<std::string> bytes = platform::ReadWholeFile(QFile::encodeName(filePath).toStdString());
        if (!bytes)
            return;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*bytes), &error);
        if (!document.isObject()) {
            WriteErrorLog(
                LedgerPlace + QStringLiteral(".Open"),
                QStringLiteral("%1 is not a ledger (%2); the counts are unknown").arg(filePath, error.errorString()));
            return;
        }
        const QJsonObject root = document.object();
        for (TQuotaWindow window : QuotaWindows) {
            const QJsonObject kept = root.value(QLatin1String(KeyOf(window))).toObject();
            State(window) = {Member(kept, "limit"), Member(kept, "remaining"), Member(kept, "reset")};
        }
        FCreditsRecheckAt = Member(root, "creditsRecheckAt").value_or(0);
    } catch (const std::exception& e) {
        WriteErrorLog(LedgerPlace + QStringLiteral(".Open"), QString::fromLocal8Bit(e.what()));
    }
}

void TQuotaLedger::Take(long status, const wrenpost::TRateLimits& told, bool posted, qint64 now)
{
    std::lock_guard lock(FMutex);
    for (TQuotaWindow window : QuotaWindows) {
        const wrenpost::TRateWindow& answer = Told(told, window);
        TWindowState& state = State(window);
        if (answer.Told()) {
            if (answer.Limit)
                state.Limit = *answer.Limit;
            // An answer that tells of the window but gives no count makes the count unknown again,
            // while a limit not told is kept from before.
            state.Remaining = answer.Remaining ? std::optional<qint64>(*answer.Remaining) : std::nullopt;
            // Without a reset a spent window would hold reports for ever: assume a whole window.
            state.Reset = answer.Reset ? *answer.Reset : now + LengthOf(window);
        } else if (posted) {
            // Left comes before Reset moves, as it gives the full limit only while the old reset
            // has passed. With a limit of 100 and the endpoint's reset gone by, 100 are left, the
            // reset becomes now + 900 and 99 remain. An unknown count stays unknown.
            if (const std::optional<qint64> left = Left(window, now)) {
                if (state.Reset && *state.Reset <= now)
                    state.Reset = now + LengthOf(window);
                state.Remaining = std::max<qint64>(0, *left - 1);
            }
        }
    }
    // 402 is HTTP's Payment Required. Judge then holds everything until the recheck time; a post
    // that gets through clears it, and other failures leave it as it is.
    if (status == 402)
        FCreditsRecheckAt = now + CreditsRecheckSeconds;
    else if (posted)
        FCreditsRecheckAt = 0;
    Save();
}

std::optional<qint64> TQuotaLedger::Left(TQuotaWindow window, qint64 now) const
{
    std::lock_guard lock(FMutex);
    const TWindowState& state = State(window);
    // From its reset on a window counts as full, though no answer has said so yet; if the limit
    // was never told, that is unknown.
    if (state.Reset && *state.Reset <= now)
        return state.Limit;
    return state.Remaining;
}

std::optional<qint64> TQuotaLedger::Limit(TQuotaWindow window) const
{
    std::lock_guard lock(FMutex);
    return State(window).Limit;
}

std::optional<qint64> TQuotaLedger::ResetAt(TQuotaWindow window) const
{
    std::lock_guard lock(FMutex);
    return State(window).Reset;
}

TQuotaHold TQuotaLedger::Judge(bool essential, const TQuotaReserve& reserve, qint64 now) const
{
    std::lock_guard lock(FMutex);
    TQuotaHold hold;
    if (CreditsSpent(now)) {
        hold.Reason = TQuotaHold::TReason::Credits;
        hold.Until = FCreditsRecheckAt;
        return hold;
    }
    // A spent window holds everything until the last of the spent ones starts again.
    for (TQuotaWindow window : QuotaWindows) {
        const std::optional<qint64> left = Left(window, now);
        // With one window spent until 1000 and another until 5000, the hold lasts until 5000. A
        // window whose count is unknown is passed over.
        if (left && *left <= 0 && (!hold || State(window).Reset.value_or(0) > hold.Until))
            hold = {TQuotaHold::TReason::Spent, window, 0, 0, State(window).Reset.value_or(0)};
    }
    if (hold || essential || !reserve.Enabled)
        return hold;
    for (TQuotaWindow window : QuotaWindows) {
        const std::optional<qint64> left = Left(window, now);
        const qint64 kept = reserve.For(Limit(window));
        // The post itself must leave the reserve whole: of a limit of 100 with 20 kept, 21 left
        // lets it go and 20 left holds it.
        if (left && *left < kept + 1 && (!hold || State(window).Reset.value_or(0) > hold.Until))
            hold = {TQuotaHold::TReason::Reserve, window, *left, kept, State(window).Reset.value_or(0)};
    }
    return hold;
}

bool TQuotaLedger::CreditsSpent(qint64 now) const
{
    std::lock_guard lock(FMutex);
    return now < FCreditsRecheckAt;
}

void TQuotaLedger::Save()
{
    // Without a path the counts live in memory only.
    if (FPath.isEmpty())
        return;
    QJsonObject root;
    for (TQuotaWindow window : QuotaWindows) {
        QJsonObject kept;
        Put(kept, "limit", State(window).Limit);
        Put(kept, "remaining", State(window).Remaining);
        Put(kept, "reset", State(window).Reset);
        root.insert(QLatin1String(KeyOf(window)), kept);
    }
    if (FCreditsRecheckAt > 0)
        Put(root, "creditsRecheckAt", FCreditsRecheckAt);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    try {
        platform::WritePrivateFile(QFile::encodeName(FPath).toStdString(),
                                   std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), false);
    } catch (const std::exception& e) {
        WriteErrorLog(LedgerPlace + QStringLiteral(".Save"), QString::fromLocal8Bit(e.what()));
        return;
    }
    // One sync covers every save before it: a burst of answers is synced once.
    if (!std::exchange(FSyncPosted, true))
        FDisk.Post([this, path = FPath] { SyncSaved(path); });
}

void TQuotaLedger::SyncSaved(const QString& path)
{
    {
        std::lock_guard lock(FMutex);
        // Cleared before the sync: a save from here on posts a job of its own, where clearing it
        // afterwards would miss a save made during the sync. The lock is let go at once, so Take
        // and Judge do not wait for the disk.
        FSyncPosted = false;
    }
    try {
        const std::filesystem::path file = QFile::encodeName(path).toStdString();
        platform::SyncFile(file);
        // The folder as well, since syncing a file does not cover its entry there.
        platform::SyncFolder(file.parent_path());
    } catch (const std::exception& e) {
        WriteErrorLog(LedgerPlace + QStringLiteral(".Save"), QString::fromLocal8Bit(e.what()));
    }
}

QString QuotaText(const TQuotaLedger& ledger, qint64 now)
{
    // Indexed by the enum's value, so the order must stay endpoint, app, user.
    static const char16_t* const captions[] = {u"15分", u"アプリ24h", u"ユーザー24h"};
    QStringList parts;
    for (TQuotaWindow window : QuotaWindows) {
        const std::optional<qint64> left = ledger.Left(window, now);
        if (!left)
            continue;
        const std::optional<qint64> limit = ledger.Limit(window);
        const std::optional<qint64> reset = ledger.ResetAt(window);
        QString part = QString::fromUtf16(captions[static_cast<std::size_t>(window)]) + QStringLiteral(" ") +
                       QString::number(*left) + (limit ? QStringLiteral("/") + QString::number(*limit) : QString());
        // A reset already past is not shown; Left has given the full limit then.
        if (reset && *reset > now)
            part += QStringLiteral(" (%1 リセット)").arg(LocalTime(*reset));
        parts << part;
    }
    if (ledger.CreditsSpent(now))
        parts << QStringLiteral("クレジット切れ");
    return parts.isEmpty() ? QStringLiteral("unknown") : parts.join(QStringLiteral("　"));
}

} // namespace tremlark
