// What part of an X11 window shows, for the desktop tests to compare: a digest of its pixels.
//
//   tovrin_window_grab WINDOW X Y WIDTH HEIGHT
//
// prints "<width>x<height> <SHA-256 of the pixels as 32-bit RGB>". Two grabs print the same line
// exactly when the window showed the same pixels there.

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: tovrin_window_grab WINDOW X Y WIDTH HEIGHT\n");
        return 2;
    }
    const QImage image = app.primaryScreen()
                             ->grabWindow(WId(args[1].toULongLong()), args[2].toInt(),
                                 args[3].toInt(), args[4].toInt(), args[5].toInt())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return 1;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(image.constScanLine(y), image.width() * 4));
    std::printf("%dx%d %s\n", image.width(), image.height(), hash.result().toHex().constData());
    return 0;
}
