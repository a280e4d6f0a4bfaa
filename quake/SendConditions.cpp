#include "quake/SendConditions.h"

#include "quake/NumberText.h"
#include "quake/TempLog.h"

#include <algorithm>

namespace tremlark {

TPopupCondition PeerPopupCondition(std::uint32_t wParam, std::uint32_t lParam)
{
    TPopupCondition condition;
    condition.Keiho = (lParam & 1u) != 0;
    condition.MagEnabled = (lParam & 2u) != 0;
    condition.ShindoEnabled = (lParam & 4u) != 0;
    condition.Mag = static_cast<int>(wParam & 0xFFFFu);
    condition.Shindo = static_cast<int>(wParam >> 16);
    return condition;
}

QString PositionText(int position)
{
    return QString::asprintf("%1.1f", position / 2.0);
}

TSendConditions::TSendConditions()
{
    Show(FSeismoor);
}

void TSendConditions::Load(const TConditionSettings& settings)
{
    FEnabled = settings.ConEnabled;
    FSelf = settings.Own;
    FSeismoor = settings.Own;
    // Selecting the mode while loading keeps the own values just read.
    FSeismoorPopupCon = settings.UseSeismoorCondition;
    if (FSeismoorPopupCon)
        SetSeismoorPopupCondition();
    else
        SetSelfPopupCondition();
}

TConditionSettings TSendConditions::Stored() const
{
    return {FEnabled, FSelf, FSeismoorPopupCon};
}

void TSendConditions::ChooseSeismoorMode()
{
    if (FSeismoorPopupCon)
        return;
    StoreSelfPopupCondition();
    FSeismoorPopupCon = true;
    SetSeismoorPopupCondition();
}

void TSendConditions::ChooseSelfMode()
{
    SetSelfPopupCondition();
    FSeismoorPopupCon = false;
}

void TSendConditions::SetKeiho(bool keiho)
{
    if (FSeismoorPopupCon)
        return;
    FShown.Keiho = FSelf.Keiho = keiho;
}

void TSendConditions::SetMag(int position)
{
    if (FSeismoorPopupCon)
        return;
    FShown.Mag = FSelf.Mag = std::clamp(position, 0, MagPositionMax);
}

void TSendConditions::SetShindo(int position)
{
    if (FSeismoorPopupCon)
        return;
    FShown.Shindo = FSelf.Shindo = std::clamp(position, 0, ShindoPositionMax);
}

void TSendConditions::SetMagEnabled(bool enabled)
{
    if (FSeismoorPopupCon)
        return;
    FShown.MagEnabled = FSelf.MagEnabled = enabled;
}

void TSendConditions::SetShindoEnabled(bool enabled)
{
    if (FSeismoorPopupCon)
        return;
    FShown.ShindoEnabled = FSelf.ShindoEnabled = enabled;
}

void TSendConditions::ReceiveSeismoorCondition(const TPopupCondition& condition)
{
    FSeismoor = condition;
    if (FSeismoorPopupCon)
        SetSeismoorPopupCondition();
}

void TSendConditions::SetSelfPopupCondition()
{
    Show(FSelf);
}

void TSendConditions::SetSeismoorPopupCondition()
{
    Show(FSeismoor);
}

void TSendConditions::StoreSelfPopupCondition()
{
    FSelf = FShown;
}

void TSendConditions::Show(const TPopupCondition& condition)
{
    // The arrows hold positions within their ranges only.
    FShown = condition;
    FShown.Mag = std::clamp(condition.Mag, 0, MagPositionMax);
    FShown.Shindo = std::clamp(condition.Shindo, 0, ShindoPositionMax);
}

bool TSendConditions::CheckSendConditions(const TItemValueList& list, bool quiet) const
{
    const bool tempLog = FTempLogEnabled && !quiet;
    if (FShown.Keiho)
        return list.Value(QStringLiteral("現在地の警報")) == QStringLiteral("警報");

    const QString magnitudeText = list.Value(QStringLiteral("マグニチュード"));
    const std::optional<double> magnitude = ParseDecimal(magnitudeText);
    if (!magnitude) {
        if (tempLog)
            WriteTempLog(QStringLiteral("マグニチュード:") + magnitudeText);
        return false;
    }
    const QString intensityText = list.Value(QStringLiteral("現在地の予想震度"));
    const std::optional<double> intensity = ParseDecimal(intensityText);
    if (!intensity) {
        if (tempLog)
            WriteTempLog(QStringLiteral("現在地の予想震度:") + intensityText);
        return false;
    }
    if (FShown.MagEnabled && *magnitude >= FShown.Mag / 2.0)
        return true;
    if (FShown.ShindoEnabled && *intensity >= FShown.Shindo / 2.0)
        return true;
    return false;
}

} // namespace tremlark
