// `wrenpost get URL`: one exchange through the library's HTTP session, for checking that a host,
// its certificate and the default headers work. The body goes to stdout as the library sees it.
#include "Commands.h"

#include "StatusLine.h"
#include "StderrLog.h"
#include "Usage.h"
#include "wrenpost2/HttpText.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <iostream>

int RunGet(const TCommandLine& line)
{
    const auto& args = line.Args;
    if (args.size() != 1)
        return UsageError("get");
    try {
        const wrenpost::THttpResponse response = wrenpost::NewHttpClient()->Get(args[0]);
        std::cerr << "HTTP " << response.StatusCode << "\n";
        wrenpost::TWrenpost2 client(StderrHostSettings());
        client.LogRateLimit(response.Headers);
        std::cerr << client.RateLimit();
        std::cout << wrenpost::StreamToText(response.Body) << std::flush;
        return 0;
    } catch (const std::exception& e) {
        statusline::WriteLine("wrenpost.get: " + std::string(e.what()));
        return 1;
    }
}
