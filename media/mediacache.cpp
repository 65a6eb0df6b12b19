#include "mediacache.h"

#include <QFile>

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

bool isReasonCode(const char *p, int n) {
    if (n > 40)
        return false;
    for (int i = 0; i < n; ++i)
        if (!((p[i] >= 'a' && p[i] <= 'z') || (p[i] >= '0' && p[i] <= '9') || p[i] == '-'))
            return false;
    return true;
}

bool holdsLineBreakOrTab(const QString &text) {
    for (const QChar c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return true;
    return false;
}

// A sentence as kept: one line, at most kMediaCacheSentenceMax characters,
// never ending in half of a surrogate pair.
QString keptSentence(QString text) {
    if (text.size() > kMediaCacheSentenceMax) {
        text.truncate(kMediaCacheSentenceMax);
        if (text.at(text.size() - 1).isHighSurrogate())
            text.chop(1);
    }
    for (QChar &c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

std::uint64_t media_HeaderHash(const char *bytes, std::size_t size) {
    return XXH3_64bits(bytes, size);
}

MediaCache media_ParseCache(const QByteArray &all) {
    MediaCache entries;
    const int firstEnd = all.indexOf('\n');
    if (firstEnd < 0 || all.left(firstEnd) != kMediaCacheMagic)
        return entries;
    entries.reserve(all.count('\n'));
    const char *const data = all.constData();
    for (int at = firstEnd + 1; at < all.size();) {
        const char *line = data + at;
        const char *lineEnd = static_cast<const char *>(std::memchr(line, '\n', all.size() - at));
        if (!lineEnd)
            break; // a cut last line: that song is judged again
        at = int(lineEnd - data) + 1;
        // The eight tabs of a whole line.
        const char *tabs[8];
        int found = 0;
        for (const char *p = line; found <= 8;) {
            p = static_cast<const char *>(std::memchr(p, '\t', lineEnd - p));
            if (!p)
                break;
            if (found < 8)
                tabs[found] = p;
            ++found;
            ++p;
        }
        if (found != 8 || tabs[0] == line)
            continue; // a cut or foreign line, or one without a path
        const char *reason = tabs[6] + 1;
        const int reasonSize = int(tabs[7] - reason);
        if (!isReasonCode(reason, reasonSize))
            continue;
        const QString key = QString::fromUtf8(line, int(tabs[0] - line));
        if (holdsLineBreakOrTab(key))
            continue; // never written so: no song has this path
        MediaCacheEntry e;
        e.stamp = QByteArray(tabs[0] + 1, int(tabs[6] - tabs[0] - 1));
        e.reason = QByteArray(reason, reasonSize);
        if (lineEnd > tabs[7] + 1)
            e.sentence = keptSentence(QString::fromUtf8(tabs[7] + 1, int(lineEnd - tabs[7] - 1)));
        entries.insert(key, e);
    }
    return entries;
}

QByteArray media_FormatCache(const MediaCache &entries) {
    QByteArray out;
    out.reserve(int(entries.size()) * 120 + 64);
    out += kMediaCacheMagic;
    out += '\n';
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // A path that could not be read back as itself is left out (a tab
        // made a space would name another song's file).
        if (it.key().isEmpty() || holdsLineBreakOrTab(it.key()))
            continue;
        const MediaCacheEntry &e = it.value();
        out += it.key().toUtf8();
        out += '\t';
        out += e.stamp;
        out += '\t';
        out += e.reason;
        out += '\t';
        out += keptSentence(e.sentence).toUtf8();
        out += '\n';
    }
    return out;
}

MediaCache media_ReadCache(const QString &path) {
    QFile file(path);
    if (file.size() > kMediaCacheMaxBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return media_ParseCache(file.read(kMediaCacheMaxBytes));
}

QString media_WriteCache(const QString &path, const MediaCache &entries) {
    const QString temp = path + QStringLiteral(".tmp");
    // A leftover temporary, or a link a disk brought under its name, goes
    // first; the temporary is then made new, never written through a link.
    QFile::remove(temp);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return file.errorString();
    const QByteArray out = media_FormatCache(entries);
    const bool written = file.write(out) == out.size() && file.flush();
    file.close();
    if (!written) {
        QFile::remove(temp);
        return QStringLiteral("cannot write %1").arg(temp);
    }
    // A rename on the player's file systems never replaces: the old one goes first.
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        return QStringLiteral("cannot move %1 into place").arg(temp);
    }
    return QString();
}
