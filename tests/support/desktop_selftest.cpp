// The X11 desktop that the window-manager and clipboard tests stand on: it must really have a
// screen of the asked size, a window manager that frames windows, and a clipboard that serves.
#include "desktop.h"

#include <QTest>

class DesktopSelfTest : public QObject
{
    Q_OBJECT
private slots:
    void screenWindowManagerAndSelections()
    {
        if (const QString reason = Desktop::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));

        const QString root = desktop.run(QStringLiteral("xwininfo"), { QStringLiteral("-root") });
        QVERIFY2(root.contains(QStringLiteral("Width: 1280"))
                && root.contains(QStringLiteral("Height: 1024")),
            qPrintable(root));
        QVERIFY(desktop
                    .run(QStringLiteral("xprop"),
                        { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED") })
                    .contains(QStringLiteral("_NET_FRAME_EXTENTS")));

        for (const QString &selection :
            { QStringLiteral("clipboard"), QStringLiteral("primary") }) {
            const QByteArray text = "12 Main St\nApt 4 \xC3\xA9";
            desktop.setSelection(selection, text);
            QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
            QCOMPARE(desktop
                         .run(QStringLiteral("xclip"),
                             { QStringLiteral("-selection"), selection, QStringLiteral("-o") })
                         .toUtf8(),
                text);
        }
    }
};

QTEST_GUILESS_MAIN(DesktopSelfTest)
#include "desktop_selftest.moc"
