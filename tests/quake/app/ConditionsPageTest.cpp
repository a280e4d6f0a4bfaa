// The "送信条件" page: the two modes, the own set's controls and the filter on the sample.
#include "AppTestSupport.h"

#include "ConditionsPage.h"
#include "DisplayTweetUnit.h"
#include "OptionsUnit.h"
#include "TemplateEditor.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace tremlark;
using namespace tremlark::app;

namespace {

// Clicks through the page's own widgets and checks what arrives in the engine's send conditions,
// so page and engine are tested as a pair. Each test gets a fresh engine, display form and options
// form, and borrows the page from the options form. One test switches between the receiver's set
// and the own set; the other counts the samples that get past the filter.
class ConditionsPageTest : public apptest::AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        FDisplay = std::make_unique<TDisplayForm>();
        FForm = std::make_unique<TOptionsForm>(StartEngine());
        FForm->SetDisplayForm(FDisplay.get());
        FPage = FForm->ConditionsPage();
    }
    void TearDown() override
    {
        // The options form goes first: it was given the display form's raw pointer and works on
        // the engine.
        FForm.reset();
        FDisplay.reset();
        AppTest::TearDown();
    }
    const TSendConditions& Conditions() { return FForm->Engine().Conditions(); }

    std::unique_ptr<TDisplayForm> FDisplay;
    std::unique_ptr<TOptionsForm> FForm;
    TConditionsPage* FPage = nullptr;
};

TEST_F(ConditionsPageTest, OwnModeEditsTheOwnSetAndTheReceiversModeShowsItsSet)
{
    // The values are Keiho, Mag, Shindo, MagEnabled and ShindoEnabled. Mag and Shindo count in
    // halves, so 16 shows as 8.0 and 2 as 1.0.
    FForm->Engine().Conditions().ReceiveSeismoorCondition({false, 16, 2, true, false});
    FPage->Refresh();
    EXPECT_EQ(FPage->MagValue()->text(), QStringLiteral("8.0"));
    EXPECT_FALSE(FPage->ConditionGroup()->isEnabled());

    FPage->SelfMode()->click();
    EXPECT_FALSE(Conditions().SeismoorPopupCon());
    EXPECT_TRUE(FPage->ConditionGroup()->isEnabled());
    EXPECT_EQ(FPage->MagValue()->text(), QStringLiteral("5.0"));
    FPage->MagArrows()->setValue(13);
    FPage->KeihoChoice()->click();
    FPage->MagBox()->click();
    EXPECT_EQ(FPage->MagValue()->text(), QStringLiteral("6.5"));
    // The clicks changed Keiho, Mag (13, shown as 6.5) and MagEnabled; Shindo 7 and its switch are
    // what the own set started with.
    EXPECT_EQ(Conditions().SelfCondition(), (TPopupCondition{true, 13, 7, true, true}));
    FPage->ThresholdChoice()->click();
    EXPECT_FALSE(Conditions().SelfCondition().Keiho);

    FPage->SeismoorMode()->click();
    EXPECT_TRUE(Conditions().SeismoorPopupCon());
    EXPECT_FALSE(FPage->ConditionGroup()->isEnabled());
    EXPECT_EQ(FPage->MagValue()->text(), QStringLiteral("8.0"));
    EXPECT_EQ(FPage->ShindoValue()->text(), QStringLiteral("1.0"));
    EXPECT_TRUE(FPage->SeismoorMode()->isChecked());
    EXPECT_FALSE(FPage->SelfMode()->isChecked());
    EXPECT_EQ(Conditions().SelfCondition(), (TPopupCondition{false, 13, 7, true, true}));
}

TEST_F(ConditionsPageTest, TheMasterSwitchFiltersTheSample)
{
    FPage->SelfMode()->click();
    FPage->KeihoChoice()->click(); // the sample's warned areas do not hold area 350
    FForm->EewEditor()->SampleButton()->click();
    EXPECT_EQ(FSamples.size(), 1); // conditions off: shown

    FPage->MasterSwitch()->click();
    EXPECT_TRUE(Conditions().Enabled());
    FForm->EewEditor()->SampleButton()->click();
    EXPECT_EQ(FSamples.size(), 1);
    FPage->ThresholdChoice()->click(); // intensity 1.8 below 3.5, magnitude test off
    FPage->MagBox()->click();          // magnitude 5.1 reaches 5.0
    // The count runs on through the test, so a sample held back leaves it at 1. It reaches 2 here
    // because one passing test is enough: the intensity fails, the magnitude passes.
    FForm->EewEditor()->SampleButton()->click();
    EXPECT_EQ(FSamples.size(), 2);
}

} // namespace
