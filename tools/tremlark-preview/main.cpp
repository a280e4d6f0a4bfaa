// tremlark-preview: shows what a template makes of recorded record lines, without posting.

#include "PreviewRenderer.h"

#include "common/AppFolder.h"
#include "quake/Clock.h"
#include "quake/NumberText.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/TweetTemplate.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

int Fail(const QString& message)
{
    Print(stderr, QStringLiteral("tremlark-preview: ") + message + u'\n');
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tremlark-preview"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renders each record line through a template as the sample output shows it: text, CR LF, image path."));
    parser.addHelpOption();
    const QCommandLineOption templateOption(QStringLiteral("template"),
                                            QStringLiteral("Template in its stored form (items joined by \",\"); "
                                                           "default: the default template of each record kind."),
                                            QStringLiteral("STORED"));
    const QCommandLineOption areaOption(QStringLiteral("area"), QStringLiteral("Current area code, 0 to 999 (350)."),
                                        QStringLiteral("N"));
    const QCommandLineOption mapsOption(QStringLiteral("maps-url"),
                                        QStringLiteral("Map-link template holding \"LatLon\"."), QStringLiteral("URL"));
    const QCommandLineOption appDirOption(QStringLiteral("app-dir"),
                                          QStringLiteral("Program folder for image paths and logs (default: this "
                                                         "program's folder)."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption nowOption(QStringLiteral("now"),
                                       QStringLiteral("Current local time as 14 digits yyyymmddhhnnss (default: "
                                                      "the clock)."),
                                       QStringLiteral("TIME"));
    parser.addOptions({templateOption, areaOption, mapsOption, appDirOption, nowOption});
    parser.addPositionalArgument(QStringLiteral("RECORD"), QStringLiteral("Record lines."),
                                 QStringLiteral("RECORD..."));
    parser.process(app);

    TPreviewOptions options;
    if (parser.isSet(templateOption))
        options.Template = tremlark::LoadTemplate(parser.value(templateOption));
    if (parser.isSet(areaOption)) {
        const std::optional<int> area = tremlark::ParseInteger(parser.value(areaOption));
        if (!area || *area < 0 || *area > 999)
            return Fail(QStringLiteral("--area takes a whole number from 0 to 999"));
        options.Context.CurrentAreaCode = *area;
    }
    if (parser.isSet(mapsOption))
        options.Context.GoogleMapsURL = parser.value(mapsOption);
    SetAppDir(parser.isSet(appDirOption) ? parser.value(appDirOption) : QCoreApplication::applicationDirPath());
    if (parser.isSet(nowOption)) {
        const QString text = parser.value(nowOption);
        const bool digitsOnly = text.size() == 14 && std::all_of(text.begin(), text.end(),
                                                                 [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
        const QDateTime now = digitsOnly ? tremlark::StrToDateTimeEx2(text) : QDateTime();
        if (!now.isValid())
            return Fail(QStringLiteral("--now takes a valid time as yyyymmddhhnnss"));
        tremlark::SetClock([now] { return now; });
    }

    const QStringList records = parser.positionalArguments();
    if (records.isEmpty())
        return Fail(QStringLiteral("give at least one record line (see --help)"));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const std::optional<QString> sample = RenderPreview(records[i], options);
        if (sample)
            Print(stdout, *sample + QStringLiteral("\r\n"));
        else
            Print(stderr, QStringLiteral("record %1: this record type produces no tweet\n").arg(i + 1));
    }
    return 0;
}
