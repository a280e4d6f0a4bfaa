#include "OAuthText.h"
#include "RandomText.h"
#include "Reports.h"
#include "wrenpost2/Clock.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace wrenpost {

namespace {

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

std::string Join(const std::vector<std::string>& pieces, const char* separator)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += (i ? separator : "") + pieces[i];
    return out;
}

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

std::string Quoted(const std::string& name, const std::string& value)
{
    return name + "=\"" + value + "\"";
}

} // namespace

std::function<std::string()>& NonceSource()
{
    static std::function<std::string()> source;
    return source;
}

std::string PercentEncode(const std::string& text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> SplitNameValuePairs(const std::string& text, const char* separators)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        const std::size_t eq = piece.find('=');
        pairs.emplace_back(piece.substr(0, eq), eq == std::string::npos ? std::string() : piece.substr(eq + 1));
        start = end + 1;
    }
    return pairs;
}

void AddParam(std::string& params, const std::string& name, const std::string& value)
{
    if (!params.empty())
        params += '&';
    params += name + "=" + value;
}

std::string MakeNonce()
{
    if (NonceSource())
        return NonceSource()();
    return RandomFromAlphabet(32, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

std::string HmacSha1Base64(const std::string& text, const std::string& key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), digest, &length))
        throw std::runtime_error("HMAC-SHA1 failed");
    std::string out(4 * ((length + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length));
    return out;
}

std::string TWrenpost2::CreateSignature(THTTPMethod Method, const std::string& URL, const std::string& OptionParams)
{
    try {
        const std::string nonce = MakeNonce();
        const std::string timestamp =
            std::to_string(std::chrono::floor<std::chrono::seconds>(SystemNow()).time_since_epoch().count());
        const std::string consumerKey = PercentEncode(v1_ConsumerKey);
        const std::string token = PercentEncode(v1_OAuthtoken);

        std::vector<std::string> params = {"oauth_consumer_key=" + consumerKey, "oauth_nonce=" + nonce,
                                           "oauth_signature_method=HMAC-SHA1", "oauth_timestamp=" + timestamp};
        if (!v1_OAuthtoken.empty())
            params.push_back("oauth_token=" + token);
        params.push_back("oauth_version=1.0");
        const std::vector<std::string> options =
            OptionParams.empty() ? std::vector<std::string>{} : Split(OptionParams, '&');
        params.insert(params.end(), options.begin(), options.end());
        std::sort(params.begin(), params.end(), LessIgnoringCase);

        const std::string paramText = Join(params, "&");

        const std::string key = PercentEncode(v1_ConsumerKeySecret) + "&" + PercentEncode(v1_OAuthtokenSecret);
        const std::string base = std::string(Method == THTTPMethod::hmGet ? "GET" : "POST") + "&" + PercentEncode(URL) +
                                 "&" + PercentEncode(paramText);
        const std::string signature = PercentEncode(HmacSha1Base64(base, key));

        std::vector<std::string> entries = {Quoted("oauth_consumer_key", consumerKey), Quoted("oauth_nonce", nonce),
                                            Quoted("oauth_signature", signature),
                                            Quoted("oauth_signature_method", "HMAC-SHA1"),
                                            Quoted("oauth_timestamp", timestamp)};
        if (!v1_OAuthtoken.empty())
            entries.push_back(Quoted("oauth_token", token));
        entries.push_back(Quoted("oauth_version", "1.0"));
        for (const std::string& piece : options) {
            const std::vector<std::string> nameValue = Split(piece, '=');
            if (piece.rfind("oauth_", 0) == 0 && nameValue.size() == 2)
                entries.push_back(Quoted(nameValue[0], nameValue[1]));
        }

        return "OAuth " + Join(entries, ",");
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.CreateSignature", e.what());
        return {};
    }
}

} // namespace wrenpost
