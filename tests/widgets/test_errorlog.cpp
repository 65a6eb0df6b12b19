// Where the error log goes: the working folder for a program started from a
// terminal in a writable folder, else the per-user state folder.
#include "errorlog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each case points HOME at a temporary folder, so the ~/.local/state fallback, the state folders
// and the working folders all land inside it and are removed between cases.
class TestErrorLog : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // The working folder before the case, restored afterwards so that no later case is left
    // standing in a folder the case deleted.
    QString startFolder;

private slots:
    void init();
    void cleanup();
    void choosesPlace_data();
    void choosesPlace();
    void linesGoToTheChosenFile();
};

void TestErrorLog::init() {
    QVERIFY(home.isValid());
    startFolder = QDir::currentPath();
    // QDir::homePath() on Unix reads HOME, which is how the fallback path ends up under the
    // temporary folder.
    qputenv("HOME", QFile::encodeName(home.path()));
    // Resets the default so a path set by an earlier case does not carry over.
    ErrorLog_SetPath(QStringLiteral("log.txt"));
}

void TestErrorLog::cleanup() {
    QDir::setCurrent(startFolder);
    ErrorLog_SetPath(QStringLiteral("log.txt"));
    // Each case makes its own state folder.
    for (const char *made : {"state", ".local"})
        QDir(home.filePath(QLatin1String(made))).removeRecursively();
}

void TestErrorLog::choosesPlace_data() {
    QTest::addColumn<bool>("terminal");
    // "work": a writable folder; "proc": /proc, where even root creates no file;
    // "logdir": a writable folder whose log.txt is a folder.
    QTest::addColumn<QString>("workingFolder");
    // "" unset; a name under the temporary home, or a relative path as given.
    QTest::addColumn<QString>("stateHome");
    QTest::addColumn<QString>("expected"); // relative to the temporary home

    const QString inState = QStringLiteral("state/zephra-hdd-manager/log.txt");
    // The expected path when XDG_STATE_HOME is unset or relative: ChoosePath then falls back on
    // HOME/.local/state.
    const QString inDefault = QStringLiteral(".local/state/zephra-hdd-manager/log.txt");
    QTest::newRow("terminal, writable folder") << true << "work"
                                               << "state"
                                               << "log.txt";
    // The probe file cannot be created in /proc, so even a terminal start falls through to the
    // state folder.
    QTest::newRow("terminal, unwritable folder") << true << "proc"
                                                 << "state" << inState;
    // An existing log.txt that is not a file fails isFile(), so the probe is never tried and the
    // state folder wins.
    QTest::newRow("terminal, log.txt is a folder") << true << "logdir"
                                                   << "state" << inState;
    QTest::newRow("menu, writable folder") << false << "work"
                                           << "state" << inState;
    QTest::newRow("menu, state folder unset") << false << "work"
                                              << "" << inDefault;
    // A relative XDG_STATE_HOME is ignored, just like an unset one.
    QTest::newRow("menu, state folder relative") << false << "work"
                                                 << "rel/state" << inDefault;
}

void TestErrorLog::choosesPlace() {
    QFETCH(bool, terminal);
    QFETCH(QString, workingFolder);
    QFETCH(QString, stateHome);
    QFETCH(QString, expected);

    // Every row except "proc" works in home/work; "logdir" also creates a folder named log.txt
    // there.
    QString folder = QStringLiteral("/proc");
    if (workingFolder != QLatin1String("proc")) {
        folder = home.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(folder));
        if (workingFolder == QLatin1String("logdir"))
            QVERIFY(QDir(folder).mkpath(QStringLiteral("log.txt")));
    }
    QVERIFY(QDir::setCurrent(folder));
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome.startsWith(QLatin1String("rel/"))
                                                        ? stateHome
                                                        : home.filePath(stateHome)));

    const QString chosen = ErrorLog_ChoosePath(terminal);
    // The terminal and writable case returns the bare relative name; every other case returns an
    // absolute path under the temporary home.
    if (expected == QLatin1String("log.txt")) {
        QCOMPARE(chosen, expected);
    } else {
        QCOMPARE(chosen, home.filePath(expected));
        // The folder is there for the first line.
        QVERIFY(QFileInfo(QFileInfo(chosen).path()).isDir());
    }
    qunsetenv("XDG_STATE_HOME");
    QVERIFY(QDir::setCurrent(startFolder));
    // /proc is neither listed nor removed.
    if (folder == QLatin1String("/proc"))
        return;
    // Deciding leaves nothing behind in the working folder.
    QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Only the log.txt folder made by "logdir" may remain; a leftover probe file would fail the
    // comparison.
    left.removeAll(QStringLiteral("log.txt"));
    QCOMPARE(left, QStringList());
    QVERIFY(QDir(folder).removeRecursively());
}

void TestErrorLog::linesGoToTheChosenFile() {
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    // Working in home lets the last check show that nothing was written to home/log.txt.
    QVERIFY(QDir::setCurrent(home.path()));
    ErrorLog_SetPath(ErrorLog_ChoosePath(false));
    QVERIFY(ErrorLog_Append(QStringLiteral("first")));
    QVERIFY(ErrorLog_Append(QStringLiteral("second")));
    QFile file(home.filePath(QStringLiteral("state/zephra-hdd-manager/log.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Two lines, each ending in a line feed, split into three pieces, the last one empty.
    QCOMPARE(lines.size(), 3);
    // endsWith is used because the timestamp prefix changes on every run.
    QVERIFY(lines[0].endsWith("=>first"));
    QVERIFY(lines[1].endsWith("=>second"));
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("log.txt"))));
    qunsetenv("XDG_STATE_HOME");
}

QTEST_GUILESS_MAIN(TestErrorLog)
#include "test_errorlog.moc"
