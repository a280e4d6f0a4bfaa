#include "LogCapture.h"
#include "OAuthText.h"
#include "wrenpost2/Clock.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

using namespace wrenpost;

namespace {

// Fixes the nonce and the clock for known-answer signatures, and puts the real ones back.
class FixedSignatureSources
{
public:
    FixedSignatureSources(std::string nonce, int64_t unixSeconds)
    {
        NonceSource() = [nonce] { return nonce; };
        ClockSources().SystemNow = [unixSeconds] { return TTimePoint{std::chrono::seconds{unixSeconds}}; };
    }
    ~FixedSignatureSources()
    {
        NonceSource() = nullptr;
        ClockSources().SystemNow = nullptr;
    }
    FixedSignatureSources(const FixedSignatureSources&) = delete;
    FixedSignatureSources& operator=(const FixedSignatureSources&) = delete;
};

std::string Entry(const std::string& header, const std::string& name)
{
    const std::regex pattern(name + "=\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(header, m, pattern) ? m[1].str() : "<absent>";
}

} // namespace

TEST(PercentEncode, KeepsUnreservedAndEncodesEverythingElse)
{
    EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(PercentEncode(" =&/+*"), "%20%3D%26%2F%2B%2A");
    EXPECT_EQ(PercentEncode("あ"), "%E3%81%82");
    EXPECT_EQ(PercentEncode(""), "");
}

TEST(AddParam, JoinsWithAmpersandsAsGiven)
{
    std::string params;
    AddParam(params, "a", "1");
    AddParam(params, "b", "x y");
    EXPECT_EQ(params, "a=1&b=x y");
}

TEST(CreateSignature, ReproducesPublishedExamples)
{
    LogCapture log;
    {
        // The classic HMAC-SHA1 example of the OAuth 1.0 documents (GET with query parameters).
        FixedSignatureSources fixed("kllo9940pd9333jh", 1191242096);
        TWrenpost2 client(log.Host());
        client.v1_ConsumerKey = "dpf43f3p2l4k3l03";
        client.v1_ConsumerKeySecret = "kd94hf93k423kf44";
        client.v1_OAuthtoken = "nnch734d00sl2jdk";
        client.v1_OAuthtokenSecret = "pfkkdhi9sl3r4s00";
        const std::string header = client.CreateSignature(THTTPMethod::hmGet, "http://photos.example.net/photos",
                                                          "size=original&file=vacation.jpg");
        EXPECT_EQ(Entry(header, "oauth_signature"), "tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D");
        EXPECT_EQ(header,
                  "OAuth oauth_consumer_key=\"dpf43f3p2l4k3l03\",oauth_nonce=\"kllo9940pd9333jh\","
                  "oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\",oauth_signature_method=\"HMAC-SHA1\","
                  "oauth_timestamp=\"1191242096\",oauth_token=\"nnch734d00sl2jdk\",oauth_version=\"1.0\"");
    }
    {
        // The service's own documented POST example.
        FixedSignatureSources fixed("kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", 1318622958);
        TWrenpost2 client(log.Host());
        client.v1_ConsumerKey = "xvz1evFS4wEEPTGEFPHBog";
        client.v1_ConsumerKeySecret = "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw";
        client.v1_OAuthtoken = "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb";
        client.v1_OAuthtokenSecret = "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE";
        const std::string header = client.CreateSignature(
            THTTPMethod::hmPost, "https://api.twitter.com/1.1/statuses/update.json",
            "include_entities=true&status=" + PercentEncode("Hello Ladies + Gentlemen, a signed OAuth request!"));
        EXPECT_EQ(Entry(header, "oauth_signature"), PercentEncode("hCtSmYh+iHYCEqBWrE7C7hYmtUk="));
        EXPECT_EQ(Entry(header, "status"), "<absent>"); // signed, but sent in the body
    }
    EXPECT_TRUE(log.Errors.empty());
}

TEST(CreateSignature, RequestTokenStepOfAFreshObjectHasSevenEntriesAndNoToken)
{
    FixedSignatureSources fixed("n", 1);
    TWrenpost2 client;
    client.v1_ConsumerKey = "key";
    client.v1_ConsumerKeySecret = "secret";
    const std::string header =
        client.CreateSignature(THTTPMethod::hmPost, "https://api.example/oauth/request_token", "oauth_callback=oob");
    const std::regex entries(R"re(^OAuth oauth_consumer_key="key",oauth_nonce="n",oauth_signature="[^"]+",)re"
                             R"re(oauth_signature_method="HMAC-SHA1",oauth_timestamp="1",oauth_version="1.0",)re"
                             R"re(oauth_callback="oob"$)re");
    EXPECT_TRUE(std::regex_match(header, entries)) << header;
    // Key "secret&" with no token secret: recompute the expected signature independently.
    const std::string base = "POST&" + PercentEncode("https://api.example/oauth/request_token") + "&" +
                             PercentEncode("oauth_callback=oob&oauth_consumer_key=key&oauth_nonce=n&"
                                           "oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&oauth_version=1.0");
    EXPECT_EQ(Entry(header, "oauth_signature"), PercentEncode(HmacSha1Base64(base, "secret&")));
}

TEST(CreateSignature, StatusQuerySignsCommandAndMediaIdButDoesNotSendThem)
{
    FixedSignatureSources fixed("n", 1);
    TWrenpost2 client;
    client.v1_ConsumerKey = "k";
    client.v1_OAuthtoken = "t";
    const std::string url = "https://upload.example/1.1/media/upload.json";
    const std::string header = client.CreateSignature(THTTPMethod::hmGet, url, "command=STATUS&media_id=42");
    EXPECT_EQ(Entry(header, "command"), "<absent>");
    EXPECT_EQ(Entry(header, "media_id"), "<absent>");
    const std::string base = "GET&" + PercentEncode(url) + "&" +
                             PercentEncode("command=STATUS&media_id=42&oauth_consumer_key=k&oauth_nonce=n&"
                                           "oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&oauth_token=t&"
                                           "oauth_version=1.0");
    EXPECT_EQ(Entry(header, "oauth_signature"), PercentEncode(HmacSha1Base64(base, "&")));
}

TEST(CreateSignature, SignaturesAreEncodedAndNoncesDifferWithinASecond)
{
    TWrenpost2 client;
    client.v1_ConsumerKey = "k";
    client.v1_ConsumerKeySecret = "s";
    std::set<std::string> nonces;
    for (int i = 0; i < 200; ++i) {
        const std::string header = client.CreateSignature(THTTPMethod::hmPost, "https://h/p", "");
        const std::string signature = Entry(header, "oauth_signature");
        EXPECT_EQ(signature.find_first_of("+/="), std::string::npos) << signature;
        const std::string nonce = Entry(header, "oauth_nonce");
        EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9a-zA-Z]{32}"))) << nonce;
        nonces.insert(nonce);
    }
    EXPECT_EQ(nonces.size(), 200u);
}

TEST(Pkce, ChallengeOfTheStandardsExampleAndRandomTexts)
{
    EXPECT_EQ(MakeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string verifier = RandomText(64);
    EXPECT_TRUE(std::regex_match(verifier, std::regex("[a-zA-Z0-9]{64}")));
    EXPECT_NE(RandomText(16), RandomText(16));
    EXPECT_TRUE(std::regex_match(MakeChallenge(verifier), std::regex("[A-Za-z0-9_-]{43}")));
}

TEST(RandomText, EveryCharacterOfTheAlphabetIsDrawnAboutEquallyOften)
{
    // 62 symbols from 256 byte values: a modulo mapping would favour the first 8 by a third.
    std::map<char, int> counts;
    const std::string text = RandomText(62 * 2000);
    for (char c : text)
        ++counts[c];
    ASSERT_EQ(counts.size(), 62u);
    for (const auto& [c, n] : counts) {
        EXPECT_GT(n, 1700) << c;
        EXPECT_LT(n, 2300) << c;
    }
}
