// The template editors' buttons, the length labels and the sample buttons.
#include "AppTestSupport.h"

#include "DisplayTweetUnit.h"
#include "OptionsUnit.h"
#include "TemplateEditor.h"
#include "quake/TweetTemplate.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace tremlark;
using namespace tremlark::app;

namespace {

// These tests press the template editors' buttons on a real options window and compare the rows,
// the two length labels and the samples with expected values. The window has two editors, one for
// earthquake warnings and one for the strong-motion monitor, and both start from the default
// templates since no settings are written first. Expected lengths build on those defaults, 133 and
// 131 by the estimate and 143 by the weighted count, so a changed default template shifts the
// figures throughout.
class TemplateEditorTest : public apptest::AppTest
{
protected:
    // The display window is handed to the options window as a plain pointer, so it has to exist
    // before SetDisplayForm and outlive the form. The editor pointers belong to the form and are
    // good only as long as it is.
    void SetUp() override
    {
        AppTest::SetUp();
        FForm = std::make_unique<TOptionsForm>(StartEngine());
        FDisplay = std::make_unique<TDisplayForm>();
        FForm->SetDisplayForm(FDisplay.get());
        FEew = FForm->EewEditor();
        FKmm = FForm->KmmEditor();
    }
    void TearDown() override
    {
        // The form goes first because it still points at the display window, and both go before
        // the base class clears up, since the form was built on the engine.
        FForm.reset();
        FDisplay.reset();
        AppTest::TearDown();
    }
    // Reads the rows from the list widget, so the tests compare what the user sees and not only
    // the stored settings.
    QStringList Rows(TTemplateEditor* editor) const
    {
        QStringList rows;
        for (int i = 0; i < editor->TemplateView()->count(); ++i)
            rows << editor->TemplateView()->item(i)->text();
        return rows;
    }
    // Chooses a name in the list of available items, not a row of the template. The ASSERT leaves
    // only this helper, so after a miss the calling test carries on with the earlier selection.
    void SelectName(TTemplateEditor* editor, const QString& name)
    {
        const auto found = editor->NameList()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        editor->NameList()->setCurrentItem(found.front());
    }

    // Declared before the form so that, even without TearDown, the form would be destroyed first.
    std::unique_ptr<TDisplayForm> FDisplay;
    std::unique_ptr<TOptionsForm> FForm;
    TTemplateEditor* FEew = nullptr;
    TTemplateEditor* FKmm = nullptr;
};

TEST_F(TemplateEditorTest, EstimatesOfTheDefaultsAndWhatLiteralsAndSeparatorsAdd)
{
    EXPECT_EQ(FEew->LengthLabel()->text(), QStringLiteral("文字数: 133 /140"));
    EXPECT_EQ(FKmm->LengthLabel()->text(), QStringLiteral("文字数: 131 /140"));
    EXPECT_EQ(FEew->NameList()->count(), 24);
    EXPECT_EQ(FKmm->NameList()->count(), 8);

    FEew->LiteralBox()->setText(QStringLiteral("abc"));
    FEew->AddLiteralButton()->click();
    // The brackets mark a literal in the template but are not counted: abc adds 3 to 133.
    EXPECT_EQ(FEew->LengthLabel()->text(), QStringLiteral("文字数: 136 /140"));
    FEew->Separator(3)->setChecked(true);
    FEew->AddSeparatorButton()->click();
    // A line break counts as one character, 136 + 1.
    EXPECT_EQ(FEew->LengthLabel()->text(), QStringLiteral("文字数: 137 /140"));
    EXPECT_EQ(Rows(FEew).mid(Rows(FEew).size() - 2), (QStringList{QStringLiteral("[abc]"), LineBreakToken}));

    FKmm->LiteralBox()->setText(QStringLiteral(" a "));
    FKmm->AddLiteralButton()->click();
    // The literal box keeps its text after the first click, so the second adds the same row again.
    // Literals may repeat, unlike named items.
    FKmm->AddLiteralButton()->click();
    EXPECT_EQ(Rows(FKmm).back(), QStringLiteral("[ a ]"));
    EXPECT_EQ(Rows(FKmm).count(QStringLiteral("[ a ]")), 2);
    // The spaces around the a are kept and counted, so each of the two rows adds 3: 131 + 6 = 137.
    EXPECT_EQ(FKmm->LengthLabel()->text(), QStringLiteral("文字数: 137 /140"));
    FKmm->LiteralBox()->clear();
    const QStringList before = Rows(FKmm);
    FKmm->AddLiteralButton()->click();
    // An empty literal box adds no row.
    EXPECT_EQ(Rows(FKmm), before);
}

// Beside the estimate, the service's count of the sample output: 143 for each default template
// (Japanese characters weigh 2), a link 23 whatever its length, marked once over 280, and said to carry a link.
TEST_F(TemplateEditorTest, WeightedCountOfTheSampleOutputBesideTheEstimate)
{
    EXPECT_EQ(FEew->WeightedLengthLabel()->text(), QStringLiteral("重み付き: 143 /280"));
    EXPECT_EQ(FKmm->WeightedLengthLabel()->text(), QStringLiteral("重み付き: 143 /280"));

    SelectName(FEew, QStringLiteral("震源地図URL"));
    FEew->AddItemButton()->click();
    // The link adds 23 to 143. The estimate also grows by 23, from 133 to 156.
    EXPECT_EQ(FEew->WeightedLengthLabel()->text(), QStringLiteral("重み付き: 166 /280  リンク有"));
    EXPECT_EQ(FEew->LengthLabel()->text(), QStringLiteral("文字数: 156 /140"));
    // The estimate is already past its 140 here, yet the weighted label stays unmarked: it is
    // judged by its own limit alone.
    EXPECT_TRUE(FEew->WeightedLengthLabel()->styleSheet().isEmpty());

    // Sized to land exactly on the limit: 57 characters of weight 2 make 114, and 166 + 114 = 280.
    // The limit itself is still allowed, so the single x after it is what turns the mark on.
    FEew->LiteralBox()->setText(QString(57, u'あ'));
    FEew->AddLiteralButton()->click();
    EXPECT_EQ(FEew->WeightedLengthLabel()->text(), QStringLiteral("重み付き: 280 /280  リンク有"));
    EXPECT_TRUE(FEew->WeightedLengthLabel()->styleSheet().isEmpty());
    FEew->LiteralBox()->setText(QStringLiteral("x"));
    FEew->AddLiteralButton()->click();
    EXPECT_EQ(FEew->WeightedLengthLabel()->text(), QStringLiteral("重み付き: 281 /280  リンク有"));
    EXPECT_TRUE(FEew->WeightedLengthLabel()->styleSheet().contains(QStringLiteral("color")));

    // Deleting brings it back within the limit.
    FEew->TemplateView()->setCurrentRow(FEew->TemplateView()->count() - 1);
    // Delete acts on the current row, which is why the last row, the x, is selected first.
    FEew->DeleteButton()->click();
    EXPECT_EQ(FEew->WeightedLengthLabel()->text(), QStringLiteral("重み付き: 280 /280  リンク有"));
    EXPECT_TRUE(FEew->WeightedLengthLabel()->styleSheet().isEmpty());
    // The other tab is untouched.
    EXPECT_EQ(FKmm->WeightedLengthLabel()->text(), QStringLiteral("重み付き: 143 /280"));
}

// A named item may appear only once in a template, and adding one without a choice does nothing.
TEST_F(TemplateEditorTest, AddItemOnceAndOnlyItsRowIsSelected)
{
    const QStringList before = Rows(FEew);
    FEew->AddItemButton()->click(); // nothing chosen
    SelectName(FEew, QStringLiteral("報番号"));
    FEew->AddItemButton()->click(); // already there
    EXPECT_EQ(Rows(FEew), before);

    SelectName(FEew, QStringLiteral("EEW確度"));
    FEew->AddItemButton()->click();
    EXPECT_EQ(Rows(FEew).back(), QStringLiteral("EEW確度"));
    // Rows count from 0, so the old number of rows is the index of the row just added.
    EXPECT_EQ(FEew->TemplateView()->currentRow(), before.size());
    EXPECT_EQ(FEew->LengthLabel()->text(), QStringLiteral("文字数: 137 /140"));
    // The settings follow the editor at once, without a save or a restart.
    EXPECT_EQ(FForm->Settings().EewTemplate.back(), QStringLiteral("EEW確度"));

    FEew->TemplateView()->setCurrentRow(0);
    FEew->AddSeparatorButton()->click();
    // No separator was chosen in this test, so this is the preselected one. It goes to the end of
    // the template and not behind the selected row, and the selection stays on row 0.
    EXPECT_EQ(Rows(FEew).back(), HalfSpaceToken);
    EXPECT_EQ(FEew->TemplateView()->currentRow(), 0);
}

// The report number has to stay in the template, so Delete ignores its row. Moves at either end do
// nothing, and elsewhere the selection travels with the moved row, so repeated clicks keep moving
// the same item.
TEST_F(TemplateEditorTest, DeleteKeepsTheReportNumberAndMovesKeepTheRowSelected)
{
    const QStringList items = Rows(FKmm);
    const int number = static_cast<int>(items.indexOf(ReportNumberItem));
    FKmm->DeleteButton()->click(); // nothing selected
    FKmm->TemplateView()->setCurrentRow(number);
    FKmm->DeleteButton()->click();
    EXPECT_EQ(Rows(FKmm), items);

    FKmm->TemplateView()->setCurrentRow(0);
    FKmm->UpButton()->click();
    EXPECT_EQ(Rows(FKmm), items);
    FKmm->DownButton()->click();
    EXPECT_EQ(Rows(FKmm)[1], items[0]);
    EXPECT_EQ(FKmm->TemplateView()->currentRow(), 1);
    // Moving changes only the order, so the estimate stays at 131.
    EXPECT_EQ(FKmm->LengthLabel()->text(), QStringLiteral("文字数: 131 /140"));
    FKmm->UpButton()->click();
    EXPECT_EQ(Rows(FKmm), items);
    EXPECT_EQ(FKmm->TemplateView()->currentRow(), 0);

    const int last = static_cast<int>(items.size()) - 1;
    FKmm->TemplateView()->setCurrentRow(last);
    FKmm->DownButton()->click();
    EXPECT_EQ(Rows(FKmm), items);
    // The last row of the default template is not the report number, so this deletion goes
    // through, and the stored template shrinks with the view.
    FKmm->DeleteButton()->click();
    EXPECT_EQ(Rows(FKmm), items.mid(0, last));
    EXPECT_EQ(FForm->Settings().KmmTemplate, items.mid(0, last));
}

// A sample appears only while its editor's own switch is on. The log-only switch does not hold it
// back, and neither the log page nor the information log gets a line from it.
TEST_F(TemplateEditorTest, SamplesFollowTheSwitchesAndNeverPostOrLog)
{
    FEew->EnableBox()->setChecked(false);
    FEew->SampleButton()->click();
    EXPECT_TRUE(FSamples.isEmpty());

    FEew->EnableBox()->setChecked(true);
    FEew->SampleButton()->click();
    ASSERT_EQ(FSamples.size(), 1);
    EXPECT_TRUE(FSamples[0].startsWith(QStringLiteral("[緊急地震速報]")));
    EXPECT_TRUE(FSamples[0].contains(QStringLiteral("震源：福島県沖　37.30N 141.20E　60km")));
    // The sample names an image under the test's own folder, so the expected path is built from
    // Folder().
    EXPECT_TRUE(FSamples[0].endsWith(Folder() + QStringLiteral("/UpImages/Img0001.png")));

    FKmm->SampleButton()->click(); // strong-motion tweets are off by default
    EXPECT_EQ(FSamples.size(), 1);
    FKmm->EnableBox()->setChecked(true);
    FForm->LogOnlyBox()->setChecked(true);
    FKmm->SampleButton()->click();
    ASSERT_EQ(FSamples.size(), 2);
    EXPECT_TRUE(FSamples[1].startsWith(QStringLiteral("[強震モニタ監視]")));
    EXPECT_TRUE(FForm->Memo1()->toPlainText().isEmpty());
    EXPECT_TRUE(InfoLog().isEmpty()) << InfoLog().join(u'\n').toStdString();
    // Without token files the one line is X's, left out.
    EXPECT_EQ(ErrorLog(), QStringList{QStringLiteral(
                              "TTremlarkEngine.MakeDestinations:X is on, but there is no client: v1_Tokens.json or "
                              "v2_Tokens.json is missing; warnings go to the other networks")});
}

} // namespace
