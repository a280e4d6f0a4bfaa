#include "LogCapture.h"
#include "TimeZoneGuard.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

using namespace wrenpost;

namespace {

struct StateCall
{
    TAuthState State;
    TAPIVersion Version;
};

struct Fixture
{
    LogCapture Log;
    TWrenpost2 Client{Log.Host()};
    std::vector<StateCall> Calls;

    Fixture()
    {
        Client.SetAuthStateChanged([this](TAuthState s, TAPIVersion v) { Calls.push_back({s, v}); });
    }
};

} // namespace

TEST(TokenDocuments, NewObjectWritesEmptyMembersInOrderWithoutWhitespace)
{
    TWrenpost2 client;
    EXPECT_EQ(client.v1_Tokens(), R"({"consumer_key":"","consumer_key_secret":"","bearer_token":"",)"
                                  R"("access_token":"","access_token_secret":""})");
}

TEST(TokenDocuments, UnknownTimeIsTheZeroDateWithTheMachineOffset)
{
    const std::string members = R"({"client_id":"","client_id_secret":"","scopes":"","redirect_url":"",)"
                                R"("challenge_method":"","refresh_token":"","bearer_token":"",)";
    {
        TimeZoneGuard tz("Asia/Tokyo");
        EXPECT_EQ(TWrenpost2().v2_Tokens(), members + R"("bearer_token_obtained_at":"1899-12-30T00:00:00.000+09:00"})");
    }
    {
        TimeZoneGuard tz("UTC");
        EXPECT_EQ(TWrenpost2().v2_Tokens(), members + R"("bearer_token_obtained_at":"1899-12-30T00:00:00.000Z"})");
    }
    {
        TimeZoneGuard tz("America/New_York"); // standard offset, not local mean time
        EXPECT_EQ(TWrenpost2().v2_Tokens(), members + R"("bearer_token_obtained_at":"1899-12-30T00:00:00.000-05:00"})");
    }
}

TEST(TokenDocuments, ZeroDateReadsBackAsUnknownAndRealTimesRoundTrip)
{
    TimeZoneGuard tz("Asia/Tokyo");
    TWrenpost2 client;
    client.Set_v2_Tokens(R"({"bearer_token_obtained_at":"1899-12-30T00:00:00.000+09:00"})");
    EXPECT_FALSE(client.v2_RefreshedAt.has_value());

    client.Set_v2_Tokens(R"({"bearer_token_obtained_at":"2024-03-01T00:05:03.120Z"})");
    ASSERT_TRUE(client.v2_RefreshedAt.has_value());
    EXPECT_NE(client.v2_Tokens().find(R"("bearer_token_obtained_at":"2024-03-01T09:05:03.120+09:00")"),
              std::string::npos);
}

TEST(TokenDocuments, UnknownTimeReadsBackAsUnknownWhereTheZoneHadAnotherOffsetIn1899)
{
    // Lord Howe Island kept +10:00 then and +10:30 now; Kolkata kept Madras time (+05:21:10).
    for (const char* zone : {"Australia/Lord_Howe", "Asia/Kolkata", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        TimeZoneGuard tz(zone);
        const std::string doc = TWrenpost2().v2_Tokens();
        TWrenpost2 other;
        other.Set_v2_Tokens(doc);
        EXPECT_FALSE(other.v2_RefreshedAt.has_value());
        EXPECT_EQ(other.v2_Tokens(), doc);
    }
}

TEST(TokenDocuments, BearerTimesThatCannotBeWrittenBackAreRefused)
{
    TimeZoneGuard tz("Asia/Tokyo");
    // In Tokyo time these fall in year -1 and year 10000: no four-digit year holds them.
    for (const char* when : {"0000-01-01T00:00:00+23:59", "9999-12-31T23:00:00-05:00"}) {
        SCOPED_TRACE(when);
        Fixture f;
        f.Client.Set_v2_Tokens(std::string(R"({"bearer_token_obtained_at":")") + when + "\"}");
        EXPECT_FALSE(f.Client.v2_RefreshedAt.has_value());
        EXPECT_EQ(f.Log.Errors.size(), 1u);
    }
    Fixture f;
    f.Client.Set_v2_Tokens(R"({"bearer_token_obtained_at":"0000-01-01T12:00:00Z"})");
    EXPECT_TRUE(f.Client.v2_RefreshedAt.has_value());
    EXPECT_TRUE(f.Log.Errors.empty());
}

TEST(TokenDocuments, BearerTimesOfAnOffsetWithSecondsKeepTheirMomentAcrossSaves)
{
    // Kolkata kept Madras time, 5:21:10 ahead of UTC, until 1906.
    TimeZoneGuard tz("Asia/Kolkata");
    TWrenpost2 client;
    client.Set_v2_Tokens(R"({"bearer_token_obtained_at":"1900-01-01T00:00:00Z"})");
    ASSERT_TRUE(client.v2_RefreshedAt.has_value());
    const std::string doc = client.v2_Tokens();
    EXPECT_NE(doc.find(R"("bearer_token_obtained_at":"1900-01-01T05:21:00.000+05:21")"), std::string::npos) << doc;
    TWrenpost2 other;
    other.Set_v2_Tokens(doc);
    EXPECT_EQ(other.v2_RefreshedAt, client.v2_RefreshedAt);
    EXPECT_EQ(other.v2_Tokens(), doc);
}

TEST(TokenDocuments, EscapesSolidusAndControlsAndRoundTrips)
{
    TWrenpost2 client;
    client.v2_RedirectURL = "https://example.org/cb";
    client.v2_Scopes = "tweet.read \"q\" \\ \t\n\x01 日本";
    const std::string doc = client.v2_Tokens();
    EXPECT_NE(doc.find(R"("redirect_url":"https:\/\/example.org\/cb")"), std::string::npos);
    EXPECT_NE(doc.find(R"("scopes":"tweet.read \"q\" \\ \t\n\u0001 日本")"), std::string::npos);

    TWrenpost2 other;
    other.Set_v2_Tokens(doc);
    EXPECT_EQ(other.v2_RedirectURL, client.v2_RedirectURL);
    EXPECT_EQ(other.v2_Scopes, client.v2_Scopes);
    EXPECT_EQ(other.v2_Tokens(), doc);
}

TEST(TokenDocuments, V1WriteSetsFieldsStateAndAlwaysCallsTheEvent)
{
    struct Case
    {
        const char* Name;
        const char* Before; // document written first (may be empty)
        const char* Doc;
        TAuthState Expected;
    };
    const Case cases[] = {
        {"both tokens", "", R"({"access_token":"t","access_token_secret":"s"})", TAuthState::osAuthorized},
        {"token without secret", "", R"({"access_token":"t"})", TAuthState::osNoneAuthorized},
        {"consumer key only keeps tokens", R"({"access_token":"t","access_token_secret":"s"})",
         R"({"consumer_key":"k"})", TAuthState::osAuthorized},
        {"empty secret empties it", R"({"access_token":"t","access_token_secret":"s"})",
         R"({"access_token_secret":""})", TAuthState::osNoneAuthorized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        f.Client.Set_v1_Tokens(c.Before);
        f.Calls.clear();
        f.Client.Set_v1_Tokens(c.Doc);
        EXPECT_EQ(f.Client.AuthState_v1(), c.Expected);
        ASSERT_EQ(f.Calls.size(), 1u);
        EXPECT_EQ(f.Calls[0].State, c.Expected);
        EXPECT_EQ(f.Calls[0].Version, TAPIVersion::av11);
        EXPECT_TRUE(f.Log.Errors.empty());
    }
}

TEST(TokenDocuments, V1AccessTokensAlsoBecomeTheSigningToken)
{
    TWrenpost2 client;
    client.Set_v1_Tokens(R"({"consumer_key":"ck","consumer_key_secret":"cs","bearer_token":"bt",)"
                         R"("access_token":"at","access_token_secret":"as"})");
    EXPECT_EQ(client.v1_ConsumerKey, "ck");
    EXPECT_EQ(client.v1_ConsumerKeySecret, "cs");
    EXPECT_EQ(client.v1_RefreshToken, "bt");
    EXPECT_EQ(client.v1_OAuthtoken, "at");
    EXPECT_EQ(client.v1_OAuthtokenSecret, "as");
    EXPECT_EQ(client.v1_Tokens(), R"({"consumer_key":"ck","consumer_key_secret":"cs","bearer_token":"bt",)"
                                  R"("access_token":"at","access_token_secret":"as"})");
}

TEST(TokenDocuments, IgnoredAndRaisingInputChangeNothing)
{
    for (const char* ignored : {"", "not json", "{\"consumer_key\":", "\xff\xfe"}) {
        SCOPED_TRACE(ignored);
        Fixture f;
        f.Client.v1_ConsumerKey = "keep";
        f.Client.v2_ClientID = "keep";
        f.Client.Set_v1_Tokens(ignored);
        f.Client.Set_v2_Tokens(ignored);
        EXPECT_EQ(f.Client.v1_ConsumerKey, "keep");
        EXPECT_EQ(f.Client.v2_ClientID, "keep");
        EXPECT_TRUE(f.Calls.empty());
        EXPECT_TRUE(f.Log.Errors.empty());
    }
    for (const char* notObject : {"[]", "[{\"consumer_key\":\"x\"}]", "\"text\"", "42", "null"}) {
        SCOPED_TRACE(notObject);
        Fixture f;
        EXPECT_THROW(f.Client.Set_v1_Tokens(notObject), EInvalidCast);
        EXPECT_THROW(f.Client.Set_v2_Tokens(notObject), EInvalidCast);
        EXPECT_TRUE(f.Client.v1_ConsumerKey.empty());
        EXPECT_TRUE(f.Calls.empty());
    }
}

TEST(TokenDocuments, V2WriteWithoutTimeResetsItToUnknown)
{
    Fixture f;
    f.Client.Set_v2_Tokens(
        R"({"refresh_token":"r","bearer_token":"b","bearer_token_obtained_at":"2024-01-01T00:00:00Z"})");
    ASSERT_TRUE(f.Client.v2_RefreshedAt.has_value());
    EXPECT_EQ(f.Client.AuthState_v2(), TAuthState::osAuthorized);

    f.Client.Set_v2_Tokens(R"({"scopes":"tweet.write"})");
    EXPECT_FALSE(f.Client.v2_RefreshedAt.has_value());
    EXPECT_EQ(f.Client.AuthState_v2(), TAuthState::osAuthorized);
    ASSERT_EQ(f.Calls.size(), 2u);
    EXPECT_EQ(f.Calls[1].Version, TAPIVersion::av20);
}

TEST(TokenDocuments, V2UnparsableTimeKeepsEarlierMembersAndReportsOnce)
{
    Fixture f;
    f.Client.Set_v2_Tokens(
        R"({"client_id":"id","refresh_token":"r","bearer_token":"b","bearer_token_obtained_at":"yesterday"})");
    EXPECT_EQ(f.Client.v2_ClientID, "id");
    EXPECT_EQ(f.Client.v2_BearerToken, "b");
    EXPECT_FALSE(f.Client.v2_RefreshedAt.has_value());
    EXPECT_EQ(f.Client.AuthState_v2(), TAuthState::osNoneAuthorized); // state step skipped
    EXPECT_TRUE(f.Calls.empty());
    ASSERT_EQ(f.Log.Errors.size(), 1u);
    EXPECT_EQ(f.Log.Errors[0].rfind("TWrenpost2.Set_v2_Tokens:", 0), 0u);
    EXPECT_NE(f.Log.Errors[0].find("yesterday"), std::string::npos);
}

TEST(TokenDocuments, WritingDocumentsNeverFiresTheSaveEvents)
{
    TWrenpost2 client;
    int saves = 0;
    client.SetSetJsonEvent_v1([&](const std::string&) { ++saves; });
    client.SetSetJsonEvent_v2([&](const std::string&) { ++saves; });
    client.Set_v1_Tokens(R"({"access_token":"t","access_token_secret":"s"})");
    client.Set_v2_Tokens(R"({"refresh_token":"r","bearer_token":"b"})");
    EXPECT_EQ(saves, 0);
}
