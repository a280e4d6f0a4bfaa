// Which picture a record names, and which image numbers give none.
#include "RecordPicture.h"
#include "ReceiverPlay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace seismoorbridge;

namespace {

// Fields are counted from 0 and the type comes first, so "0001" is field 19 here, with one more
// field after it to show that the number is found by position and not as the last field.
const std::string Eew = "0,20140413181612,1,1,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N "
                        "141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,0001,98";
const std::string Kmm = "5,20140417210548,1,2.5,7,220325210154250083300003220325,0005";

TEST(RecordPictureTest, TheNumberIsField19OfAWarningAndField6OfADetection)
{
    EXPECT_EQ(ImageNumberOf(Eew), "0001");
    // Swapping the leading digit leaves the other fields alone, so types 1 to 4 must share the
    // layout of type 0.
    for (const char type : {'1', '2', '3', '4'})
        EXPECT_EQ(ImageNumberOf(type + Eew.substr(1)), "0001") << type;
    EXPECT_EQ(ImageNumberOf(Kmm), "0005");
    // With seven fields, index 6 is the last and holds "6". One field fewer leaves that index
    // empty-handed, which gives an empty number and no error.
    EXPECT_EQ(ImageNumberOf("5,1,2,3,4,5,6"), "6");
    EXPECT_EQ(ImageNumberOf("5,1,2,3,4,5"), "");
    EXPECT_EQ(ImageNumberOf("9,1,2,3,4,5,6,7"), "");
    EXPECT_EQ(ImageNumberOf(""), "");
    // The cut falls before the comma, leaving fields 0 to 18, so a warning that ends one field
    // early has no number either.
    EXPECT_EQ(ImageNumberOf(Eew.substr(0, Eew.rfind(",0001"))), "");
}

class RecordPictureFolderTest : public ::testing::Test
{
protected:
    // Members are initialised before this body runs, so FAppDir is already set. Removing the
    // folder first clears what an aborted run may have left.
    RecordPictureFolderTest()
    {
        std::filesystem::remove_all(FAppDir);
        std::filesystem::create_directories(FAppDir);
    }
    ~RecordPictureFolderTest() override { std::filesystem::remove_all(FAppDir); }

    const std::filesystem::path FAppDir =
        std::filesystem::temp_directory_path() /
        ("bridge-picture-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

TEST_F(RecordPictureFolderTest, AFileBesideIsReadWhole)
{
    const std::string bytes = bridgetest::TReceiverPlay::PictureBytes(7, 100000);
    bridgetest::TReceiverPlay::WritePicture(FAppDir, "0001", bytes);
    const TRecordPicture picture = LookUpPicture(FAppDir, "0001", 1000000);
    ASSERT_TRUE(picture.Png) << picture.Problem;
    EXPECT_EQ(*picture.Png, bytes);
    EXPECT_EQ(picture.Problem, "");
}

TEST_F(RecordPictureFolderTest, NoNumberNoPictureAndNoLine)
{
    // An empty number means the record names no picture, so Problem stays empty too. A number
    // whose file is missing does give a reason.
    const TRecordPicture picture = LookUpPicture(FAppDir, "", 1000);
    EXPECT_FALSE(picture.Png);
    EXPECT_EQ(picture.Problem, "");
}

TEST_F(RecordPictureFolderTest, MissingOrTooLargeFilesGiveOneReason)
{
    const TRecordPicture missing = LookUpPicture(FAppDir, "0002", 1000);
    EXPECT_FALSE(missing.Png);
    EXPECT_NE(missing.Problem.find("no picture"), std::string::npos) << missing.Problem;
    EXPECT_NE(missing.Problem.find("Img0002.png"), std::string::npos) << missing.Problem;

    // The limit is inclusive: 1001 bytes are refused at 1000 and accepted at 1001.
    bridgetest::TReceiverPlay::WritePicture(FAppDir, "0003", std::string(1001, 'x'));
    const TRecordPicture large = LookUpPicture(FAppDir, "0003", 1000);
    EXPECT_FALSE(large.Png);
    EXPECT_NE(large.Problem.find("larger than"), std::string::npos) << large.Problem;
    EXPECT_TRUE(LookUpPicture(FAppDir, "0003", 1001).Png);
}

TEST_F(RecordPictureFolderTest, NumbersThatCouldLeaveTheFolderGiveNoPictureAndStayOutOfTheLine)
{
    // A file where each of them would lead, so that only the check keeps it out.
    std::filesystem::create_directories(FAppDir / "UpImages" / "Img");
    bridgetest::TReceiverPlay::WritePicture(FAppDir, "x", "outside");
    // The length given for "1\0" keeps the zero byte, where a plain literal would end before it.
    for (const std::string& number : std::vector<std::string>{"/../Imgx", "\\..\\Imgx", "..", "1/2", "1\\2", "C:",
                                                              "1\r\n2", std::string("1\0", 2), "\x7f", "\x1b[31m"}) {
        const TRecordPicture picture = LookUpPicture(FAppDir, number, 1000);
        EXPECT_FALSE(picture.Png) << testing::PrintToString(number);
        EXPECT_NE(picture.Problem.find("path or control character"), std::string::npos) << picture.Problem;
        // The refused number must not be echoed: "1\r\n2" would otherwise break the reported line
        // in two.
        EXPECT_EQ(picture.Problem.find(number), std::string::npos) << picture.Problem;
    }
    // These three bytes are neither separators nor control characters, so they reach a check of
    // their own with another reason.
    const TRecordPicture wide = LookUpPicture(FAppDir, "\xEF\xBC\x91", 1000); // a full-width 1
    EXPECT_FALSE(wide.Png);
    EXPECT_NE(wide.Problem.find("not plain ASCII"), std::string::npos) << wide.Problem;
}

} // namespace
