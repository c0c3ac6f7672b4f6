// DecodeJpeg: the splash picture and damaged or foreign data.
#include <QBuffer>
#include <QImage>
#include <QtTest>

#include "JpegImage.h"
#include "SplashPicture.h"

class TestJpegImage : public QObject {
    Q_OBJECT
  private slots:
    void splashPicture() {
        const QImage image = DecodeJpeg(SplashJpeg());
        QCOMPARE(image.size(), QSize(90, 120));
        // Navy ground in the corner, allowing for JPEG's loss.
        const QColor corner = image.pixelColor(1, 1);
        QVERIFY2(corner.red() < 40 && corner.green() < 40 && corner.blue() > 100,
                 qPrintable(corner.name()));
    }

    // Rows built from the splash bytes change one thing each, so only that fault can be the cause
    // of a refusal.
    void refused_data() {
        QTest::addColumn<QByteArray>("data");
        const QByteArray splash = SplashJpeg();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a jpeg") << QByteArray("GIF89a not a picture at all");
        // The explicit length keeps the array at exactly these two marker bytes, with nothing
        // after them.
        QTest::newRow("start marker only") << QByteArray("\xFF\xD8", 2);
        QTest::newRow("header cut short") << splash.left(40);
        QByteArray noStart = splash;
        // Spoiling the second byte of the leading marker leaves everything after it intact, so
        // only the start check can refuse it.
        noStart[1] = '\x00';
        QTest::newRow("start marker destroyed") << noStart;
        QByteArray badFrame = splash;
        const qsizetype frame = splash.indexOf("\xFF\xC0"); // baseline frame header
        // The marker must be found, and past offset 0, before its bytes are overwritten.
        QVERIFY(frame > 0);
        // In the baseline frame header the marker is followed by a two-byte length and a one-byte
        // precision, so offsets 5 and 6 hold the big-endian height.
        badFrame[frame + 5] = badFrame[frame + 6] = '\x00'; // zero height
        QTest::newRow("zero height") << badFrame;
    }
    void refused() {
        QFETCH(QByteArray, data);
        // A refusal shows only as a null image.
        QVERIFY(DecodeJpeg(data).isNull());
    }

    // libjpeg fills what is missing after a cut inside the picture data; the size stands.
    void cutInsidePictureData() {
        const QByteArray splash = SplashJpeg();
        // Three quarters of the file keeps every header and cuts inside the scan data.
        QCOMPARE(DecodeJpeg(splash.left(splash.size() * 3 / 4)).size(), QSize(90, 120));
    }

    void otherJpegs_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        // 37 by 5 is not a whole number of blocks, so the right and bottom blocks are partial.
        QTest::newRow("colour, odd size") << int(QImage::Format_RGB32) << QSize(37, 5);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8) << QSize(16, 9);
    }
    void otherJpegs() {
        QFETCH(int, format);
        QFETCH(QSize, size);
        // The format travels through the data table as an int and is cast back here.
        QImage source(size, QImage::Format(format));
        source.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!source.save(&buffer, "JPEG")) QSKIP("Qt's JPEG writer is not available");
        const QImage decoded = DecodeJpeg(bytes);
        QCOMPARE(decoded.size(), size);
        // The white fill only survives compression approximately, hence lightness above 240.
        QVERIFY(decoded.pixelColor(size.width() / 2, size.height() / 2).lightness() > 240);
    }
};

// The tests here create no widgets, so the guiless main suffices.
QTEST_GUILESS_MAIN(TestJpegImage)
#include "tst_jpegimage.moc"
