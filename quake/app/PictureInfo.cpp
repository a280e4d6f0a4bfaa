#include "PictureInfo.h"

#include <QImageReader>

#include <stdexcept>

namespace tremlark::app {

QString QtFileDialogFilter(const QString& pairs)
{
    const QStringList parts = pairs.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const qsizetype paren = description.indexOf(QStringLiteral(" ("));
        if (paren >= 0)
            description.truncate(paren);
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << description + QStringLiteral(" (") + patterns + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

QString PictureFormatName(const QByteArray& format)
{
    const QByteArray f = format.toLower();
    if (f == "bmp")
        return QStringLiteral("Bitmap");
    if (f == "png")
        return QStringLiteral("Png");
    if (f == "jpeg" || f == "jpg")
        return QStringLiteral("Jpeg");
    if (f == "tiff" || f == "tif")
        return QStringLiteral("Tiff");
    if (f == "jxr" || f == "wdp" || f == "hdp")
        return QStringLiteral("WMPhoto");
    return QStringLiteral("その他");
}

TPictureInfo ReadPictureInfo(const QString& path)
{
    TPictureInfo info;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    info.Image = reader.read();
    if (info.Image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    info.ImageTypeLabel =
        QStringLiteral("ImageType=") +
        (format.compare("gif", Qt::CaseInsensitive) == 0 ? QStringLiteral("AnimatedGif") : PictureFormatName(format));
    info.ImageSizeLabel = QStringLiteral("ImageSize=");
    if (info.Image.width() > 0)
        info.ImageSizeLabel += QString::number(info.Image.width()) + u'x' + QString::number(info.Image.height());
    return info;
}

} // namespace tremlark::app
