// `wrenpost init`: stores the application's credentials and OAuth 2.0 settings in the token
// documents, keeping whatever tokens they already hold.
#include "Commands.h"

#include "StderrLog.h"
#include "TokenFolder.h"
#include "Usage.h"

#include <iostream>
#include <map>

namespace {

struct TOption
{
    const char* Name;
    std::string wrenpost::TWrenpost2::*Field;
    bool Secret; // may be given as "-" to read it from stdin, keeping it off the command line
};

const TOption Options[] = {
    {"--consumer-key", &wrenpost::TWrenpost2::v1_ConsumerKey, false},
    {"--consumer-secret", &wrenpost::TWrenpost2::v1_ConsumerKeySecret, true},
    {"--client-id", &wrenpost::TWrenpost2::v2_ClientID, false},
    {"--client-secret", &wrenpost::TWrenpost2::v2_ClientSecret, true},
    {"--scopes", &wrenpost::TWrenpost2::v2_Scopes, false},
    {"--redirect-url", &wrenpost::TWrenpost2::v2_RedirectURL, false},
    {"--challenge-method", &wrenpost::TWrenpost2::v2_ChallengeMethod, false},
};

} // namespace

int RunInit(const TCommandLine& line)
{
    std::map<const TOption*, std::string> values;
    for (std::size_t i = 0; i < line.Args.size(); i += 2) {
        const TOption* option = nullptr;
        for (const TOption& o : Options)
            if (line.Args[i] == o.Name)
                option = &o;
        if (!option || i + 1 >= line.Args.size() || values.count(option))
            return UsageError("init");
        values[option] = line.Args[i + 1];
    }
    if (values.empty())
        return UsageError("init");

    try {
        const TTokenFolder folder(line.TokenFolder);
        wrenpost::TWrenpost2 client(StderrHostSettings());
        folder.LoadInto(client);
        for (auto& [option, value] : values) {
            if (option->Secret && value == "-" && !std::getline(std::cin, value)) {
                std::cerr << "wrenpost: no value on standard input for " << option->Name << "\n";
                return 1;
            }
            client.*(option->Field) = value;
        }
        folder.Save_v1(client.v1_Tokens());
        folder.Save_v2(client.v2_Tokens());
        std::cout << "token documents written to "
                  << std::filesystem::absolute(line.TokenFolder).lexically_normal().string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "wrenpost: " << e.what() << "\n";
        return 1;
    }
}
