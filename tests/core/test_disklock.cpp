// The disk lock: the lock file and what it names, stale locks told from live
// ones, and real second processes (disklock_holder) holding, refusing,
// killed, and racing for one stale lock.
#include "disklock.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A lock file's text as a holder writes it.
QByteArray lockText(const QString &program, qint64 pid, const QString &host, qint64 startTime,
                    const QString &boot) {
    // Only program, pid, host, process-start and boot vary between callers; the since field is the
    // same fixed text in every lock built here, so no case depends on when a lock was written.
    return QStringLiteral("program=%1\npid=%2\nhost=%3\nsince=2026-01-02T03:04:05Z\n"
                          "process-start=%4\nboot=%5\n")
        .arg(program)
        .arg(pid)
        .arg(host)
        .arg(startTime)
        .arg(boot)
        .toUtf8();
}

// A disklock_holder process on a disk; first() is the first line it printed.
struct Holder {
    // Started by start(); its output carries the holder's verdict lines, and closing its write
    // channel is how end() lets it finish.
    QProcess process;
    // Caches the first line once read, so later first() calls and the race test's look at line see
    // the same text even after more output arrives.
    QString line;

    bool start(const QString &root) {
        process.start(QStringLiteral(DISKLOCK_HOLDER), {root});
        return process.waitForStarted(10000);
    }
    QString first() {
        // Waits in steps of up to ten seconds until a whole line is buffered; the loop also stops
        // when waitForReadyRead fails, for instance on timeout or when the process exits. The
        // empty body is intended.
        while (line.isEmpty() && !process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        // Reads only while nothing is cached; if the process printed no full line, readLine may
        // return partial or empty text, and an empty result leaves line empty so the next call
        // waits again.
        if (line.isEmpty())
            line = QString::fromUtf8(process.readLine()).trimmed();
        return line;
    }
    // Lets go as a program ending normally does.
    bool end() {
        process.closeWriteChannel();
        // Counts as a clean end only if the holder exits within ten seconds with code 0; the
        // refusal test then expects the lock file gone.
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }
};

} // namespace

// Each case runs in a fresh temporary root made by init and deleted by cleanup, so no lock or
// claim file carries over from one case to the next.
class TestDiskLock : public QObject {
    Q_OBJECT

    QTemporaryDir *dir = nullptr;
    QString root() const { return dir->path(); }
    // Depends on dir being set by init; the first case pins this path to the KARAOKE folder below
    // the root.
    QString lockFile() const { return DiskLock::lockPath(root()); }

private slots:
    void init();
    void cleanup();
    void lockFileNamesItsHolder();
    void staleOrLive_data();
    void staleOrLive();
    void releaseKeepsAnotherHoldersFile();
    void missingKaraokeFolderFails();
    void secondProcessIsRefusedUntilTheHolderEnds();
    void killedHolderIsTakenOver();
    void holderEndedButNotCollectedIsTakenOver();
    void oneOfSeveralTakersWinsAStaleLock();
};

void TestDiskLock::init() {
    dir = new QTemporaryDir;
    // acquire fails on a root without this folder (see missingKaraokeFolderFails), so every case
    // creates it first.
    QVERIFY(QDir(root()).mkdir(QStringLiteral("KARAOKE")));
}

void TestDiskLock::cleanup() {
    delete dir;
    dir = nullptr;
}

void TestDiskLock::lockFileNamesItsHolder() {
    DiskLock first;
    QCOMPARE(first.acquire(root(), QStringLiteral("test program")), DiskLock::Taken);
    QVERIFY(first.held());
    QCOMPARE(lockFile(), root() + QStringLiteral("/KARAOKE/ZephraDevice.lock"));
    DiskLockHolder written;
    QVERIFY(DiskLock::readHolder(lockFile(), &written));
    QVERIFY(written.readable);
    QCOMPARE(written.program, QStringLiteral("test program"));
    QCOMPARE(written.pid, QCoreApplication::applicationPid());
    QCOMPARE(written.host, QSysInfo::machineHostName());
    // qAbs lets the written time sit up to a minute on either side of now.
    QVERIFY(qAbs(written.since.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QVERIFY(written.startTime > 0);
    // Taking the disk it holds again changes nothing.
    const QByteArray text = readFile(lockFile());
    // A repeat acquire by the same object of the root it already holds still answers Taken and
    // leaves the file's bytes untouched.
    QCOMPARE(first.acquire(root(), QStringLiteral("test program")), DiskLock::Taken);
    QCOMPARE(readFile(lockFile()), text);

    // A second holder, even in the same program, is refused with the holder named.
    DiskLock second;
    // The lock belongs to the DiskLock object, not the process: a second object in this same
    // process is refused and told the first holder's pid.
    QCOMPARE(second.acquire(root(), QStringLiteral("other")), DiskLock::Held);
    QVERIFY(!second.held());
    QCOMPARE(second.holder().pid, QCoreApplication::applicationPid());
    const QString message = second.message();
    QVERIFY2(message.contains(QStringLiteral("test program")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())),
             qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(lockFile())), qPrintable(message));
    QCOMPARE(readFile(lockFile()), text);

    // Taking another disk lets go of the first.
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkdir(QStringLiteral("KARAOKE")));
    // Moving first to another root removes its old lock file, so the old root becomes free for
    // second.
    QCOMPARE(first.acquire(other.path(), QStringLiteral("test program")), DiskLock::Taken);
    QVERIFY(!QFile::exists(lockFile()));
    QVERIFY(QFile::exists(DiskLock::lockPath(other.path())));
    QCOMPARE(second.acquire(root(), QStringLiteral("other")), DiskLock::Taken);
    first.release();
    QVERIFY(!QFile::exists(DiskLock::lockPath(other.path())));
}

void TestDiskLock::staleOrLive_data() {
    // A holder record describing this process; the rows below copy it and change one field at a
    // time.
    const DiskLockHolder me = DiskLock::self(QStringLiteral("me"));
    const QString host = me.host;
    // A process that has ended: its id names no process now.
    QProcess ended;
    // Runs a program that exits at once; after waitForFinished the child is collected, so its id
    // names no live process of this test.
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());

    QTest::addColumn<QByteArray>("text");
    // The lock file is backdated by this many seconds; 0 leaves it new, and 600 makes it look
    // abandoned to an age check.
    QTest::addColumn<int>("ageSeconds"); // the lock file's age
    QTest::addColumn<bool>("takenOver");
    // The claim its creator wrote beside the lock before creating it (none:
    // a program that writes no claim).
    QTest::addColumn<QByteArray>("claim");
    QTest::newRow("holder ended") << lockText("gone", endedPid, host, 12345, me.bootId) << 0 << true
                                  << QByteArray();
    // Same pid as this process but a start time one later: the id was reused, so the recorded
    // holder is gone.
    QTest::newRow("pid reused by a later process")
        << lockText("gone", me.pid, host, me.startTime + 1, me.bootId) << 0 << true << QByteArray();
    // A boot id different from this one marks a lock from before the last boot, stale even though
    // its pid and start time match.
    QTest::newRow("written before the last boot")
        << lockText("gone", me.pid, host, me.startTime, "0badb007-0000-4000-8000-000000000000") << 0
        << true << QByteArray();
    // Ten minutes old but naming this very process: age alone does not make a readable, live lock
    // stale.
    QTest::newRow("live holder") << lockText("alive", me.pid, host, me.startTime, me.bootId) << 600
                                 << false << QByteArray();
    // The pid has ended here, yet a holder on another host cannot be checked, so the lock is
    // obeyed.
    QTest::newRow("another host") << lockText("remote", endedPid, "elsewhere.example", 1, "x")
                                  << 600 << false << QByteArray();
    // Half-written text with no claim and a fresh time is treated as a holder still writing.
    QTest::newRow("being written")
        << QByteArray("program=half\npid=") << 0 << false << QByteArray();
    // An empty file ten minutes old counts as abandoned and is taken.
    QTest::newRow("empty, long ago") << QByteArray() << 600 << true << QByteArray();
    // Created, not yet written: its creator's claim tells at once.
    QTest::newRow("empty, its creator killed")
        << QByteArray() << 0 << true << lockText("gone", endedPid, host, 12345, me.bootId);
    // A claim naming an ended creator makes even a fresh, half-written lock stale at once, without
    // waiting for age.
    QTest::newRow("half written, its creator killed")
        << QByteArray("program=half\npid=") << 0 << true
        << lockText("gone", endedPid, host, 12345, me.bootId);
    // A claim naming this live process keeps an old empty lock held, so a live claim outweighs
    // age.
    QTest::newRow("empty, its creator writing")
        << QByteArray() << 600 << false << lockText("alive", me.pid, host, me.startTime, me.bootId);
}

// A stale lock is taken over; a live one, one of another host, or one still
// being written is obeyed and left as it is.
void TestDiskLock::staleOrLive() {
    QFETCH(QByteArray, text);
    QFETCH(int, ageSeconds);
    QFETCH(bool, takenOver);
    QFETCH(QByteArray, claim);
    QVERIFY(writeFile(lockFile(), text));
    // The claim is written beside the lock under this fixed name; the final folder listing expects
    // it gone when the lock is taken over and kept otherwise.
    const QString claimFile = lockFile() + QStringLiteral(".4242-0.claim");
    if (!claim.isEmpty())
        QVERIFY(writeFile(claimFile, claim));
    if (ageSeconds > 0) {
        QFile file(lockFile());
        // Opened read-write because setFileTime works on an open file; only the modification time
        // is moved back.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
    }
    DiskLock lock;
    const DiskLock::Status status = lock.acquire(root(), QStringLiteral("taker"));
    QCOMPARE(status, takenOver ? DiskLock::Taken : DiskLock::Held);
    DiskLockHolder now;
    // readHolder must succeed even for the empty and half-written rows that stay Held, so its
    // result alone does not mean the text parsed; readable says that.
    QVERIFY(DiskLock::readHolder(lockFile(), &now));
    if (takenOver) {
        QCOMPARE(now.program, QStringLiteral("taker"));
    } else {
        // A refused acquire must not rewrite the other holder's file.
        QCOMPARE(readFile(lockFile()), text);
        QVERIFY(!lock.message().isEmpty());
        if (lock.holder().readable)
            QVERIFY2(lock.message().contains(lock.holder().host), qPrintable(lock.message()));
    }
    // Nothing is left aside: the taker's own claim is gone, a claim of a
    // holder that is gone too; a live program's claim stays its own.
    QStringList left{QStringLiteral("ZephraDevice.lock")};
    // A claim survives only when it named a live creator and the lock stayed Held; in the
    // taken-over rows the claim's creator had ended.
    if (!claim.isEmpty() && !takenOver)
        left << QFileInfo(claimFile).fileName();
    // entryList sorts by name, which puts the lock file before its claim as listed here.
    QCOMPARE(QDir(root() + QStringLiteral("/KARAOKE")).entryList(QDir::Files), left);
}

void TestDiskLock::releaseKeepsAnotherHoldersFile() {
    DiskLock lock;
    QCOMPARE(lock.acquire(root(), QStringLiteral("first")), DiskLock::Taken);
    const QByteArray other = lockText("second", 1, "elsewhere.example", 1, "x");
    // Replaces this lock's text with another holder's, as if the file had been taken over behind
    // its back.
    QVERIFY(writeFile(lockFile(), other));
    lock.release();
    // release leaves the file in place once its text names someone else.
    QCOMPARE(readFile(lockFile()), other);
}

void TestDiskLock::missingKaraokeFolderFails() {
    QTemporaryDir bare;
    DiskLock lock;
    // bare has no KARAOKE folder: acquire fails, the message names the lock path, and the folder
    // is not created.
    QCOMPARE(lock.acquire(bare.path(), QStringLiteral("taker")), DiskLock::Failed);
    QVERIFY(!lock.held());
    QVERIFY2(lock.message().contains(QDir::toNativeSeparators(DiskLock::lockPath(bare.path()))),
             qPrintable(lock.message()));
    QVERIFY(!QFileInfo::exists(bare.path() + QStringLiteral("/KARAOKE")));
}

void TestDiskLock::secondProcessIsRefusedUntilTheHolderEnds() {
    Holder holder;
    QVERIFY(holder.start(root()));
    // The holder prints taken once it holds the lock; waiting for that line orders the rest of the
    // case after its lock is on disk.
    QCOMPARE(holder.first(), QStringLiteral("taken"));

    DiskLock lock;
    // Refused here with the child's pid named, and the message giving its program name and pid.
    QCOMPARE(lock.acquire(root(), QStringLiteral("test")), DiskLock::Held);
    QCOMPARE(lock.holder().pid, holder.process.processId());
    QVERIFY2(lock.message().contains(
                 QStringLiteral("disklock-holder (process %1 on ").arg(holder.process.processId())),
             qPrintable(lock.message()));
    Holder third;
    QVERIFY(third.start(root()));
    // A further holder process prints a line starting with held and exits with code 1.
    QVERIFY2(third.first().startsWith(QStringLiteral("held ")), qPrintable(third.first()));
    QVERIFY(third.process.waitForFinished(10000));
    QCOMPARE(third.process.exitCode(), 1);

    // Ending the holder normally removes its lock file, after which this process can take the
    // disk.
    QVERIFY(holder.end());
    QVERIFY(!QFile::exists(lockFile()));
    QCOMPARE(lock.acquire(root(), QStringLiteral("test")), DiskLock::Taken);
}

void TestDiskLock::killedHolderIsTakenOver() {
    Holder holder;
    QVERIFY(holder.start(root()));
    QCOMPARE(holder.first(), QStringLiteral("taken"));
    const qint64 pid = holder.process.processId();
    // kill sends SIGKILL, so the holder cannot remove its lock; the file still names its pid
    // afterwards.
    holder.process.kill();
    QVERIFY(holder.process.waitForFinished(10000));
    DiskLockHolder left;
    QVERIFY(DiskLock::readHolder(lockFile(), &left));
    QCOMPARE(left.pid, pid);

    DiskLock lock;
    // The dead pid makes the lock stale, and this process takes it over and writes its own pid.
    QCOMPARE(lock.acquire(root(), QStringLiteral("next")), DiskLock::Taken);
    DiskLockHolder now;
    QVERIFY(DiskLock::readHolder(lockFile(), &now));
    QCOMPARE(now.pid, QCoreApplication::applicationPid());
}

// A holder killed while its parent does not collect it stays in the process
// table (state Z) for a while; it holds nothing, so its lock is stale.
void TestDiskLock::holderEndedButNotCollectedIsTakenOver() {
    // The child exits at once and the parent does not wait for it yet, so the child stays as a
    // zombie.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(0);
    const QString stat = QStringLiteral("/proc/%1/stat").arg(child);
    QByteArray text;
    // Polls /proc up to 500 times at 10 ms; matching after the closing parenthesis skips the
    // command name, which may itself contain spaces.
    for (int i = 0; i < 500 && !text.contains(") Z "); ++i) {
        QThread::msleep(10);
        text = readFile(stat);
    }
    QVERIFY2(text.contains(") Z "), text.constData());
    // kill with signal 0 still succeeds for a zombie, so a check for the id's existence alone
    // would call this holder alive.
    QVERIFY(::kill(child, 0) == 0); // the kernel still knows the id
    const DiskLockHolder me = DiskLock::self(QStringLiteral("me"));
    // After the last ')' the first field is the state (field 3 of stat), so index 19 is field 22,
    // the process start time in clock ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
    // The lock carries the zombie's true pid, host, start time and boot id, so only its zombie
    // state can make it stale.
    QVERIFY(writeFile(lockFile(),
                      lockText("ended", child, me.host, fields.value(19).toLongLong(), me.bootId)));
    DiskLock lock;
    // acquire runs before the child is reaped so that the zombie is what it sees; waitpid then
    // collects the child even if the comparison after it fails.
    const DiskLock::Status status = lock.acquire(root(), QStringLiteral("next"));
    int exitStatus = 0;
    ::waitpid(child, &exitStatus, 0);
    QCOMPARE(status, DiskLock::Taken);
}

void TestDiskLock::oneOfSeveralTakersWinsAStaleLock() {
    const DiskLockHolder me = DiskLock::self(QStringLiteral("me"));
    // Stale by pid reuse: this process's pid with a start time one later.
    QVERIFY(writeFile(lockFile(), lockText("gone", me.pid, me.host, me.startTime + 1, me.bootId)));
    std::vector<std::unique_ptr<Holder>> takers;
    // Four holders race for the same stale lock at about the same time.
    for (int i = 0; i < 4; ++i) {
        takers.emplace_back(new Holder);
        QVERIFY(takers.back()->start(root()));
    }
    Holder *winner = nullptr;
    // Each taker's first line is either taken or a held refusal, and at most one may say taken.
    for (auto &taker : takers) {
        const QString line = taker->first();
        if (line == QLatin1String("taken")) {
            QVERIFY2(!winner, "two takers hold the disk");
            winner = taker.get();
        } else {
            QVERIFY2(line.startsWith(QStringLiteral("held ")), qPrintable(line));
        }
    }
    QVERIFY(winner);
    // The others name the winner (or saw its lock while it was being written).
    for (auto &taker : takers)
        if (taker.get() != winner)
            QVERIFY2(taker->line.contains(
                         QStringLiteral("process %1 ").arg(winner->process.processId())) ||
                         taker->line.contains(QStringLiteral("taking this disk right now")),
                     qPrintable(taker->line));
    // After the winner ends, the folder has no lock file and no claim left by any loser.
    QVERIFY(winner->end());
    QVERIFY(QDir(root() + QStringLiteral("/KARAOKE")).entryList(QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(TestDiskLock)
#include "test_disklock.moc"
