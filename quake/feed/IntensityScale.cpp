#include "IntensityScale.h"

#include <array>

namespace tremlark::feed {
namespace {

struct TClassRow
{
    std::string_view Dmdata;
    int P2pquake;
    const char16_t* Text;
    const char16_t* LowerBound;
};

// The agency's measured intensity I gives the class: I < 0.5 is 0, 0.5 <= I < 1.5 is 1, ... 4.5 <= I
// < 5.0 is 5弱, 5.0 <= I < 5.5 is 5強, 5.5 <= I < 6.0 is 6弱, 6.0 <= I < 6.5 is 6強, 6.5 <= I is 7.
// 震度0 has no lower bound; 0.0 stands for it, below every threshold the program offers.
constexpr std::array<TClassRow, 10> Classes{{
    {"0", 0, u"0", u"0.0"},
    {"1", 10, u"1", u"0.5"},
    {"2", 20, u"2", u"1.5"},
    {"3", 30, u"3", u"2.5"},
    {"4", 40, u"4", u"3.5"},
    {"5-", 45, u"5弱", u"4.5"},
    {"5+", 50, u"5強", u"5.0"},
    {"6-", 55, u"6弱", u"5.5"},
    {"6+", 60, u"6強", u"6.0"},
    {"7", 70, u"7", u"6.5"},
}};

} // namespace

std::optional<TIntensityClass> DmdataIntensity(std::string_view code)
{
    for (std::size_t i = 0; i < Classes.size(); ++i)
        if (Classes[i].Dmdata == code)
            return static_cast<TIntensityClass>(i);
    return std::nullopt;
}

std::optional<TIntensityClass> P2pquakeIntensity(int scale)
{
    for (std::size_t i = 0; i < Classes.size(); ++i)
        if (Classes[i].P2pquake == scale)
            return static_cast<TIntensityClass>(i);
    return std::nullopt;
}

QString IntensityText(TIntensityClass cls)
{
    return QString::fromUtf16(Classes.at(static_cast<std::size_t>(cls)).Text);
}

QString IntensityLowerBound(TIntensityClass cls)
{
    return QString::fromUtf16(Classes.at(static_cast<std::size_t>(cls)).LowerBound);
}

QString MaxIntensityText(std::optional<TIntensityClass> from, std::optional<TIntensityClass> to, bool over)
{
    if (!from)
        return QStringLiteral("不明");
    if (over)
        return IntensityText(*from) + QStringLiteral("以上");
    if (!to || *to <= *from)
        return IntensityText(*from);
    return IntensityText(*from) + u'～' + IntensityText(*to);
}

} // namespace tremlark::feed
