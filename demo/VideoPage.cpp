/*
 * Prepares the page that plays a local video and the text shown for its length and size. The file
 * name goes into the page template as an escaped file address, and the report about the video is
 * split at its underscores.
 */
#include "demo/VideoPage.h"

#include "common/FileSize.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace quillbench {
namespace {

bool NeedsEscape(QChar c)
{
    static const QString significant = QStringLiteral("\"'<>&%#?");
    return c.unicode() < 0x20 || c.unicode() == 0x7F || significant.contains(c);
}

QString FileAddress(const QString& fileName)
{
    QString address = QStringLiteral("file://");
    for (const QChar c : fileName) {
        // A # becomes %23, and a % becomes %25 so that it is not read as an escape. The escaped
        // characters are all below 0x80, so two digits suffice.
        if (NeedsEscape(c))
            address += u'%' + QStringLiteral("%1").arg(c.unicode(), 2, 16, QChar(u'0')).toUpper();
        else
            address += c;
    }
    return address;
}

} // namespace

QString VideoPageText(const QString& pageTemplate, const QString& fileName)
{
    return QString(pageTemplate).replace(QStringLiteral("VIDEOFILENAME"), FileAddress(fileName), Qt::CaseSensitive);
}

QString FormatSeconds(const QString& text)
{
    const QLocale locale;
    bool ok = false;
    const float value = locale.toFloat(text, &ok);
    // Text that is no finite number in the default locale is passed on as it came.
    if (!ok || !std::isfinite(value))
        return text;
    return FixedOneDecimal(static_cast<double>(value));
}

std::optional<QString> VideoMetaDataText(const QString& report)
{
    const QStringList parts = report.split(u'_');
    if (parts.size() != 3)
        return std::nullopt;
    // A report of x_640_480 gives "Len=xs, W=640, H=480".
    return QStringLiteral("Len=") + FormatSeconds(parts[0]) + QStringLiteral("s, W=") + parts[1] +
           QStringLiteral(", H=") + parts[2];
}

} // namespace quillbench
