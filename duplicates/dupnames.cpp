/*
 * Builds the keys that the name tier compares: a title key and a singer key. Both start by folding
 * the text (NFKC, case folding, sharp s spelt out, accents dropped from Latin, Greek and Cyrillic
 * letters, stroke letters mapped to plain ones), then keep only letters, digits and marks. A title
 * key also loses tags from dup_RemovedTags, whether bracketed or after a trailing dash. A singer
 * key splits on joining symbols and words, then sorts the names and removes repeats, so the order
 * in which singers are named does not change the key.
 */
#include "dupnames.h"

#include <QRegularExpression>
#include <QVector>

#include <algorithm>

namespace {

// Letters whose accent is a stroke or a ligature, which NFD does not split.
QChar plainLetter(QChar c) {
    switch (c.unicode()) {
    case 0x0111: // đ
    case 0x0110:
        return QLatin1Char('d');
    case 0x00F8: // ø
    case 0x00D8:
        return QLatin1Char('o');
    case 0x0142: // ł
    case 0x0141:
        return QLatin1Char('l');
    case 0x0127: // ħ
        return QLatin1Char('h');
    case 0x0131: // dotless i
        return QLatin1Char('i');
    default:
        return c;
    }
}

bool accentScript(QChar::Script s) {
    return s == QChar::Script_Latin || s == QChar::Script_Greek || s == QChar::Script_Cyrillic;
}

// NFKC, case folded, accents of Latin, Greek and Cyrillic letters dropped.
QString folded(const QString &text) {
    // Plain ASCII needs no normalisation (most titles of a large book).
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLower();
    // Qt folds case one letter to one letter: the sharp s is spelt out here.
    QString caseFolded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    caseFolded.replace(QChar(0x00DF), QLatin1String("ss"))
        .replace(QChar(0x1E9E), QLatin1String("ss"));
    const QString decomposed = caseFolded.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    // The script of the last non-mark character. A mark is dropped only after a Latin, Greek or
    // Cyrillic letter, so "é" (e plus U+0301) becomes "e", while marks after other scripts stay
    // because they may be vowel signs.
    QChar::Script base = QChar::Script_Unknown;
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing) {
            if (accentScript(base))
                continue;
            out += c;
            continue;
        }
        base = c.script();
        out += plainLetter(c);
    }
    // Recomposes the marks that were kept, so equal texts give equal strings.
    return out.normalized(QString::NormalizationForm_C);
}

// Letters and digits only.
QString lettersAndDigits(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.isLetterOrNumber() || c.category() == QChar::Mark_NonSpacing ||
            c.category() == QChar::Mark_SpacingCombining)
            out += c;
    return out;
}

QString tagInner(const QString &inner) {
    return lettersAndDigits(inner);
}

bool isTag(const QString &inner) {
    // Built once, with the same reduction that is applied to bracket contents, so "inst." and
    // "(Inst)" both reduce to "inst".
    static const QStringList keys = [] {
        QStringList k;
        for (const QString &tag : dup_RemovedTags())
            k << lettersAndDigits(tag);
        return k;
    }();
    return keys.contains(tagInner(inner));
}

} // namespace

const QStringList &dup_RemovedTags() {
    static const QStringList tags{
        QStringLiteral("karaoke"),
        QStringLiteral("karaoke version"),
        QStringLiteral("karaoke ver."),
        QStringLiteral("karaoke mix"),
        QStringLiteral("instrumental"),
        QStringLiteral("instrumental version"),
        QStringLiteral("inst."),
        QStringLiteral("inst"),
        QStringLiteral("mr"),
        QStringLiteral("mr version"),
        QStringLiteral("backing track"),
        QStringLiteral("minus one"),
        QStringLiteral("off vocal"),
        QStringLiteral("no vocal"),
        QStringLiteral("no vocals"),
        QStringLiteral("without vocals"),
        QStringLiteral("beat"),
        QStringLiteral("hd"),
        QStringLiteral("official video"),
        QStringLiteral("music video"),
        QStringLiteral("mv"),
        QStringLiteral("audio"),
        QStringLiteral("lyrics"),
    };
    return tags;
}

// Paired with isClosing; besides the ASCII brackets, two non-ASCII brackets count.
bool isOpening(QChar c) {
    return c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{') ||
           c.unicode() == 0x3010 || c.unicode() == 0xFF08;
}

bool isClosing(QChar c) {
    return c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}') ||
           c.unicode() == 0x3011 || c.unicode() == 0xFF09;
}

// Covers the ASCII hyphen, the tilde and the Unicode hyphen and dash range.
bool isDash(QChar c) {
    return c == QLatin1Char('-') || c == QLatin1Char('~') ||
           (c.unicode() >= 0x2010 && c.unicode() <= 0x2014);
}

QString dup_TitleKey(const QString &title) {
    const QString text = folded(title);
    // Bracketed tags, wherever they stand; other brackets are kept.
    QString kept;
    kept.reserve(text.size());
    for (int i = 0; i < text.size();) {
        if (isOpening(text[i])) {
            int close = i + 1;
            // The scan also stops at a nested opening bracket. In "song (live (karaoke))" the
            // outer "(" is kept as a plain character, "(karaoke)" is dropped, and the key becomes
            // "songlive". A bracket that is never closed stays as text.
            while (close < text.size() && !isClosing(text[close]) && !isOpening(text[close]))
                ++close;
            if (close < text.size() && isClosing(text[close])) {
                if (!isTag(text.mid(i + 1, close - i - 1)))
                    kept += text.mid(i, close - i + 1);
                // Either way the scan resumes after the closing bracket, whether the bracket was
                // kept or dropped.
                i = close + 1;
                continue;
            }
        }
        kept += text[i++];
    }
    // Tags after a dash at the end: "Song - Instrumental".
    for (;;) {
        // Repeats until the last dash no longer ends on a tag, so "Song - MR - Instrumental" loses
        // both tags. The dash must follow a space and not start the text, so a hyphen inside a
        // word is never cut.
        int dash = kept.size() - 1;
        while (dash >= 0 && !isDash(kept[dash]))
            --dash;
        if (dash <= 0 || !kept[dash - 1].isSpace() || !isTag(kept.mid(dash + 1)))
            break;
        kept.truncate(dash);
    }
    // For example, "Song (Karaoke Version)" gives "song".
    return lettersAndDigits(kept);
}

QString dup_SingerKey(const QString &singer) {
    const QString text = folded(singer);
    // A separator is either a symbol, or a word such as and, x, feat or vs with spaces on both
    // sides. Surrounding spaces are absorbed into the match.
    static const QRegularExpression separators(QStringLiteral(
        "\\s*(?:[&,;/+、，＆]|\\s(?:and|x|feat\\.?|ft\\.?|featuring|with|vs\\.?)\\s)\\s*"));
    // Most singers are one name: the split is only tried where a separator
    // may stand.
    static const QRegularExpression maybe(
        QStringLiteral("[&,;/+、，＆]|\\s(?:and|x|feat|ft|featuring|with|vs)[\\s.]"));
    QStringList parts;
    const QStringList pieces = maybe.match(text).hasMatch()
                                   ? text.split(separators, Qt::SkipEmptyParts)
                                   : QStringList{text};
    for (const QString &part : pieces) {
        const QString key = lettersAndDigits(part);
        if (!key.isEmpty())
            parts << key;
    }
    // Sorting and removing repeats make "B & A feat. C" and "A, B and C" the same key, "a|b|c".
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    return parts.join(QLatin1Char('|'));
}
