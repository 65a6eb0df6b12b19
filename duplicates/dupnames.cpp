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
    // Qt folds case one letter to one letter: the sharp s is spelt out here.
    QString caseFolded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    caseFolded.replace(QChar(0x00DF), QLatin1String("ss"))
        .replace(QChar(0x1E9E), QLatin1String("ss"));
    const QString decomposed = caseFolded.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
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

QString dup_TitleKey(const QString &title) {
    QString text = folded(title);
    // Bracketed tags, wherever they stand.
    static const QRegularExpression brackets(
        QStringLiteral("[\\(\\[\\{【（]([^\\)\\]\\}】）]*)[\\)\\]\\}】）]"));
    QString kept;
    int at = 0;
    for (auto it = brackets.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        kept += text.mid(at, m.capturedStart() - at);
        if (!isTag(m.captured(1)))
            kept += m.captured(0);
        at = m.capturedEnd();
    }
    kept += text.mid(at);
    // A tag after a dash at the end: "Song - Instrumental".
    static const QRegularExpression dashed(QStringLiteral("\\s[-‐–—~]\\s*([^-‐–—~]+)$"));
    for (;;) {
        const auto m = dashed.match(kept);
        if (!m.hasMatch() || !isTag(m.captured(1)))
            break;
        kept.truncate(m.capturedStart());
    }
    return lettersAndDigits(kept);
}

QString dup_SingerKey(const QString &singer) {
    QString text = folded(singer);
    static const QRegularExpression separators(QStringLiteral(
        "\\s*(?:[&,;/+、，＆]|\\s(?:and|x|feat\\.?|ft\\.?|featuring|with|vs\\.?)\\s)\\s*"));
    QStringList parts;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        const QString key = lettersAndDigits(part);
        if (!key.isEmpty())
            parts << key;
    }
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    return parts.join(QLatin1Char('|'));
}
