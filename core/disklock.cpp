#include "disklock.h"

#include "pf_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace {

// A lock file without a complete text is a holder still writing it for this
// long after its last change; after that, a holder killed before it wrote.
constexpr qint64 kUnreadableGraceMs = 10000;
// Rounds of creation and takeover before a contended disk counts as held;
// waits of 20 ms between them while another program takes a stale lock over.
constexpr int kTakeoverRounds = 100;

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

// The whole of a small file, read to its end (the files below /proc report
// no size); empty when it cannot be opened.
QByteArray readSmallFile(const QString &path) {
    QByteArray out;
    std::FILE *f = pf_fopen(wide(path), "rb");
    if (!f)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = pf_fread(buffer, 1, sizeof buffer, f)) > 0 && out.size() < (1 << 16))
        out.append(buffer, int(n));
    pf_fclose(f);
    return out;
}

QString bootId() {
    return QString::fromLatin1(readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")))
        .trimmed();
}

// The start time of process pid in clock ticks after boot (field 22 of
// /proc/PID/stat); 0 when there is no such process or no /proc; -1 when
// the file exists but cannot be read as expected.
qint64 processStartTime(qint64 pid) {
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return 0;
    // The command name (field 2) may hold spaces and ")": the fields after
    // it begin after the last ")".
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (the state), so field 22 is fields[19].
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    return ok ? ticks : -1;
}

// True when process pid has ended but its parent has not collected it yet
// (state Z or X in /proc/PID/stat): it holds no files and writes nothing, so
// its lock is as stale as that of a process that is gone.
bool processEnded(qint64 pid) {
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QByteArray state = stat.mid(close + 1).simplified().left(1);
    return state == "Z" || state == "X";
}

bool processExists(qint64 pid) {
#ifdef _WIN32
    Q_UNUSED(pid);
    return true; // cannot be told here: the holder counts as alive
#else
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    if (processEnded(pid))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

QByteArray lockText(const DiskLockHolder &h) {
    QByteArray out;
    out += "program=" + h.program.toUtf8() + '\n';
    out += "pid=" + QByteArray::number(h.pid) + '\n';
    out += "host=" + h.host.toUtf8() + '\n';
    out += "since=" + h.since.toString(Qt::ISODate).toUtf8() + '\n';
    out += "process-start=" + QByteArray::number(h.startTime) + '\n';
    out += "boot=" + h.bootId.toUtf8() + '\n';
    return out;
}

DiskLockHolder parseLockText(const QByteArray &text) {
    DiskLockHolder h;
    bool hasPid = false, hasEnd = false;
    for (const QByteArray &line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "program")
            h.program = value;
        else if (key == "pid")
            h.pid = value.toLongLong(&hasPid);
        else if (key == "host")
            h.host = value;
        else if (key == "since")
            h.since = QDateTime::fromString(value, Qt::ISODate);
        else if (key == "process-start")
            h.startTime = value.toLongLong();
        else if (key == "boot") {
            h.bootId = value;
            hasEnd = true; // the last line: the text is complete
        }
    }
    h.readable = hasPid && h.pid > 0 && hasEnd;
    return h;
}

// Creates `path` exclusively with `text` as its content. 0, EEXIST when a
// file of that name exists, else the failure's errno.
int createExclusive(const QString &path, const QByteArray &text) {
    std::FILE *f = pf_fopen(wide(path), "wbx");
    if (!f)
        return errno ? errno : EIO;
    const bool written =
        pf_fwrite(text.constData(), 1, std::size_t(text.size()), f) == std::size_t(text.size());
    int rc = 0;
    if (!written)
        rc = errno ? errno : EIO;
#ifndef _WIN32
    if (rc == 0 && (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) && errno != EINVAL)
        rc = errno ? errno : EIO; // some FUSE file systems cannot sync: not a failure
#endif
    if (pf_fclose(f) != 0 && rc == 0)
        rc = errno ? errno : EIO;
    if (rc != 0)
        pf_remove(wide(path));
    return rc;
}

// A text from a lock file as it may be printed: control characters (and
// bidirectional controls) shown as \xNN or \uNNNN, never sent to a terminal.
QString shown(const QString &text) {
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
                 (u >= 0x2066 && u <= 0x2069))
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Before a program creates the lock it writes its text, whole, to a claim
// of its own beside it (KARAOKE/ZephraDevice.lock.<pid>-<n>.claim), and it
// removes the claim once the lock is written or refused. A lock that cannot
// be read as a lock was created by a program whose claim is there: when
// every claim names a holder that is gone, the creator was killed before it
// wrote, and the lock is stale at once.
QString claimPath(const QString &lockPath, qint64 pid) {
    static QAtomicInt next;
    return lockPath + QStringLiteral(".%1-%2.claim").arg(pid).arg(next.fetchAndAddRelaxed(1));
}

enum class Claims {
    None,    // no claim: a program that writes none, judged by the grace period
    Live,    // a claim whose holder may be alive: it may be writing the lock
    AllGone, // claims only of holders that are gone
};

// The claims beside the lock other than ownClaim. Those of holders that are
// gone are removed only with removeGone (once this program holds the lock:
// until then they are what tells that an unwritten lock is stale).
Claims judgeClaims(const QString &lockPath, const QString &ownClaim, bool removeGone) {
    const QFileInfo lock(lockPath);
    const QStringList names =
        QDir(lock.absolutePath())
            .entryList({lock.fileName() + QStringLiteral(".*.claim")}, QDir::Files | QDir::Hidden);
    Claims result = Claims::None;
    QStringList gone;
    for (const QString &name : names) {
        const QString path = lock.absolutePath() + QLatin1Char('/') + name;
        if (path == ownClaim)
            continue;
        const DiskLockHolder h = parseLockText(readSmallFile(path));
        // A claim cut short was never followed by a lock: its program was
        // killed while writing it, or is still writing it and has created
        // nothing yet.
        if (!h.readable) {
            const QDateTime changed = QFileInfo(path).lastModified();
            if (changed.isValid() &&
                changed.msecsTo(QDateTime::currentDateTime()) > kUnreadableGraceMs)
                gone << path;
            continue;
        }
        if (DiskLock::holderGone(h)) {
            gone << path;
            if (result == Claims::None)
                result = Claims::AllGone;
        } else {
            result = Claims::Live;
        }
    }
    if (removeGone)
        for (const QString &path : gone)
            pf_remove(wide(path));
    return result;
}

QString describeHolder(const DiskLockHolder &h, const QString &path) {
    if (!h.readable)
        return QStringLiteral("another program is taking this disk right now (lock file %1); try "
                              "again when it has ended")
            .arg(QDir::toNativeSeparators(path));
    return QStringLiteral("this disk is in use by %1 (process %2 on %3) since %4; its lock file "
                          "is %5, removed when that program ends")
        .arg(h.program.isEmpty() ? QStringLiteral("another program") : shown(h.program))
        .arg(h.pid)
        .arg(shown(h.host),
             h.since.isValid()
                 ? h.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                 : QStringLiteral("an unknown time"),
             QDir::toNativeSeparators(path));
}

} // namespace

DiskLock::~DiskLock() {
    release();
}

QString DiskLock::lockPath(const QString &root) {
    return QDir(root).filePath(QStringLiteral("KARAOKE/ZephraDevice.lock"));
}

DiskLockHolder DiskLock::self(const QString &program) {
    DiskLockHolder h;
    h.program = program;
    h.pid = QCoreApplication::applicationPid();
    h.host = QSysInfo::machineHostName();
    h.since = QDateTime::currentDateTimeUtc();
    h.startTime = processStartTime(h.pid);
    if (h.startTime < 0)
        h.startTime = 0;
    h.bootId = bootId();
    h.readable = true;
    return h;
}

bool DiskLock::readHolder(const QString &path, DiskLockHolder *holder) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *holder = parseLockText(file.read(1 << 16));
    return true;
}

bool DiskLock::holderGone(const DiskLockHolder &h) {
    if (!h.readable || h.host != QSysInfo::machineHostName())
        return false;
    const QString boot = bootId();
    if (!h.bootId.isEmpty() && !boot.isEmpty() && h.bootId != boot)
        return true; // written before the last start of this system
    if (!processExists(h.pid))
        return true;
    const qint64 started = processStartTime(h.pid);
    // A process of that id that started at another time is a later one.
    return h.startTime > 0 && started > 0 && started != h.startTime;
}

DiskLock::Status DiskLock::acquire(const QString &root, const QString &program) {
    const QString path = lockPath(root);
    if (held_ && path == path_)
        return Taken;
    release();
    root_ = root;
    path_ = path;
    holder_ = DiskLockHolder();
    message_.clear();

    const DiskLockHolder me = self(program);
    const QByteArray text = lockText(me);
    // This program's claim, whole before the lock is created, and gone when
    // acquire() returns. A disk that takes no claim (read-only) takes no
    // lock either: the creation below says why.
    const QString claim = claimPath(path, me.pid);
    const bool claimed = createExclusive(claim, text) == 0;
    struct ClaimEnd {
        const QString &path;
        bool made;
        ~ClaimEnd() {
            if (made)
                pf_remove(wide(path));
        }
    } claimEnd{claim, claimed};
    // A stale lock removed lets the next round create ours; the rounds cover
    // other takers of the same stale lock.
    for (int round = 0; round < kTakeoverRounds; ++round) {
        const int created = createExclusive(path, text);
        if (created == 0) {
            written_ = text;
            held_ = true;
            // Claims left by programs killed before they removed them go.
            judgeClaims(path, claim, true);
            return Taken;
        }
#ifdef EROFS
        // Nothing can change a read-only disk through this mount: there is
        // nothing to guard, and reading it goes on.
        if (created == EROFS)
            return Taken;
#endif
        if (created != EEXIST) {
            message_ = QStringLiteral("the lock file %1 could not be created: %2")
                           .arg(QDir::toNativeSeparators(path),
                                QString::fromLocal8Bit(std::strerror(created)));
            return Failed;
        }
        // Something else under the lock file's name (a folder, a device) is
        // no holder's lock and never goes away by itself.
        if (const QFileInfo there(path); there.exists() && !there.isFile()) {
            message_ = QStringLiteral("%1 is %2, not a lock file; remove or rename it")
                           .arg(QDir::toNativeSeparators(path),
                                there.isDir() ? QStringLiteral("a folder")
                                              : QStringLiteral("not a regular file"));
            return Failed;
        }

        // One read serves the judgement and the comparison before a removal.
        const bool exists = QFileInfo::exists(path);
        const QByteArray judged = readSmallFile(path);
        if (!exists && judged.isEmpty())
            continue; // its holder let go meanwhile
        const DiskLockHolder found = parseLockText(judged);
        bool stale = holderGone(found);
        if (!found.readable) {
            switch (judgeClaims(path, claim, false)) {
            case Claims::Live:
                stale = false;
                break;
            case Claims::AllGone:
                stale = true;
                break;
            case Claims::None: {
                const QDateTime changed = QFileInfo(path).lastModified();
                stale = changed.isValid() &&
                        changed.msecsTo(QDateTime::currentDateTime()) > kUnreadableGraceMs;
                break;
            }
            }
        }
        if (!stale) {
            holder_ = found;
            message_ = describeHolder(found, path);
            return Held;
        }

        // Take the stale lock over. Only the holder of the takeover file may
        // remove a lock, and only the stale one judged: no other program
        // changes a present lock file (its dead holder cannot release it, and
        // a new one is created only where none is), so the lock removed is
        // the one judged. Then the exclusive creation decides again.
        const QString takeover = path + QStringLiteral(".takeover");
        const int claimed = createExclusive(takeover, text);
        if (claimed == EEXIST) {
            // Another taker is at it: a moment is all it needs. A takeover
            // file whose taker is gone (its text, or while that is not yet
            // written, the claims beside the lock say so), or one older than
            // the grace period, was left by a taker killed in that moment.
            const DiskLockHolder taker = parseLockText(readSmallFile(takeover));
            const bool takerGone = taker.readable
                                       ? holderGone(taker)
                                       : judgeClaims(path, claim, false) == Claims::AllGone;
            const QDateTime changed = QFileInfo(takeover).lastModified();
            if (takerGone || (changed.isValid() &&
                              changed.msecsTo(QDateTime::currentDateTime()) > kUnreadableGraceMs))
                pf_remove(wide(takeover));
            else
                QThread::msleep(20);
            continue;
        }
        if (claimed != 0)
            continue; // the next round's creation tells why
        if (readSmallFile(path) == judged)
            pf_remove(wide(path));
        pf_remove(wide(takeover));
    }
    DiskLockHolder found;
    readHolder(path, &found);
    holder_ = found;
    message_ = describeHolder(found, path);
    return Held;
}

void DiskLock::release() {
    if (held_) {
        // Removed only while it is still ours.
        if (readSmallFile(path_) == written_)
            pf_remove(wide(path_));
    }
    held_ = false;
    written_.clear();
}

QString DiskLock::printable(const QString &text) {
    return shown(text);
}
