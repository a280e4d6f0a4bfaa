// The system's per-user data protection, and the files kept with it.
#include "platform/DataProtection.h"
#include "platform/PrivateFile.h"
#include "platform/ProtectedTextFile.h"
#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace platform;

TEST(Win32DataProtection, RoundTripUnderTheCurrentUser)
{
    // The length 14 (7 + 1 + 6) carries the zero byte and what follows it into the string; without
    // it the text would stop after "secret ".
    const std::string plain = std::string("secret \0 bytes", 14);
    const std::string blob = ProtectData(plain);
    EXPECT_EQ(blob.find("secret"), std::string::npos);
    EXPECT_EQ(UnprotectData(blob), plain);
    EXPECT_EQ(UnprotectData(ProtectData("")), "");
}

TEST(Win32DataProtection, PlainDataIsNotProtected)
{
    // Data that was never protected answers nullopt, while a damaged blob throws.
    // ReadProtectedText needs the two told apart to accept plain files.
    for (const std::string& data : {std::string(R"({"consumer_key":"k"})"), std::string(),
                                    std::string("\xEF\xBB\xBF{}"), std::string("\x01\x00\x00\x00", 4)})
        EXPECT_EQ(UnprotectData(data), std::nullopt) << data;
}

TEST(Win32DataProtection, BlobAlteredByOneByteFailsCleanly)
{
    const std::string blob = ProtectData("token");
    // In the encrypted text and in the signature at its end.
    for (const std::size_t at : {blob.size() - 30, blob.size() - 1}) {
        std::string altered = blob;
        // Flipping the lowest bit changes the byte whatever its value was.
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        EXPECT_THROW(UnprotectData(altered), EDataProtectionError) << "byte " << at;
    }
}

TEST(Win32DataProtection, WritesProtectedAndReadsEarlierPlainFiles)
{
    platform::TScratchFolder folder("wrenpost-test");
    const auto path = folder / "v1_Tokens.json";
    const std::string doc = R"({"consumer_key":"日本"})";
    WriteProtectedText(path, doc);
    const std::optional<std::string> raw = ReadWholeFile(path);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->find("consumer_key"), std::string::npos);
    // The protected content starts with a UTF-8 byte order mark, which ReadProtectedText takes off
    // again, in plain files too.
    EXPECT_EQ(UnprotectData(*raw), "\xEF\xBB\xBF" + doc);
    EXPECT_EQ(ReadProtectedText(path), doc);

    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(folder / "plain.json", std::ios::binary) << "\xEF\xBB\xBF" << doc;
    EXPECT_EQ(ReadProtectedText(folder / "plain.json"), doc);
    EXPECT_EQ(ReadProtectedText(folder / "missing.json"), std::nullopt);

    std::string damaged = *raw;
    // Only the last byte changes, so the file is still recognised as protected and must throw
    // rather than come back as plain text.
    damaged.back() = static_cast<char>(damaged.back() ^ 0x01);
    WritePrivateFile(path, damaged);
    EXPECT_THROW(ReadProtectedText(path), EDataProtectionError);
}

} // namespace
