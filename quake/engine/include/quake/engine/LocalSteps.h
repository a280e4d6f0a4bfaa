#pragma once

// The program's own work on a record before a network's first request, step by step: the data
// message handled and the receiver's list read, the journal's line, the composing, the hand-over
// to the network's thread and that thread's own work up to its client's call.

#include <QString>

#include <chrono>

namespace tremlark {

struct TLocalSteps
{
    using TTime = std::chrono::steady_clock::time_point;
    TTime MessageAt;   // the data message came; for a record that came otherwise, when it did
    TTime TakenAt;     // the record came off the list
    TTime JournaledAt; // its line written to the journal
    TTime ComposedAt;  // composed, its map read
    TTime OfferedAt;   // put in this network's queue
    bool Measured() const { return MessageAt != TTime{}; }
};

// One network's line: "Local work before X's first request 0.61 ms (list read 0.12 ms, journal
// 0.05 ms, composed 0.30 ms, handed over 0.08 ms, on its thread 0.06 ms)". turn: the network's
// thread took the post; request: it called its client.
QString LocalWorkLine(const QString& network, const TLocalSteps& steps, TLocalSteps::TTime turn,
                      TLocalSteps::TTime request);

} // namespace tremlark
