#include "LogCapture.h"
#include "Reports.h"
#include "TempFolder.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

using namespace wrenpost;

TEST(LogSink, PostingConfigurationGoesToTheBoundWriters)
{
    LogCapture log;
    const THostSettings host = log.Host();
    ReportError(host, "TWrenpost2.X", "boom");
    ReportInfo(host, "TWrenpost2.Y", "done");
    ReportPostingInfo(host, "TWrenpost2.Z", "posting only");
    ReportInfoLine(host, "status=waiting ", "2 seconds", "status=waiting 2 seconds");
    EXPECT_EQ(log.Errors, (std::vector<std::string>{"TWrenpost2.X:boom"}));
    EXPECT_EQ(log.Infos, (std::vector<std::string>{"TWrenpost2.Y:done", "TWrenpost2.Z:posting only",
                                                   "status=waiting :2 seconds"}));
    ReportError(THostSettings{}, "TWrenpost2.X", "lost"); // nothing bound: goes nowhere, no crash
}

TEST(LogSink, DemoConfigurationWritesToTheLogListOnlyWhenInstalled)
{
    ReportError(DemoHostSettings(nullptr), "TWrenpost2.X", "lost"); // nothing installed: goes nowhere, no crash
    TLogList list;
    const THostSettings host = DemoHostSettings(&list);
    ReportError(host, "TWrenpost2.X", "boom");
    ReportInfo(host, "TWrenpost2.Y", "done");
    ReportPostingInfo(host, "TWrenpost2.Z", "posting only");
    ReportError(host, "TWrenpost2.X", "boom"); // equal to one still waiting
    ReportInfoLine(host, "status=waiting ", "2 seconds", "status=waiting 2 seconds");
    EXPECT_EQ(list.TakeAll(),
              (std::vector<std::string>{"TWrenpost2.X: boom", "TWrenpost2.Y: done", "status=waiting 2 seconds"}));
}

namespace {

// An upload host on this machine that refuses connections: a port that was just free.
class RefusingUploadHost
{
public:
    RefusingUploadHost()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no free port";
        ::close(fd);
        if (const char* old = std::getenv("WRENPOST_UPLOAD_HOST"))
            FOld = old;
        setenv("WRENPOST_UPLOAD_HOST", ("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
    }
    ~RefusingUploadHost()
    {
        if (FOld)
            setenv("WRENPOST_UPLOAD_HOST", FOld->c_str(), 1);
        else
            unsetenv("WRENPOST_UPLOAD_HOST");
    }
    RefusingUploadHost(const RefusingUploadHost&) = delete;
    RefusingUploadHost& operator=(const RefusingUploadHost&) = delete;

private:
    std::optional<std::string> FOld;
};

} // namespace

TEST(LogSink, TwoClientsOfOneProcessReportToTheirOwnSinksInTheirOwnConfigurations)
{
    const RefusingUploadHost refusing;
    const testsupport::TempFolder folder;
    const std::string picture = (folder / "picture.png").string();
    std::ofstream(picture, std::ios::binary) << "not really a picture";
    LogCapture log;
    TLogList list;
    TWrenpost2 posting(log.Host());
    TWrenpost2 demo(DemoHostSettings(&list));
    LogCapture later;
    TWrenpost2 moved; // configured after it was made
    moved.SetHostSettings(later.Host());

    for (TWrenpost2* client : {&posting, &demo, &moved}) {
        client->LogRateLimit({{"x-app-limit-24hour-limit", "17"}, {"x-app-limit-24hour-remaining", "16"}});
        client->LogRateLimit({{"x-rate-limit-reset", "soon"}});
        EXPECT_EQ(client->DoUploadImage_v1(picture), "");
    }

    // The posting configuration: its own where-text, the lines only it writes, its daily count.
    for (const LogCapture* capture : {&log, &later}) {
        ASSERT_EQ(capture->Errors.size(), 2u);
        EXPECT_EQ(capture->Errors[0].rfind("TWrenpost2.LogRateLimit:", 0), 0u) << capture->Errors[0];
        EXPECT_EQ(capture->Errors[1].rfind("TWrenpost2.UploadImage_v1:", 0), 0u) << capture->Errors[1];
        EXPECT_EQ(capture->Infos, std::vector<std::string>{"DoUploadImage_v1:"});
    }
    EXPECT_EQ(posting.RateLimitStr(), "16 / 17");
    EXPECT_EQ(moved.RateLimitStr(), "16 / 17");
    // The demo configuration: "where: what" lines in its list, nothing else.
    const std::vector<std::string> lines = list.TakeAll();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("TWrenpost2.LogRateLimit: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("TWrenpost2.UploadImage: ", 0), 0u) << lines[1];
    EXPECT_EQ(demo.RateLimitStr(), "");
}
