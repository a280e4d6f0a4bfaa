#include "InfoLog.h"

#include <fstream>
#include <regex>

namespace latencybench {

std::size_t CountLines(const std::filesystem::path& file, const std::string& needle)
{
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.find(needle) != std::string::npos;
    return count;
}

const std::vector<const char*> StepNames = {"shared list to the service's answer", "queued behind other records",
                                            "composed", "map upload", "post request to the answer"};

std::vector<std::vector<double>> PostSteps(const std::filesystem::path& log, int count)
{
    std::vector<std::vector<double>> steps(StepNames.size());
    std::ifstream file(log);
    const std::regex line(R"(Posted (\d+) ms after the record came off the shared list \(queued (\d+) ms, )"
                          R"(composed (\d+) ms, map upload (\d+) ms, post (\d+) ms\))");
    std::smatch m;
    for (std::string text; std::getline(file, text) && static_cast<int>(steps[0].size()) < count;)
        if (std::regex_search(text, m, line))
            for (std::size_t i = 0; i < steps.size(); ++i)
                steps[i].push_back(std::stod(m[i + 1].str()));
    return steps;
}

const std::vector<const char*> LocalStepNames = {"data message to the first request",
                                                 "message handled, list read",
                                                 "journal line written",
                                                 "composed, map read",
                                                 "handed over to the network's thread",
                                                 "on its thread, to its client's call"};

std::vector<std::vector<double>> LocalSteps(const std::filesystem::path& log, const std::string& network,
                                            std::size_t from, std::size_t count)
{
    std::vector<std::vector<double>> steps(LocalStepNames.size());
    std::ifstream file(log);
    const std::string number = R"(([0-9.]+) ms)";
    const std::regex line("Local work before " + network + "'s first request " + number + R"( \(list read )" + number +
                          ", journal " + number + ", composed " + number + ", handed over " + number +
                          ", on its thread " + number + R"(\))");
    std::smatch m;
    std::size_t seen = 0;
    for (std::string text; std::getline(file, text) && steps[0].size() < count;)
        if (std::regex_search(text, m, line) && seen++ >= from)
            for (std::size_t i = 0; i < steps.size(); ++i)
                steps[i].push_back(std::stod(m[i + 1].str()));
    return steps;
}

} // namespace latencybench
