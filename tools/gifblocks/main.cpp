// gifblocks FILE [--rewrite OUT]: lists the blocks of a GIF file with their descriptions and the
// number of image blocks; --rewrite writes the file again from the block list.
#include "demo/GifAnalyzeClassUnit.h"
#include "wrenpost2/LogList.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

struct TOptions
{
    QString input;
    std::optional<QString> rewrite;
};

// Takes the file and --rewrite in either order. A second file, a second --rewrite or an unknown
// argument beginning with '-' gives nullopt, and main then prints the usage.
std::optional<TOptions> ParseArguments(int argc, char** argv)
{
    TOptions options;
    bool haveInput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rewrite") {
            // `FILE --rewrite` with nothing after it is refused here. The ++i below steps over the
            // value, so the loop does not take OUT for a second input file.
            if (i + 1 >= argc || options.rewrite)
                return std::nullopt;
            options.rewrite = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.starts_with("-") || haveInput)
            return std::nullopt;
        else {
            options.input = QString::fromLocal8Bit(argv[i]);
            haveInput = true;
        }
    }
    if (!haveInput)
        return std::nullopt;
    return options;
}

void Print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// Writes the analyser's failure lines to stderr; true when there were any.
bool ReportFailures(wrenpost::TLogList& log)
{
    const auto lines = log.TakeAll();
    for (const std::string& line : lines)
        std::fprintf(stderr, "gifblocks: %s\n", line.c_str());
    return !lines.empty();
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* UsageText = "usage: gifblocks FILE [--rewrite OUT]\n";
    // Looked for before parsing, so help is given even when the rest of the command line would be
    // refused.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(UsageText, stdout); // asked for: the result, not an error
            return 0;
        }
    const std::optional<TOptions> options = ParseArguments(argc, argv);
    if (!options) {
        std::fputs(UsageText, stderr);
        return ExitUsage;
    }
    const QFileInfo input(options->input);
    if (!input.isFile() || !input.isReadable()) {
        std::fprintf(stderr, "gifblocks: cannot read %s\n", options->input.toLocal8Bit().constData());
        return ExitFailure;
    }

    wrenpost::TLogList log;
    // Set before LoadData, because ReportFailures reads the load's failures from this log.
    // Declared before gif, the log also outlives it.
    quillbench::SetGifAnalyzerLogList(&log);
    quillbench::TAnimatedGifClass gif;
    gif.LoadData(options->input);
    if (ReportFailures(log))
        return ExitFailure;
    if (gif.BlockCount() == 0) {
        std::fprintf(stderr, "gifblocks: %s holds no GIF blocks\n", options->input.toLocal8Bit().constData());
        return ExitFailure;
    }

    for (int32_t i = 0; i < gif.BlockCount(); ++i) {
        const quillbench::PItemRec item = gif.GetBlockListRec(i);
        QString info = gif.GetItemInfo(item);
        // Line ends become single '\n', and a missing last one is added, so a block prints as its
        // caption, its description and a blank line. An empty description leaves just the caption
        // and the blank line.
        info.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!info.isEmpty() && !info.endsWith(u'\n'))
            info += u'\n';
        Print(item->Caption + u'\n' + info + u'\n');
    }
    Print(QStringLiteral("ImageBlockCount: %1\n").arg(gif.ImageBlockCount()));

    // When saving fails without a logged reason, the line below gives one, so that exit code 1
    // never comes without a message.
    if (options->rewrite && !gif.SaveData(*options->rewrite)) {
        if (!ReportFailures(log))
            std::fprintf(stderr, "gifblocks: nothing to write\n");
        return ExitFailure;
    }
    std::fflush(stdout);
    // Failures logged during the listing, or by a save that returned true, still make the exit
    // code 1.
    return ReportFailures(log) ? ExitFailure : 0;
}
