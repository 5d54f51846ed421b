// "The same contact" through the real main window: two names are one contact exactly when they
// name one file, so the name list, the master list file and the entry files always agree, under
// whatever collation the user's LC_COLLATE names. A case that needs another collation than this
// process has runs again in a child process with that locale in its environment.

#include "byte_text.h"
#include "entry_file.h"
#include "file_system.h"
#include "native_files.h"
#include "running_window.h"
#include "text_lines.h"
#include "window_font.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QtTest>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

using Window = RunningWindow;

QString phoneShown(const Window &window)
{
    return child<QLineEdit>(window.form, "EditPhone")->text();
}

void saveThroughTheWindow(
    const Window &window, const QString &first, const QString &last, const QString &phone)
{
    window.click("ButtonNew");
    child<QLineEdit>(window.form, "EditFirstName")->setText(first);
    child<QLineEdit>(window.form, "EditLastName")->setText(last);
    child<QLineEdit>(window.form, "EditPhone")->setText(phone);
    window.click("ButtonSave");
}

// Runs the current test row again in a child process whose LC_COLLATE (and LANG) name `locale`,
// unless this process has that collation already; true when the child ran it and passed.
bool ranInLocale(const QString &locale, const QString &lang = QString())
{
    if (QLocale::system().collation().name() == QLocale(locale).name())
        return false;
    if (qEnvironmentVariableIsSet("TOVRIN_TEST_CHILD"))
        qFatal("the child process does not have the collation %s", qPrintable(locale));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LC_ALL"));
    environment.insert(QStringLiteral("LANG"), lang.isEmpty() ? locale : lang);
    environment.insert(QStringLiteral("LC_COLLATE"), locale);
    environment.insert(QStringLiteral("TOVRIN_TEST_CHILD"), QStringLiteral("1"));
    QString test = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        test += u':' + QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), { test });
    if (!child.waitForFinished(120000))
        qFatal("the child process for %s did not finish", qPrintable(test));
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qFatal("the child process for %s failed", qPrintable(test));
    return true;
}

// The entry file's phone line, read as bytes at the file's native path.
QString phoneInFile(const QByteArray &native)
{
    return textLines(WorkingFolder::read(native)).value(int(EntryField::Phone));
}

} // namespace

class SameContactTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listMasterListAndFilesAgree_data();
    void listMasterListAndFilesAgree();
    void collationFollowsLcCollate();
    void clickOnTheShownNameReadsItsFileAgain();
};

void SameContactTest::initTestCase()
{
    loadWindowResources();
    substituteFontFaces();
}

void SameContactTest::listMasterListAndFilesAgree_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("contacts");
    const QString en = QStringLiteral("en_US.UTF-8");
    QTest::newRow("letter case") << en << "Smith"
                                 << "smith" << 1;
    QTest::newRow("NFC and NFD") << en << QString::fromUtf8("Jos\xC3\xA9")
                                 << QString::fromUtf8("Jose\xCC\x81") << 2;
    QTest::newRow("no-break space")
        << en << "Ana Maria" << QString::fromUtf8("Ana\xC2\xA0Maria") << 2;
    QTest::newRow("zero-width space") << en << "Ana"
                                      << QString::fromUtf8("An\xE2\x80\x8B"
                                                           "a")
                                      << 2;
    QTest::newRow("full-width") << en << "Ana"
                                << QString::fromUtf8("\xEF\xBC\xA1\xEF\xBD\x8E\xEF\xBD\x81") << 2;
    QTest::newRow("Turkish ISIK and isik") << "tr_TR.UTF-8"
                                           << "ISIK"
                                           << "isik" << 1;
    QTest::newRow("Turkish dotted I")
        << "tr_TR.UTF-8" << QString::fromUtf8("\xC4\xB0sik") << "isik" << 2;
    QTest::newRow("Strasse") << "de_DE.UTF-8"
                             << QString::fromUtf8("Stra\xC3\x9F"
                                                  "e")
                             << "STRASSE" << 2;
    QTest::newRow("capital and small sigma")
        << "el_GR.UTF-8" << QString::fromUtf8("\xCE\xA3") << QString::fromUtf8("\xCF\x83") << 1;
    QTest::newRow("small and final sigma")
        << "el_GR.UTF-8" << QString::fromUtf8("\xCF\x83") << QString::fromUtf8("\xCF\x82") << 1;
}

void SameContactTest::listMasterListAndFilesAgree()
{
    QFETCH(QString, locale);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, contacts);
    if (ranInLocale(locale))
        return;
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    {
        Window window;
        saveThroughTheWindow(window, QStringLiteral("Can"), first, QStringLiteral("1"));
        saveThroughTheWindow(window, QStringLiteral("Can"), second, QStringLiteral("2"));
        QCOMPARE(window.messages.errors, QStringList());
    }
    // Started again, as a user would next time.
    Window window;
    QCOMPARE(window.rows(), contacts);
    QCOMPARE(textLines(WorkingFolder::read("Data/masterlist.tvx")).size(), contacts);
    QList<QByteArray> files = folder.listing();
    files.removeAll("Data");
    files.removeAll("Data/masterlist.tvx");
    QCOMPARE(files.size(), contacts);
    // Each item shows the data of a file of its own; a second spelling of one file took its place.
    QSet<QByteArray> shown;
    QStringList phones;
    for (int row = 0; row < window.rows(); ++row) {
        window.clickName(row);
        QCOMPARE(window.messages.errors, QStringList());
        const auto native = window.fileSystem.native().nativePath(entryPath(window.itemText(row)));
        QVERIFY(native);
        QVERIFY(files.contains(*native));
        shown.insert(*native);
        QCOMPARE(phoneShown(window), phoneInFile(*native));
        phones.append(phoneShown(window));
    }
    QCOMPARE(shown.size(), contacts);
    phones.sort();
    if (contacts == 2) {
        QCOMPARE(phones, (QStringList { "1", "2" }));
    } else {
        // One contact: the first spelling stays, the second Save wrote its file.
        QCOMPARE(window.itemText(0), first + QStringLiteral("-Can"));
        QCOMPARE(phones, QStringList { "2" });
    }
}

void SameContactTest::collationFollowsLcCollate()
{
    // English words, Swedish order: Ö comes after Z.
    if (ranInLocale(QStringLiteral("sv_SE.UTF-8"), QStringLiteral("en_US.UTF-8")))
        return;
    QCOMPARE(QLocale::system().name(), QString("en_US"));
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx",
        "\xC3\x96"
        "berg-B\r\nZeta-A\r\nOlsen-C\r\n");
    Window window;
    QCOMPARE(window.rows(), 3);
    QCOMPARE(window.itemText(0), QString("Olsen-C"));
    QCOMPARE(window.itemText(1), QString("Zeta-A"));
    QCOMPARE(window.itemText(2),
        QString::fromUtf8("\xC3\x96"
                          "berg-B"));
}

void SameContactTest::clickOnTheShownNameReadsItsFileAgain()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\n");
    const auto entryWithPhone = [](const QByteArray &phone) {
        return entryBytes({ "John", "Smith", "", "", "", "", "", phone, "", "", "" });
    };
    WorkingFolder::write("Data/Smith-John.dat", entryWithPhone("555 0100"));
    Window window;
    window.clickName(0);
    QCOMPARE(phoneShown(window), QString("555 0100"));
    // Edited by hand while shown; a click on the name shows the file as it is now.
    WorkingFolder::write("Data/Smith-John.dat", entryWithPhone("555 0199"));
    window.clickName(0);
    QCOMPARE(phoneShown(window), QString("555 0199"));
    window.click("ButtonEdit");
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"), entryWithPhone("555 0199"));
}

QTEST_MAIN(SameContactTest)
#include "same_contact_test.moc"
