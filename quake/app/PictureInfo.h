#pragma once

// What the test-post page shows about a chosen picture.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tremlark::app {

// The picture dialog's filter as pairs of description and patterns.
inline const QString PictureFilter =
    QStringLiteral("すべて (*.gif;*.jpg;*.jpeg;*.png)|*.gif;*.jpg;*.jpeg;*.png|GIF 画像 (*.gif)|*.gif|"
                   "JPEG イメージファイル (*.jpg)|*.jpg|JPEG イメージファイル (*.jpeg)|*.jpeg|"
                   "Portable Network Graphics (*.png)|*.png");

// The pairs in the form Qt's file dialog takes: "description (patterns)" joined by ";;".
QString QtFileDialogFilter(const QString& pairs);

// The name shown for a decoded format ("png" -> "Png"; unknown -> "その他").
QString PictureFormatName(const QByteArray& format);

struct TPictureInfo
{
    QString ImageSizeLabel; // "ImageSize=" + w + "x" + h, or "ImageSize="
    QString ImageTypeLabel; // "ImageType=AnimatedGif" for any GIF
    QImage Image;
};

// Decodes the file; throws std::runtime_error when it is not a picture.
TPictureInfo ReadPictureInfo(const QString& path);

} // namespace tremlark::app
