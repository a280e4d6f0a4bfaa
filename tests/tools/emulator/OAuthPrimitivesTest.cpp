// The emulator's own signature, challenge and text helpers against published values.
#include "OAuth1Header.h"
#include "OAuthCrypto.h"
#include "OAuthTestSigner.h"
#include "WireText.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using emulator::TNameValueList;

namespace {

// Parameters hold decoded text, before any percent-encoding. The functions under test do the
// encoding and sorting themselves.
struct PublishedExample
{
    std::string Name, Method, Url;
    TNameValueList Parameters;
    // Key is the finished HMAC key: both secrets joined by an ampersand.
    std::string BaseString, Key, Signature; // Signature empty when none was published
};

// In the second example "r b" becomes r%20b and then r%2520b, since the joined parameter text is
// encoded once more. Sorting must work on encoded names: c@ turns into c%40, which comes before c2
// because a percent sign sorts below the digit 2, whereas the raw @ would come after it.
const std::vector<PublishedExample> Examples = {
    {"OAuth Core 1.0 appendix A",
     "GET",
     "http://photos.example.net/photos",
     {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
      {"oauth_token", "nnpp935s01sl7vtp"},
      {"oauth_signature_method", "HMAC-SHA1"},
      {"oauth_timestamp", "1191242096"},
      {"oauth_nonce", "kllo9940pd9333jh"},
      {"oauth_version", "1.0"},
      {"file", "vacation.jpg"},
      {"size", "original"}},
     "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03%26"
     "oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26"
     "oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal",
     "kd94hf93k423kf44&pfkkdhi9sl3r4s00",
     "tR3+Ty81lMeYAr/Fid0kMTYa/WM="},
    // Repeated names sort by value; encoded texts are encoded again.
    {"RFC 5849 section 3.4.1.1",
     "POST",
     "http://example.com/request",
     {{"b5", "=%3D"},
      {"a3", "a"},
      {"c@", ""},
      {"a2", "r b"},
      {"oauth_consumer_key", "9djdj82h48djs9d2"},
      {"oauth_token", "kkg2d1bg8f75shh5"},
      {"oauth_signature_method", "HMAC-SHA1"},
      {"oauth_timestamp", "137131201"},
      {"oauth_nonce", "7d8f3e4a"},
      {"c2", ""},
      {"a3", "2 q"}},
     "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26"
     "c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26"
     "oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5",
     "",
     ""},
};

TEST(OAuthPrimitivesTest, BaseStringAndSignatureMatchPublishedExamples)
{
    for (const auto& example : Examples) {
        SCOPED_TRACE(example.Name);
        EXPECT_EQ(emulator::SignatureBaseString(example.Method, example.Url, example.Parameters), example.BaseString);
        // The tests' own signer, used against the server, agrees with the same publication.
        EXPECT_EQ(emulatortest::BaseString(example.Method, example.Url, example.Parameters), example.BaseString);
        if (!example.Signature.empty()) {
            // Signs the published base string and not the computed one, so an error in building
            // that string does not show up as a signature failure too.
            EXPECT_EQ(emulator::HmacSha1Base64(example.Key, example.BaseString), example.Signature);
            EXPECT_EQ(emulatortest::HmacSha1(example.Key, example.BaseString), example.Signature);
        }
    }
}

TEST(OAuthPrimitivesTest, S256ChallengeMatchesRfc7636AppendixB)
{
    // The result is base64url without padding, so a helper that used the ordinary Base64 alphabet
    // or kept the closing equals sign would fail.
    EXPECT_EQ(emulator::S256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthPrimitivesTest, OAuthHeaderParsing)
{
    struct Case
    {
        std::string Header;
        // No value means that the header is refused as a whole; pairs read before the fault are
        // not handed back.
        std::optional<TNameValueList> Expected;
    };
    // The accepted cases show that the scheme ignores case, realm is dropped and values are
    // decoded, so a%20b%2B gives "a b+". Refused are unquoted values, repeated or empty names,
    // stray quotes, empty list items, a scheme that merely begins with OAuth, and a header without
    // parameters.
    const std::vector<Case> cases = {
        {R"(OAuth realm="Example", oauth_consumer_key="a%20b%2B",oauth_nonce="n")",
         TNameValueList{{"oauth_consumer_key", "a b+"}, {"oauth_nonce", "n"}}},
        {R"(oauth oauth_nonce="n")", TNameValueList{{"oauth_nonce", "n"}}},
        {R"(OAuth oauth_signature="abc%3D")", TNameValueList{{"oauth_signature", "abc="}}},
        {"OAuth ", std::nullopt},
        {R"(OAuth oauth_nonce=n)", std::nullopt},
        {R"(OAuth oauth_nonce="n",oauth_nonce="m")", std::nullopt},
        {R"(OAuth oauth_nonce="n"",x="1")", std::nullopt},
        {R"(OAuth ="1")", std::nullopt},
        {R"(OAuth oauth_nonce="n",,x="1")", std::nullopt},
        {R"(OAuthX oauth_nonce="n")", std::nullopt},
        {"Basic dXNlcjpwYXNz", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Header);
        EXPECT_EQ(emulator::ParseOAuthHeader(c.Header), c.Expected);
    }
}

TEST(OAuthPrimitivesTest, FormAndPercentTexts)
{
    // Encoding works byte by byte with upper-case hex digits, so the three UTF-8 bytes at the end
    // become three escapes. A space becomes %20 and never a plus, as OAuth signatures require.
    EXPECT_EQ(emulator::PercentEncode("aZ09-._~ =&/+\xE3\x81\x82"), "aZ09-._~%20%3D%26%2F%2B%E3%81%82");
    // With true, a plus reads as a space, while the plus that comes out of %2b stays a plus. The
    // malformed %zz and the cut-off %4 are kept as they are instead of causing a failure.
    EXPECT_EQ(emulator::PercentDecode("a%20b+c%2b%zz%4", true), "a b c+%zz%4");
    EXPECT_EQ(emulator::PercentDecode("a+b", false), "a+b");
    // Empty pieces between ampersands are skipped, a name without an equals sign gets an empty
    // value, and only the first equals sign splits, so d keeps "x=y=z". Repeated names stay, in
    // the order sent.
    EXPECT_EQ(emulator::ParseFormText("a=1&&b=&c&d=x%3Dy=z&a=2"),
              (TNameValueList{{"a", "1"}, {"b", ""}, {"c", ""}, {"d", "x=y=z"}, {"a", "2"}}));
    // Each character is escaped once: the ampersands brought in by entities such as &#39; must not
    // be escaped again.
    EXPECT_EQ(emulator::HtmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST(OAuthPrimitivesTest, Base64DecodingRefusesWhatIsNotBase64)
{
    // The three valid texts stand for 9, 4 and 5 bytes, which covers no padding, two padding signs
    // and one.
    EXPECT_EQ(emulator::Base64Decode("aWQ6c2VjcmV0"), std::optional<std::string>("id:secret"));
    EXPECT_EQ(emulator::Base64Decode("aWQ6cw=="), std::optional<std::string>("id:s"));
    EXPECT_EQ(emulator::Base64Decode("aWQ6czE="), std::optional<std::string>("id:s1"));
    // Empty input is valid and gives an empty text, which callers can tell from a refusal.
    EXPECT_EQ(emulator::Base64Decode(""), std::optional<std::string>(""));
    // These fail for different reasons: a length that is not a multiple of four, characters
    // outside the alphabet, and a padding sign after an already complete text, making 13
    // characters.
    for (const std::string bad : {"abc", "!!!!", "aWQ6c2VjcmV0="})
        EXPECT_EQ(emulator::Base64Decode(bad), std::nullopt) << bad;
}

TEST(OAuthPrimitivesTest, RandomTextsUseTheWholeAlphabetAndDiffer)
{
    const std::string text = emulator::RandomText(20000, "0123456789");
    ASSERT_EQ(text.size(), 20000u);
    std::map<char, int> counts;
    for (const char c : text)
        ++counts[c];
    // Exactly ten different characters means that each digit turned up and nothing outside the
    // alphabet did.
    ASSERT_EQ(counts.size(), 10u);
    // With 20000 draws the count for one digit has a standard deviation of about 42, so a fair
    // source practically never drops to 1500 and the test does not fail by chance.
    for (const auto& [digit, count] : counts)
        EXPECT_GT(count, 1500) << digit; // 2000 expected; a biased or stuck source falls far below
    EXPECT_NE(emulator::RandomToken(32), emulator::RandomToken(32));
}

} // namespace
