/*
 * Checks a song title or singer one code point at a time and returns the first fault it finds as a
 * phrase, or an empty string when there is none. It also parses a song number from decimal digits.
 * Surrogate pairs are joined before any check, so the length counts code points, not UTF-16 units.
 * The spaces-only and length checks run only after every character has passed.
 */
#include "songtext.h"

namespace {

QString codePoint(uint c) {
    // Upper-case hex, padded to at least four digits: 0x9 gives "U+0009", while 0x1F600 stays
    // "U+1F600".
    return QStringLiteral("U+") +
           QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString named(uint c) {
    // 0x85 is a C1 character but is named as a line break together with LF and CR.
    switch (c) {
    case 0x09:
        return QStringLiteral("a tab");
    case 0x0A:
    case 0x0D:
    case 0x85:
        return QStringLiteral("a line break");
    case 0x1B:
        return QStringLiteral("an escape character");
    default:
        return QStringLiteral("a control character");
    }
}

} // namespace

QString songtext_Fault(const QString &text, SongTextField field) {
    if (text.isEmpty())
        return field == SongTextField::Title ? QStringLiteral("is empty") : QString();
    if (text.startsWith(QChar(0xFEFF)))
        return QStringLiteral("begins with a byte order mark (U+FEFF)");
    int length = 0;
    bool onlySpaces = true;
    for (int i = 0; i < text.size(); ++i) {
        uint c = text[i].unicode();
        // A valid pair becomes one code point, and i skips the low unit.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // Reached by a high unit at the end or before a non-low unit, and by any low unit that
            // was not part of a pair.
            return QStringLiteral("holds a lone surrogate (%1)").arg(codePoint(c));
        }
        ++length;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return QStringLiteral("holds %1 (%2)").arg(named(c), codePoint(c));
        if (c == 0x2028 || c == 0x2029)
            return QStringLiteral("holds a line or paragraph separator (%1)").arg(codePoint(c));
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            return QStringLiteral("holds a bidirectional control (%1)").arg(codePoint(c));
        if (c == 0xFFFD)
            return QStringLiteral("holds U+FFFD, the mark of bytes that were not UTF-8");
        if (!QChar::isSpace(c))
            onlySpaces = false;
    }
    // An empty text returned earlier, so this means at least one character, all of them spaces.
    if (onlySpaces)
        return QStringLiteral("is spaces only");
    if (length > kMaxSongTextLength)
        return QStringLiteral("is longer than %1 characters").arg(kMaxSongTextLength);
    return QString();
}

bool songtext_ParseNumber(const QString &text, int *songNo) {
    const QString t = text.trimmed();
    // Six digits is the most that 999999 needs, so toInt cannot overflow.
    if (t.isEmpty() || t.size() > 6)
        return false;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int n = t.toInt();
    // Rejects all-zero input such as "000".
    if (n < 1 || n > 999999)
        return false;
    *songNo = n;
    return true;
}
