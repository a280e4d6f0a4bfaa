/*
 * Checks ShrinkImageToLimit with a file path and with bytes in memory. The pictures are seeded
 * noise encoded by Qt, and each upload that comes back is decoded again, so that its size, type
 * and proportions are judged from the bytes themselves.
 */
#include "quake/ShrinkImage.h"
#include "TempFolder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tremlark;

namespace {

constexpr qint64 Limit = 1'000'000;

// Noise does not compress: as PNG it stays about three bytes a pixel.
QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels in each run, so the encoded sizes the tests rely on do
    // not vary.
    QRandomGenerator random(20261217);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // The mask keeps 24 random colour bits, and the top byte is set to 0xff, as Format_RGB32
        // expects.
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(ShrinkImage, ALargeMapIsMadeSmallerThanTheLimitAndStaysAPicture)
{
    const QImage noise = Noise(800, 640);
    const QByteArray png = Encoded(noise, "PNG");
    // 800 x 640 pixels at three bytes are 1,536,000 bytes; the check asks for more than 1,400,000,
    // which is well over Limit, so the picture has to be shrunk.
    ASSERT_GT(png.size(), Limit * 3 / 2 - 100'000) << "the noise compressed";

    testsupport::TempFolder folder;
    const QString path = QString::fromStdString((folder / "map.png").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    // Closing flushes the file before it is read again by its path.
    file.close();

    const std::optional<TImageUpload> shrunk = ShrinkImageToLimit(path, Limit);
    ASSERT_TRUE(shrunk);
    EXPECT_LE(shrunk->Bytes.size(), Limit);
    EXPECT_EQ(shrunk->ContentType, "image/jpeg");
    const QImage decoded = QImage::fromData(shrunk->Bytes, "JPEG");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_GE(decoded.width(), noise.width() / 2);
    // Cross-multiplying compares the two ratios exactly, without division: at half size, 400 * 640
    // and 320 * 800 are both 256,000.
    EXPECT_EQ(decoded.width() * noise.height(), decoded.height() * noise.width()); // not stretched

    // A limit that quality alone cannot meet makes it smaller, in proportion.
    const std::optional<TImageUpload> smaller = ShrinkImageToLimit(png, 150'000);
    ASSERT_TRUE(smaller);
    EXPECT_LE(smaller->Bytes.size(), 150'000);
    const QImage scaled = QImage::fromData(smaller->Bytes, "JPEG");
    ASSERT_FALSE(scaled.isNull());
    EXPECT_LT(scaled.width(), noise.width());
    // Whole pixels cannot always keep the ratio of 1.25 exactly, hence a tolerance here.
    EXPECT_NEAR(double(scaled.width()) / scaled.height(), double(noise.width()) / noise.height(), 0.02);
}

TEST(ShrinkImage, WhatFitsGoesAsItIsAndWhatIsNoPictureNotAtAll)
{
    const QImage small = Noise(40, 30);
    struct
    {
        const char* Name;
        QByteArray Bytes;
        qint64 MaxBytes;
        std::optional<QString> Type; // nothing: no upload at all
        bool AsItIs;
    } const cases[] = {
        {"a small PNG", Encoded(small, "PNG"), Limit, QStringLiteral("image/png"), true},
        {"a small JPEG", Encoded(small, "JPEG"), Limit, QStringLiteral("image/jpeg"), true},
        {"a BMP, which not every network shows", Encoded(small, "BMP"), Limit, QStringLiteral("image/jpeg"), false},
        {"text", QByteArray("no picture at all"), Limit, std::nullopt, false},
        {"a limit no legible map fits", Encoded(Noise(800, 640), "PNG"), 2'000, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::optional<TImageUpload> upload = ShrinkImageToLimit(c.Bytes, c.MaxBytes);
        // This has to stop the test on a mismatch, because the lines below dereference both
        // optionals.
        ASSERT_EQ(upload.has_value(), c.Type.has_value()) << c.Name;
        if (!upload)
            continue;
        EXPECT_EQ(upload->ContentType, *c.Type) << c.Name;
        // For the BMP the bytes must differ from the input, which shows that it was encoded anew
        // although it was under the limit.
        EXPECT_EQ(upload->Bytes == c.Bytes, c.AsItIs) << c.Name;
        EXPECT_FALSE(QImage::fromData(upload->Bytes).isNull()) << c.Name;
    }
}

} // namespace
