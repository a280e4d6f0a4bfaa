#pragma once

// Whether an early warning is posted: the master switch, the user's own condition set, the set the
// receiver sends over, and which of the two the "送信条件" tab shows and applies.

#include "quake/ItemValueList.h"

#include <QString>

#include <cstdint>

namespace tremlark {

inline constexpr int MagPositionMax = 18;    // 9.0 in half steps
inline constexpr int ShindoPositionMax = 14; // 7.0 in half steps

// One condition set; thresholds are positions in half steps.
struct TPopupCondition
{
    bool Keiho = false; // warnings only: the thresholds are then ignored
    int Mag = 10;
    int Shindo = 7;
    bool MagEnabled = false;
    bool ShindoEnabled = true;

    bool operator==(const TPopupCondition&) const = default;
};

// The receiver's set from its conditions message: wParam low 16 bits the magnitude position,
// high 16 bits the intensity position; lParam bit 0 warnings only, bit 1 magnitude test, bit 2
// intensity test.
TPopupCondition PeerPopupCondition(std::uint32_t wParam, std::uint32_t lParam);

// A position shown as its value, one decimal: 10 -> "5.0".
QString PositionText(int position);

// What the settings file keeps of the conditions (section MainForm).
struct TConditionSettings
{
    bool ConEnabled = false;
    TPopupCondition Own;
    bool UseSeismoorCondition = true;
};

class TSendConditions
{
public:
    TSendConditions();

    // Both sets take the stored values; the stored mode picks the set shown.
    void Load(const TConditionSettings& settings);
    // The own set, the mode and the master switch, for saving.
    TConditionSettings Stored() const;

    // "EEW送信条件を指定する"
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled) { FEnabled = enabled; }
    // 'Output temporary data to "Temp.log"'; off at every start.
    bool TempLogEnabled() const { return FTempLogEnabled; }
    void SetTempLogEnabled(bool enabled) { FTempLogEnabled = enabled; }

    // true while the receiver's set is in force.
    bool SeismoorPopupCon() const { return FSeismoorPopupCon; }
    const TPopupCondition& SelfCondition() const { return FSelf; }
    const TPopupCondition& SeismoorCondition() const { return FSeismoor; }
    // What the tab's controls hold: the set in force, as the check applies it.
    const TPopupCondition& ActiveConditions() const { return FShown; }
    // GroupBox14: only the own set can be edited.
    bool GroupEnabled() const { return !FSeismoorPopupCon; }

    // The radio buttons "Seismoorのポップアップ条件を使用する" and "独自に設定する".
    void ChooseSeismoorMode();
    void ChooseSelfMode();

    // Edits of the tab; kept in the own set at once, ignored while the receiver's set is shown.
    void SetKeiho(bool keiho);
    void SetMag(int position);
    void SetShindo(int position);
    void SetMagEnabled(bool enabled);
    void SetShindoEnabled(bool enabled);

    // The receiver's conditions message; the tab follows it in Seismoor mode.
    void ReceiveSeismoorCondition(const TPopupCondition& condition);

    void SetSelfPopupCondition();
    void SetSeismoorPopupCondition();
    void StoreSelfPopupCondition();

    // Whether the report may be posted under the set in force. With the diagnostic switch on, a
    // value that is not a number leaves its entry in Temp.log (a write failure throws), unless
    // quiet: a second look at the same report.
    bool CheckSendConditions(const TItemValueList& list, bool quiet = false) const;

private:
    void Show(const TPopupCondition& condition);

    bool FEnabled = false;
    bool FTempLogEnabled = false;
    bool FSeismoorPopupCon = true;
    TPopupCondition FSelf;
    TPopupCondition FSeismoor;
    TPopupCondition FShown;
};

} // namespace tremlark
