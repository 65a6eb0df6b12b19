// The built zephra-hdd-cli on temporary disks: exit statuses, the one-line
// messages, help, and the check's output.
#include "clidisk.h"
#include "clirun.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The number of lines of a text (a last line without line end counts too).
int lineCount(const QByteArray &text) {
    return text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void helpOnEveryCommand_data();
    void helpOnEveryCommand();
    void wrongDatabase();
    void checkOfHealthyDisk();
    void checkReportsProblems();

private:
    QTemporaryDir work_;
};

void TestCli::initTestCase() {
    // The tool writes its error log into the working directory.
    QVERIFY(QDir::setCurrent(work_.path()));
}

void TestCli::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString bare = work_.path() + QStringLiteral("/bare");
    QDir().mkpath(bare);
    QTest::newRow("no command") << QStringList{} << "no command given; run 'zephra-hdd-cli --help'";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "unknown command 'frobnicate'";
    QTest::newRow("missing disk argument") << QStringList{"check"} << "check: missing arguments";
    QTest::newRow("too many arguments")
        << QStringList{"check", bare, bare} << "check: too many arguments";
    QTest::newRow("unknown option")
        << QStringList{"check", "--bogus", bare} << "Unknown option 'bogus'";
    QTest::newRow("missing disk") << QStringList{"check", work_.path() + "/nowhere"}
                                  << "no disk folder '" + work_.path() + "/nowhere'";
    QTest::newRow("no KARAOKE folder")
        << QStringList{"check", bare} << "holds no KARAOKE folder: prepare the disk first";
}

void TestCli::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QVERIFY2(run.err.startsWith("zephra-hdd-cli"), run.err.constData());
    QCOMPARE(lineCount(run.err), 1);
    QVERIFY(run.out.isEmpty());
}

void TestCli::helpOnEveryCommand_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");
    QTest::newRow("program") << QStringList{"--help"} << "check DISK [--json] [--fix]";
    QTest::newRow("check") << QStringList{"check", "--help"}
                           << "Usage: zephra-hdd-cli check [options] DISK";
}

void TestCli::helpOnEveryCommand() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, 0);
    QVERIFY2(QString::fromUtf8(run.out).contains(text), run.out.constData());
    QVERIFY(run.err.isEmpty());
}

void TestCli::wrongDatabase() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/KARAOKE/ZephraDevice.db", patternBytes(4096, 9)));
    const QByteArray before = readFile(dir.path() + "/KARAOKE/ZephraDevice.db");
    const CliRun run = runCli({"check", dir.path()});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("ZephraDevice.db cannot be read"), run.err.constData());
    QCOMPARE(lineCount(run.err), 1);
    QCOMPARE(readFile(dir.path() + "/KARAOKE/ZephraDevice.db"), before);
}

void TestCli::checkOfHealthyDisk() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const CliRun run = runCli({"check", disk.root()});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith("2 songs, 1 data files, 2 rows: no problems, "),
             run.out.constData());
    QCOMPARE(lineCount(run.out), 1);
    // Not a terminal: no progress bar.
    QVERIFY2(run.err.isEmpty(), run.err.constData());
}

void TestCli::checkReportsProblems() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    QVERIFY(disk.exec("DELETE FROM ORV_SongData WHERE songNo = 5"));
    const QString leftover = CliDisk::songFile(8) + ".tmp";
    QVERIFY(writeFile(disk.path(leftover), "partial"));
    disk.close();

    const CliRun text = runCli({"check", disk.root()});
    QCOMPARE(text.status, 1);
    QVERIFY2(text.out.contains("missing-row 000005 " + CliDisk::songFile(5).toUtf8() +
                               ": song files without a row in the book\n"),
             text.out.constData());
    QVERIFY(text.out.contains("leftover-temp 000008 " + leftover.toUtf8()));
    QVERIFY(text.out.contains("2 problems (leftover-temp 1, missing-row 1)"));

    const CliRun json = runCli({"check", "--json", disk.root()});
    QCOMPARE(json.status, 1);
    const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(doc.value("problems").toArray().size(), 2);

    // --fix removes the leftover; the missing row stays until it can be entered.
    const CliRun fix = runCli({"check", "--fix", disk.root()});
    QVERIFY(!QFile::exists(disk.path(leftover)));
    QVERIFY2(
        fix.out.contains(leftover.toUtf8() + ": temporary file of an interrupted copy [fixed]"),
        fix.out.constData());
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
