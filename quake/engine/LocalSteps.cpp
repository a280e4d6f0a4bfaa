/*
 * Formats the log line that splits the time from a message's arrival to a network's first request
 * into stages, in milliseconds.
 */
#include "quake/engine/LocalSteps.h"

namespace tremlark {
namespace {

QString Ms(std::chrono::steady_clock::duration span)
{
    return QString::number(std::chrono::duration<double, std::milli>(span).count(), 'f', 2);
}

} // namespace

// The stages need not add up to the total: the time between ComposedAt and OfferedAt is in none of
// them.
QString LocalWorkLine(const QString& network, const TLocalSteps& steps, TLocalSteps::TTime turn,
                      TLocalSteps::TTime request)
{
    return QStringLiteral("Local work before %1's first request %2 ms (list read %3 ms, journal %4 ms, composed %5 "
                          "ms, handed over %6 ms, on its thread %7 ms)")
        .arg(network, Ms(request - steps.MessageAt), Ms(steps.TakenAt - steps.MessageAt),
             Ms(steps.JournaledAt - steps.TakenAt), Ms(steps.ComposedAt - steps.JournaledAt),
             Ms(turn - steps.OfferedAt), Ms(request - turn));
}

} // namespace tremlark
