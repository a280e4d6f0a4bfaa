/*
 * Loads the token documents and decides whether a command may start. The first missing item
 * becomes one message with a command the user can paste, built from the absolute folder name
 * quoted for a shell. An empty message means that nothing is missing.
 */
#include "TokenNeeds.h"

#include <iostream>

namespace {

// A folder as the user can paste it back into a shell.
std::string ShellWord(const std::string& text)
{
    // Text made only of these harmless characters stays unquoted. An empty text does not qualify
    // and becomes '', since a shell would otherwise drop the word.
    if (!text.empty() &&
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:@,") ==
            std::string::npos)
        return text;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
    // it again: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The folder as absolute path without a trailing separator.
std::string FolderName(const std::filesystem::path& folder)
{
    std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
    // A trailing separator leaves the file name empty. For "." in /home/u the normal form is
    // /home/u/, whose parent path is /home/u. The root is left as it is.
    if (!path.has_filename() && path != path.root_path())
        path = path.parent_path();
    return path.string();
}

// What is missing and how to store it, or empty.
std::string Missing(const wrenpost::TWrenpost2& client, const TTokenNeeds& needs, const std::string& where,
                    const std::string& wrenpost)
{
    const std::string init1 = "`" + wrenpost + " init --consumer-key KEY --consumer-secret -`";
    const std::string init2 =
        "`" + wrenpost + " init --client-id ID --client-secret - --scopes \"...\" --redirect-url URL`";
    // The client secret is not part of the test for OAuth 2.0: a client ID and redirect URL are
    // enough.
    const bool credentials_v1 = !client.v1_ConsumerKey.empty() && !client.v1_ConsumerKeySecret.empty();
    const bool credentials_v2 = !client.v2_ClientID.empty() && !client.v2_RedirectURL.empty();
    if (needs.Credentials_v1 && !credentials_v1)
        return "no OAuth 1.0a consumer key and secret in " + where + "; store them with " + init1;
    if (needs.Credentials_v2 && !credentials_v2)
        return "no OAuth 2.0 client ID and redirect URL in " + where + "; store them with " + init2;
    const std::string authorize = "authorize with `" + wrenpost + " authorize";
    // Tokens cannot be obtained without the application's credentials, so when those are absent
    // too, the message names both steps in the order they must be done.
    if (needs.Tokens_v2 && client.v2_BearerToken.empty())
        return "no OAuth 2.0 tokens in " + where + "; " +
               (credentials_v2 ? "" : "store the application's credentials with " + init2 + ", then ") + authorize +
               "2`";
    // Comes after the OAuth 2.0 test, so a post with media that lacks both kinds of tokens is told
    // about OAuth 2.0 first.
    if (needs.Tokens_v1 && client.AuthState_v1() != wrenpost::TAuthState::osAuthorized)
        return "no OAuth 1.0a tokens in " + where + ", which media uploads need; " +
               (credentials_v1 ? "" : "store the application's credentials with " + init1 + ", then ") + authorize +
               "1`";
    return {};
}

} // namespace

bool LoadTokensFor(const TTokenFolder& folder, wrenpost::TWrenpost2& client, const TTokenNeeds& needs)
{
    const std::string where = FolderName(folder.Folder());
    const std::string wrenpost = "wrenpost --tokens " + ShellWord(where);
    try {
        folder.LoadInto(client);
    } catch (const ETokenDocumentUnreadable& e) {
        std::cerr << "wrenpost: cannot read the token documents in " << where << ": " << e.what()
                  << "; remove the file and store them again with `" << wrenpost << " init ...`\n";
        return false;
    }
    const std::string missing = Missing(client, needs, where, wrenpost);
    if (missing.empty())
        return true;
    std::cerr << "wrenpost: " << missing << "\n";
    return false;
}
