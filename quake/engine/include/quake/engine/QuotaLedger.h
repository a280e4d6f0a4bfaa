#pragma once

// What is left of the service's posting windows, as its latest answers told it, kept in a small
// file because a day's window outlives the program. Before the first answer nothing is known,
// and unknown is never taken for nothing left.

#include "quake/engine/DiskThread.h"
#include "wrenpost2/RateLimits.h"

#include <QString>

#include <array>
#include <mutex>
#include <optional>

namespace tremlark {

enum class TQuotaWindow
{
    Endpoint, // the post endpoint's 15 minutes
    App24h,
    User24h
};
inline constexpr std::array<TQuotaWindow, 3> QuotaWindows = {TQuotaWindow::Endpoint, TQuotaWindow::App24h,
                                                             TQuotaWindow::User24h};

// "the 15-minute window", "the app's 24-hour window", "the user's 24-hour window".
QString QuotaWindowName(TQuotaWindow window);

// Posts kept for the reports that matter.
struct TQuotaReserve
{
    bool Enabled = true;
    int Size = 0; // 0: a fifth of the window's limit, at least 2
    qint64 For(std::optional<qint64> limit) const;
};

// Why a report does not go now; Reason None: it goes.
struct TQuotaHold
{
    enum class TReason
    {
        None,
        Reserve, // few posts left: only essential reports go
        Spent,   // nothing left
        Credits  // the account's credits are spent
    };
    TReason Reason = TReason::None;
    TQuotaWindow Window = TQuotaWindow::Endpoint;
    qint64 Left = 0;
    qint64 Reserve = 0;
    qint64 Until = 0; // seconds since the epoch
    explicit operator bool() const { return Reason != TReason::None; }
};

class TQuotaLedger
{
public:
    // After a 402, reports wait this long before the next one tries whether credits came.
    static constexpr qint64 CreditsRecheckSeconds = 600;

    // Reads what an earlier run kept and keeps every change there; a file that cannot be read is
    // error-logged and counts as unknown. An empty path keeps nothing.
    void Open(const QString& filePath);

    // One post's answers: their figures, the last status (402: the credits are spent) and whether
    // the service took the post. A taken post whose answer told nothing of a window spends one of it.
    void Take(long status, const wrenpost::TRateLimits& told, bool posted, qint64 now);

    // What is left now: nothing when unknown; the limit again once the reset has passed.
    std::optional<qint64> Left(TQuotaWindow window, qint64 now) const;
    std::optional<qint64> Limit(TQuotaWindow window) const;
    std::optional<qint64> ResetAt(TQuotaWindow window) const;
    // Whether a report may go now; an essential one may use the reserve.
    TQuotaHold Judge(bool essential, const TQuotaReserve& reserve, qint64 now) const;
    bool CreditsSpent(qint64 now) const;

private:
    struct TWindowState
    {
        std::optional<qint64> Limit;
        std::optional<qint64> Remaining;
        std::optional<qint64> Reset;
    };
    TWindowState& State(TQuotaWindow window) { return FWindows[static_cast<std::size_t>(window)]; }
    const TWindowState& State(TQuotaWindow window) const { return FWindows[static_cast<std::size_t>(window)]; }
    // The file is replaced at once and synced to the disk on the ledger's own thread: X's thread
    // takes the answers, and a sync there would delay the next warning.
    void Save();
    void SyncSaved(const QString& path);

    std::array<TWindowState, 3> FWindows;
    qint64 FCreditsRecheckAt = 0;
    QString FPath;
    // X's posting thread and the program's main thread both read and take answers.
    mutable std::recursive_mutex FMutex;
    bool FSyncPosted = false;
    TDiskThread FDisk; // last: it ends first, once the syncs it was given are done
};

// The settings window's line: each known window's posts left of its limit and when it resets,
// or "unknown".
QString QuotaText(const TQuotaLedger& ledger, qint64 now);

} // namespace tremlark
