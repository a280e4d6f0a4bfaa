/*
 * Checks a channel that hands text to its subscribers: delivery runs synchronously on the
 * broadcasting thread, a subscription lasts as long as the object holding it, and a listener may
 * alter subscriptions or broadcast again while being called. Listeners record into locals captured
 * by reference; no lock is needed because the worker thread is joined before the results are read.
 */
#include "demo/TextMessageBroadcast.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace quillbench;

namespace {

TEST(TextMessageBroadcast, DeliversToEverySubscriberOnTheBroadcastingThread)
{
    TTextMessageBroadcast channel;
    std::vector<QString> first;
    std::vector<std::thread::id> threads;
    auto a = channel.Subscribe([&](const QString& text) { first.push_back(text); });
    auto b = channel.Subscribe([&](const QString&) { threads.push_back(std::this_thread::get_id()); });

    channel.Broadcast("one");
    std::thread::id worker;
    std::thread([&] {
        worker = std::this_thread::get_id();
        channel.Broadcast("two");
    }).join();

    EXPECT_EQ(first, (std::vector<QString>{"one", "two"}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>{std::this_thread::get_id(), worker}));
}

TEST(TextMessageBroadcast, SubscriptionEndsWhenItsOwnerGoes)
{
    TTextMessageBroadcast channel;
    int calls = 0;
    {
        auto subscription = channel.Subscribe([&](const QString&) { ++calls; });
        channel.Broadcast("x");
        // Moving hands the subscription over without ending or doubling it: "x" and "y" count once
        // each, and "z" comes after the new holder is gone, hence 2.
        TTextMessageBroadcast::TSubscription moved = std::move(subscription);
        channel.Broadcast("y");
    }
    channel.Broadcast("z");
    EXPECT_EQ(calls, 2);
}

TEST(TextMessageBroadcast, ListenerMayEndAnotherSubscriptionOrBroadcastDuringDelivery)
{
    TTextMessageBroadcast channel;
    std::vector<QString> seen;
    std::optional<TTextMessageBroadcast::TSubscription> second;
    auto first = channel.Subscribe([&](const QString& text) {
        seen.push_back("first:" + text);
        if (text == "end")
            second.reset();
        if (text == "echo")
            channel.Broadcast("echoed");
    });
    second = channel.Subscribe([&](const QString& text) { seen.push_back("second:" + text); });

    channel.Broadcast("echo");
    channel.Broadcast("end");
    // The nested "echoed" reaches both listeners before "second" gets "echo"; at "end", "first"
    // drops "second" before its turn.
    EXPECT_EQ(seen, (std::vector<QString>{"first:echo", "first:echoed", "second:echoed", "second:echo", "first:end"}));
}

} // namespace
