// Decodes JPEG data with libjpeg into a QImage, so the splash picture needs no image plugin.
#pragma once

#include <QByteArray>
#include <QImage>

/// The decoded picture in RGB, or a null image when the data is not a JPEG that libjpeg can
/// read (not a JPEG, a damaged header, an unsupported colour space such as CMYK, or larger
/// than MaxJpegPixels). Data cut short decodes as libjpeg makes it: the missing rows grey.
QImage DecodeJpeg(const QByteArray& data);

/// Pictures above this many pixels are refused rather than allocated.
inline constexpr long long MaxJpegPixels = 64LL * 1024 * 1024;
