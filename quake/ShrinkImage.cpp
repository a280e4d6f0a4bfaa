#include "quake/ShrinkImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace tremlark {

namespace {

// Qualities tried at full size before the picture is made smaller; below the last a map's labels
// blur more than at a smaller size.
constexpr int Qualities[] = {85, 70, 55, 40};
constexpr int ScaledQuality = 70;
constexpr double ScaleStep = 0.75;
// A map whose longer side would go below this is no longer legible.
constexpr int ShortestUsefulSide = 320;

QString ContentTypeOf(const QByteArray& format)
{
    if (format == "png")
        return QStringLiteral("image/png");
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("image/jpeg");
    if (format == "gif")
        return QStringLiteral("image/gif");
    if (format == "webp")
        return QStringLiteral("image/webp");
    return {};
}

QByteArray Jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

// JPEG has no transparency: what was see-through shows white, as on a page.
QImage Opaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

} // namespace

std::optional<TImageUpload> ShrinkImageToLimit(const QByteArray& bytes, qint64 maxBytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QString type = ContentTypeOf(reader.format());
    if (!type.isEmpty() && bytes.size() <= maxBytes && reader.canRead())
        return TImageUpload{bytes, type};
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image = Opaque(image);
    for (const int quality : Qualities) {
        QByteArray jpeg = Jpeg(image, quality);
        if (!jpeg.isEmpty() && jpeg.size() <= maxBytes)
            return TImageUpload{std::move(jpeg), QStringLiteral("image/jpeg")};
    }
    for (QSize size = image.size() * ScaleStep; std::max(size.width(), size.height()) >= ShortestUsefulSide;
         size *= ScaleStep) {
        QByteArray jpeg = Jpeg(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation), ScaledQuality);
        if (!jpeg.isEmpty() && jpeg.size() <= maxBytes)
            return TImageUpload{std::move(jpeg), QStringLiteral("image/jpeg")};
    }
    return std::nullopt;
}

std::optional<TImageUpload> ShrinkImageToLimit(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ShrinkImageToLimit(file.readAll(), maxBytes);
}

} // namespace tremlark
