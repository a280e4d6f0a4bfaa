// The queue of messages the engine has not acknowledged: order, ids, acknowledgements, bounds,
// and the pause between tries of the link.
#include "ForwardQueue.h"
#include "ReconnectPause.h"

#include <gtest/gtest.h>

#include <thread>

using namespace seismoorbridge;
using tremlark::TBridgeFrameType;

namespace {

// The product is 1,700,000,000,000,000, far beyond 32 bits, so ids cut to a narrower type would
// fail the comparisons.
constexpr std::uint64_t FirstId = 1700000000000ULL * 1000;

TEST(ForwardQueueTest, IdsGrowByOneAndMessagesStayUntilAcknowledged)
{
    TForwardQueue queue(FirstId);
    int pushes = 0;
    // The callback counts in a plain int that is read right after the pushes, so it has to run
    // once within each Push.
    queue.SetOnPush([&] { ++pushes; });
    EXPECT_EQ(queue.Push(TBridgeFrameType::Picture, "png"), FirstId);
    EXPECT_EQ(queue.Push(TBridgeFrameType::Record, "record"), FirstId + 1);
    EXPECT_EQ(queue.Push(TBridgeFrameType::PeerMessage, "peer"), FirstId + 2);
    EXPECT_EQ(pushes, 3);

    // Sending does not take a message out: a link that drops sends it again.
    auto first = queue.NextAfter(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Id, FirstId);
    EXPECT_EQ(first->Type, TBridgeFrameType::Picture);
    EXPECT_EQ(queue.NextAfter(FirstId)->Payload, "record");
    // Nothing follows the last id, which is answered with a null pointer and not with the message
    // itself.
    EXPECT_EQ(queue.NextAfter(FirstId + 2), nullptr);
    EXPECT_EQ(queue.Size(), 3u);

    // An acknowledgement covers every id up to its own: this one takes out the picture and the
    // record together and leaves the peer message.
    queue.Acknowledged(FirstId + 1);
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.NextAfter(0)->Id, FirstId + 2);
    EXPECT_EQ(queue.PictureBytes(), 0u);
    // An acknowledgement of what is gone already changes nothing.
    queue.Acknowledged(FirstId);
    EXPECT_EQ(queue.Size(), 1u);
    queue.Acknowledged(FirstId + 2);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.NextAfter(0), nullptr);
}

TEST(ForwardQueueTest, AnAcknowledgementAnswersTheListsMarkOfItsLastRecord)
{
    TForwardQueue queue(1);
    // The ids are 1 for record a, 2 for the picture, 3 for record b and 4 for the peer message;
    // only the records carry a mark.
    queue.Push(TBridgeFrameType::Record, "a", TListMark{1, "a"});
    queue.Push(TBridgeFrameType::Picture, "png");
    queue.Push(TBridgeFrameType::Record, "b", TListMark{2, "b"});
    queue.Push(TBridgeFrameType::PeerMessage, "peer");
    EXPECT_FALSE(queue.Acknowledged(0));
    // Id 2 is the picture, so the mark comes from the last record at or below it, which is id 1.
    // Likewise 4 answers the mark of id 3.
    const auto first = queue.Acknowledged(2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Position, 1);
    const auto second = queue.Acknowledged(4);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Position, 2);
    EXPECT_EQ(second->LastText, "b");
    // The same id again removes nothing, so there is no mark to answer.
    EXPECT_FALSE(queue.Acknowledged(4));
}

TEST(ForwardQueueTest, BeyondAThousandTheOldestGoAndAreCounted)
{
    TForwardQueue queue(1);
    // The payloads run from 0 to 1004; the five oldest, 0 to 4, have to go to keep 1000, which
    // leaves 5 at the front.
    for (int i = 0; i < 1005; ++i)
        queue.Push(TBridgeFrameType::PeerMessage, std::to_string(i));
    EXPECT_EQ(queue.Size(), 1000u);
    EXPECT_EQ(queue.NextAfter(0)->Payload, "5");
    const TDropped dropped = queue.TakeDropped();
    EXPECT_EQ(dropped.Messages, 5u);
    EXPECT_EQ(dropped.Pictures, 0u);
    // Taking the counts sets them back to zero, so a loss is reported once.
    EXPECT_EQ(queue.TakeDropped().Messages, 0u);
}

TEST(ForwardQueueTest, BeyondSixtyFourMebibytesOfPicturesTheOldestPicturesGoAndTheirRecordsStay)
{
    TForwardQueue queue(1);
    // Seven pictures of 10 MiB make 70 MiB, over the bound of 64; without the first they make 60.
    // Of the 14 messages 13 stay, with record 0 now in front.
    const std::string picture(10 * 1024 * 1024, 'p');
    for (int i = 0; i < 7; ++i) {
        queue.Push(TBridgeFrameType::Picture, picture);
        queue.Push(TBridgeFrameType::Record, "record " + std::to_string(i));
    }
    EXPECT_EQ(queue.PictureBytes(), 6 * picture.size());
    EXPECT_EQ(queue.Size(), 13u);
    const auto oldest = queue.NextAfter(0);
    EXPECT_EQ(oldest->Type, TBridgeFrameType::Record);
    EXPECT_EQ(oldest->Payload, "record 0");
    const TDropped dropped = queue.TakeDropped();
    // A dropped picture counts in both numbers: as a message and as a picture.
    EXPECT_EQ(dropped.Messages, 1u);
    EXPECT_EQ(dropped.Pictures, 1u);
}

TEST(ForwardQueueTest, WaitingForTheEngineEndsWithTheLastAcknowledgement)
{
    TForwardQueue queue(1);
    queue.Push(TBridgeFrameType::Record, "r");
    EXPECT_FALSE(queue.WaitUntilEmpty(std::chrono::milliseconds(0)));
    // Either thread may come first: the wait finds the queue empty already or is woken by the
    // acknowledgement. The 60 seconds only bound a failing test.
    std::thread engine([&] { queue.Acknowledged(1); });
    EXPECT_TRUE(queue.WaitUntilEmpty(std::chrono::seconds(60)));
    // The thread uses the queue by reference and must be joined before either of them is
    // destroyed.
    engine.join();
}

TEST(ReconnectPauseTest, AtOnceAfterADropThenOneSecondDoublingToAMinute)
{
    using std::chrono::milliseconds;
    TReconnectPause pause;
    std::vector<long long> waits;
    for (int i = 0; i < 8; ++i)
        waits.push_back(pause.AfterFailure().count());
    // The sixth wait is 32 s; doubled it would be 64 s, so it is held at 60 s from there on.
    EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    // A drop is answered with no wait and also starts the row anew, so the next failure waits 1 s
    // and not 60 s.
    EXPECT_EQ(pause.AfterDrop(), milliseconds(0));
    EXPECT_EQ(pause.AfterFailure(), milliseconds(1000));
    EXPECT_EQ(pause.AfterFailure(), milliseconds(2000));
}

} // namespace
