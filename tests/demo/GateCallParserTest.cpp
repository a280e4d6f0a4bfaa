/*
 * Runs the steps that turn a call text into an operation with typed arguments: percent decoding,
 * cleaning one argument, converting it to a parameter kind, and the whole parse against a table of
 * callables. The first tests feed single functions from tables of input and expected result; the
 * fixture at the end puts whole texts through the parser. Float conversion reads the process-wide
 * default QLocale, so the tests that set it affect those that run after them.
 */
#include "GateCallParser.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>

using namespace quillbench;

namespace {

// Two hex digits give one byte of a UTF-8 sequence, while %u with four digits gives one UTF-16
// unit, so %uD83D and %uDE00 join into a single emoji. In "a%E3%81b" the escape ends after two
// digits, and the b survives behind two replacement characters.
TEST(PercentDecodeCallUrl, DecodesBytesAsUtf8AndUnitsAsUtf16)
{
    const std::pair<QString, QString> cases[] = {
        {"korvex:Ping()", "korvex:Ping()"},
        {"%6Borvex:%50ing%28%29", "korvex:Ping()"},
        {"caf%C3%A9", QStringLiteral("caf\u00E9")},
        {"%u00e9-%U3042", QStringLiteral("\u00E9-\u3042")},
        {"%uD83D%uDE00", QStringLiteral("\U0001F600")},
        {"%F0%9F%98%80", QStringLiteral("\U0001F600")},
        {"%27it%27%27s%27", "'it''s'"},
        // Anything that is no escape stays as it is.
        {"100%", "100%"},
        {"%zz%4%u12%uXYZW", "%zz%4%u12%uXYZW"},
        {QStringLiteral("\u3042%41"), QStringLiteral("\u3042A")},
        // A broken UTF-8 sequence gives replacement characters, not a crash or lost neighbours.
        {"a%E3%81b", QStringLiteral("a\uFFFD\uFFFDb")},
    };
    for (const auto& [url, decoded] : cases)
        EXPECT_EQ(PercentDecodeCallUrl(url), decoded) << url.toStdString();
}

// Trailing blanks, semicolons and a closing parenthesis go before the quotes are looked at, so
// "'x'; \t" gives x. Quotes come off in pairs: a doubled quote inside shrinks to one, and an
// unpaired one, as in "'a", stays.
TEST(PrepareCallArgument, RemovesQuotesSemicolonsAndBlanks)
{
    const std::pair<QString, QString> cases[] = {
        {"abc", "abc"},
        {"  'abc'  ", "abc"},
        {"'it''s'", "it's"},
        {"'a'b'", "ab"},
        {"\"q\"", "q"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"'\"both\"'", "both"},
        {"x ;", "x"},
        {"'x'; \t", "x"},
        {"a)", "a"},
        {"\ta\r\n", "a"},
        {"'", "'"},
        {"''", ""},
        {"'a", "'a"},
    };
    for (const auto& [part, prepared] : cases)
        EXPECT_EQ(PrepareCallArgument(part), prepared) << part.toStdString();
}

// Kinds differ on bad input: an integer falls back to 0, also for 4294967296, which is 2^32 and
// too big for int32_t, while a boolean or float gives no value and so drops the call.
TEST(ConvertCallArgument, ConvertsEachKindOrDropsTheCall)
{
    QLocale::setDefault(QLocale::c());
    const struct
    {
        QString part;
        TParamKind kind;
        std::optional<TCallArg> expected;
    } cases[] = {
        {"42", TParamKind::Integer, TCallArg(int32_t(42))},
        {"-7", TParamKind::Integer, TCallArg(int32_t(-7))},
        {"x", TParamKind::Integer, TCallArg(int32_t(0))},
        {"1.5", TParamKind::Integer, TCallArg(int32_t(0))},
        {"4294967296", TParamKind::Integer, TCallArg(int32_t(0))},
        {"TRUE", TParamKind::Boolean, TCallArg(true)},
        {"false", TParamKind::Boolean, TCallArg(false)},
        {"0", TParamKind::Boolean, TCallArg(false)},
        {"2", TParamKind::Boolean, TCallArg(true)},
        {"yes", TParamKind::Boolean, std::nullopt},
        {"12.5", TParamKind::Float, TCallArg(12.5)},
        {"-3", TParamKind::Float, TCallArg(-3.0)},
        {"abc", TParamKind::Float, std::nullopt},
        {"any text", TParamKind::Text, TCallArg(QString("any text"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertCallArgument(c.part, c.kind), c.expected) << c.part.toStdString();
}

TEST(ConvertCallArgument, FloatsFollowTheUsersLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ConvertCallArgument("12,5", TParamKind::Float), TCallArg(12.5));
    // Puts the C locale back, because later tests read floats such as 0.25 with a point.
    QLocale::setDefault(QLocale::c());
}

class ParseGateCallTest : public ::testing::Test
{
protected:
    // The third member, the operation to run, stays empty because parsing never calls it.
    TCallableTable table = {
        {"VideoMetaData", {TParamKind::Text}, {}},
        {"Add", {TParamKind::Integer, TParamKind::Integer}, {}},
        {"Flag", {TParamKind::Boolean}, {}},
        {"Scale", {TParamKind::Float}, {}},
        {"Ping", {}, {}},
    };
};

// Names match in any case, and the result carries the table's spelling. In "ADD(x,,2)" the empty
// part is left out and x becomes 0, which leaves the two arguments Add needs.
TEST_F(ParseGateCallTest, FindsTheOperationAndItsArguments)
{
    const struct
    {
        QString text;
        QString name;
        std::vector<TCallArg> args;
    } cases[] = {
        {"VideoMetaData(12.345_1280_720)", "VideoMetaData", {QString("12.345_1280_720")}},
        {"videometadata('a')", "VideoMetaData", {QString("a")}},
        {"VideoMetaData('a');", "VideoMetaData", {QString("a")}},
        {"VideoMetaData( 'a' ) ; ", "VideoMetaData", {QString("a")}},
        {"VideoMetaData('it''s')", "VideoMetaData", {QString("it's")}},
        {"VideoMetaData(\"it's\")", "VideoMetaData", {QString("it's")}},
        {"Add(1, 2)", "Add", {int32_t(1), int32_t(2)}},
        {"ADD(x,,2)", "Add", {int32_t(0), int32_t(2)}},
        {"Flag(True)", "Flag", {true}},
        {"Scale(0.25)", "Scale", {0.25}},
        {"Ping", "Ping", {}},
        {"Ping()", "Ping", {}},
        {"ping();", "Ping", {}},
    };
    for (const auto& c : cases) {
        const std::optional<TGateCall> call = ParseGateCall(c.text, table);
        ASSERT_TRUE(call) << c.text.toStdString();
        EXPECT_EQ(call->Callable->Name, c.name) << c.text.toStdString();
        EXPECT_EQ(call->Args, c.args) << c.text.toStdString();
    }
}

// Splitting at commas ignores quotes, so 'a,b' makes two arguments and fails the count. A leading
// blank counts as part of the name, so " Ping()" finds nothing.
TEST_F(ParseGateCallTest, DropsUnknownNamesWrongCountsAndFailedConversions)
{
    const QString dropped[] = {
        "Unknown(1)",
        "VideoMetaData(a,b)",
        "VideoMetaData()",
        "VideoMetaData",
        "VideoMetaData('a,b')",
        "Add(1)",
        "Ping(1)",
        "Flag(maybe)",
        "Scale(abc)",
        " Ping()",
        "",
    };
    for (const QString& text : dropped)
        EXPECT_FALSE(ParseGateCall(text, table)) << text.toStdString();
}

} // namespace
