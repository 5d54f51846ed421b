#include "file_system.h"
#include "password_source.h"

#include <QtTest>

// The password commands people use, played by a script in their place: `secret-tool lookup`
// prints the password without a line break when its output is not a terminal, `pass show` prints
// it as the first of several lines.
class PasswordSourceTest : public QObject
{
    Q_OBJECT
private slots:
    void takesThePasswordFromWhatTheCommandPrints_data();
    void takesThePasswordFromWhatTheCommandPrints();
    void runsTheCommandWithoutAShell();
};

void PasswordSourceTest::takesThePasswordFromWhatTheCommandPrints_data()
{
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<QString>("password");

    QTest::newRow("no line break") << QByteArray("s3cret wörd") << QStringLiteral("s3cret wörd");
    QTest::newRow("LF") << QByteArray("s3cret\n") << QStringLiteral("s3cret");
    QTest::newRow("CR LF") << QByteArray("s3cret\r\n") << QStringLiteral("s3cret");
    QTest::newRow("two lines") << QByteArray("s3cret\nurl: dav.example.org\n")
                               << QStringLiteral("s3cret");
    QTest::newRow("a CR inside is the password's")
        << QByteArray("s3\rcret") << QStringLiteral("s3\rcret");
    QTest::newRow("nothing") << QByteArray() << QString();
    QTest::newRow("an empty line") << QByteArray("\n") << QString();
    QTest::newRow("an empty first line") << QByteArray("\r\ns3cret\n") << QString();
}

void PasswordSourceTest::takesThePasswordFromWhatTheCommandPrints()
{
    QFETCH(QByteArray, printed);
    QFETCH(QString, password);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile output(folder.filePath(QStringLiteral("output")));
    QVERIFY(output.open(QIODevice::WriteOnly));
    output.write(printed);
    output.close();
    // As secret-tool does, it prints nothing and fails unless asked for the attributes stored.
    QFile script(folder.filePath(QStringLiteral("secret-tool")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "[ \"$*\" = 'lookup service tovrin-carddav user alice smith' ] || exit 1\n"
                 "exec cat \"$(dirname \"$0\")/output\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));

    FileSystem files;
    const PasswordSource source
        = findPassword(files, QStringLiteral("dav.example.org"), QStringLiteral("alice"),
            QStringLiteral("'%1' lookup service tovrin-carddav user \"alice smith\"")
                .arg(script.fileName()));
    QCOMPARE(source.password, password);
    QCOMPARE(source.user, QStringLiteral("alice"));
    QCOMPARE(source.failure,
        password.isEmpty() ? QStringLiteral("the password command printed no password")
                           : QString());
}

// What a shell would expand reaches the command as written.
void PasswordSourceTest::runsTheCommandWithoutAShell()
{
    FileSystem files;
    const PasswordSource source = findPassword(files, QStringLiteral("dav.example.org"),
        QStringLiteral("alice"), QStringLiteral("printf %s '$(id);$HOME' \\|x"));
    QCOMPARE(source.password, QStringLiteral("$(id);$HOME|x"));
    QVERIFY(source.failure.isEmpty());
}

QTEST_GUILESS_MAIN(PasswordSourceTest)
#include "password_source_test.moc"
