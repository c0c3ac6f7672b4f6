// The splash picture, a JPEG compiled into the program from resources/splash.jpg.
#pragma once

#include <QByteArray>

/// The JPEG bytes, without a copy.
QByteArray SplashJpeg();
