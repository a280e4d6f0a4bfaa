/*
 * Checks the alternative text for map images, built from the same value lists that the composers
 * fill for tweets. Samples go through MakeList or MakeKMMList first; hand-made lists cover blank
 * values and excessive length. The flag given to MapAltText chooses between the epicentre map
 * (false) and the detection map (true).
 */
#include "QuakeTestSupport.h"

#include "quake/EewComposer.h"
#include "quake/KmmComposer.h"
#include "quake/MapAltText.h"

using namespace tremlark;
using quaketest::QuakeTest;

namespace {

class MapAltTextTest : public QuakeTest
{
};

TEST_F(MapAltTextTest, SampleRecordsDescribeTheirMaps)
{
    TItemValueList eew;
    MakeList(SampleEewRecord(), eew, TComposeContext{});
    EXPECT_EQ(MapAltText(eew, false), QStringLiteral("震央地図：福島県沖　M5.1　最大震度3"));

    TItemValueList kmm;
    MakeKMMList(SampleKmmRecord(), kmm);
    EXPECT_EQ(MapAltText(kmm, true), QStringLiteral("揺れの検出地図：推定震度2.5　検出7都道府県"
                                                    "（宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…）"));
}

TEST_F(MapAltTextTest, EmptyValuesLeaveNoEmptyLabels)
{
    TItemValueList list;
    list.Add(QStringLiteral("震央地名"), QStringLiteral("石川県能登地方"));
    // A lone space counts as empty, so the M label disappears with its value.
    list.Add(QStringLiteral("マグニチュード"), QStringLiteral(" "));
    list.Add(QStringLiteral("最大震度"), QStringLiteral("5強"));
    EXPECT_EQ(MapAltText(list, false), QStringLiteral("震央地図：石川県能登地方　最大震度5強"));
    EXPECT_EQ(MapAltText(TItemValueList{}, true), QStringLiteral("揺れの検出地図："));
}

TEST_F(MapAltTextTest, LongTextsAreCutWithinTheLimitAndNeverSplitAPair)
{
    TItemValueList list;
    list.Add(QStringLiteral("震央地名"), QString(1200, u'沖'));
    const QString cut = MapAltText(list, false);
    // The ellipsis counts towards the limit.
    EXPECT_EQ(cut.size(), MapAltTextLimit);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));

    const QString emoji = QStringLiteral("地図🗾🗾"); // each 🗾 is two UTF-16 units
    // Limit 5 holds two characters, one pair and the ellipsis (2+2+1). Limit 4 would leave half a
    // pair before the ellipsis, so the whole pair goes and only three units remain.
    struct
    {
        int Limit;
        QString Expected;
    } const cases[] = {
        {6, emoji},
        {5, QStringLiteral("地図🗾…")},
        {4, QStringLiteral("地図…")},
        {3, QStringLiteral("地図…")},
        {1, QStringLiteral("…")},
        {0, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutAltText(emoji, c.Limit), c.Expected) << c.Limit;
}

} // namespace
