#include "songbookhtml.h"

#include "db_statement.h"
#include "initials.h"
#include "songbookhtml_page.h"
#include "songlistfile.h"
#include "songnumber.h"

#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The initials the book keeps for a title and a singer, by song number.
struct StoredInitials {
    QString title, singer;
};

// Reads Title_Inisial and Singer_Inisial of the songs the options choose.
bool readInitials(sqlite3 *db, const SongBookOptions &options, QHash<qint64, StoredInitials> &out) {
    QStringList values;
    const QString conditions = songbook::filterConditions(options.filter, values);
    QString sql = QStringLiteral("SELECT songNo, Title_Inisial, Singer_Inisial FROM ORV_SongData");
    sql += options.includeMidi ? QStringLiteral(" WHERE 1") : QStringLiteral(" WHERE songNo < ?1");
    sql += conditions;
    DbStatement statement(db, sql);
    if (!statement.prepared())
        return false;
    int index = 1;
    if (!options.includeMidi)
        statement.bind(index++, kFirstMidiSongNo);
    for (const QString &value : values)
        statement.bindText(index++, value);
    DbStep step;
    while ((step = statement.next()) == DbStep::Row)
        out.insert(sqlite3_column_int64(statement.get(), 0),
                   StoredInitials{statement.text(1), statement.text(2)});
    return step == DbStep::Done;
}

// A text on one line: the page keeps a column's texts one a line.
QString oneLine(QString text) {
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

bool hasHangul(const QString &text) {
    for (QChar c : text)
        if (c.unicode() >= 0xac00 && c.unicode() <= 0xd7a3)
            return true;
    return false;
}

// The Hangul initials of a text by the book's initials rule for Korean texts.
QString hangulInitials(const QString &text) {
    const QByteArray units(reinterpret_cast<const char *>(text.utf16()),
                           int(std::min<qsizetype>(text.size() * 2, SONGDATA_INITIALS_MAX_INPUT)));
    char out[SONGDATA_INITIALS_BYTES] = {0};
    songdata_MakeInitials(units.constData(), units.size(), out, INITIALS_RULE_HANGUL);
    char16_t units16[SONGDATA_INITIALS_BYTES / 2];
    std::memcpy(units16, out, sizeof units16);
    int n = 0;
    while (n < SONGDATA_INITIALS_BYTES / 2 && units16[n])
        ++n;
    return QString(reinterpret_cast<const QChar *>(units16), n);
}

// Adds the search key of initials to `tokens`, their spaces left out, when
// there is one and it is not there yet.
void addToken(QStringList &tokens, const QString &initials) {
    if (initials.isEmpty())
        return;
    QString key = songbookhtml_Key(initials);
    key.truncate(int(std::remove_if(key.begin(), key.end(), [](QChar c) { return c.isSpace(); }) -
                     key.begin()));
    if (!key.isEmpty() && !tokens.contains(key))
        tokens << key;
}

// Initials on one line of a column, a space before each: the page finds
// initials typed by looking for a space and the letters together.
void appendTokens(QString &line, const QStringList &tokens) {
    for (const QString &token : tokens)
        line += QLatin1Char(' ') + token;
}

// The folding of single characters, made with the key rule and kept for
// the data's table: a character is listed when it folds to something else.
class Folding {
public:
    Folding() {
        // What phones type besides the book's own characters: Latin with its
        // accents, Greek, Cyrillic, Thai, kana, Hangul letters, full and
        // half width forms.
        static const uint ranges[][2] = {{0x20, 0x24f},    {0x370, 0x4ff},   {0xe00, 0xe7f},
                                         {0x1e00, 0x1eff}, {0x3040, 0x30ff}, {0x3130, 0x318f},
                                         {0xff01, 0xffef}};
        for (const auto &range : ranges)
            for (uint c = range[0]; c <= range[1]; ++c)
                note(c);
    }

    // The key as the page makes it from the characters, one by one.
    QString apply(const QString &text) {
        QString out;
        out.reserve(text.size());
        for (uint c : text.toUcs4()) {
            if (c < 0x80) {
                out += QChar(char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c));
                continue;
            }
            note(c);
            const uint upper = QChar::toUpper(c), lower = QChar::toLower(c);
            note(upper);
            note(lower);
            const auto it = folded_.constFind(c);
            if (it != folded_.constEnd())
                out += it.value();
            else
                out += QString::fromUcs4(&c, 1);
        }
        return out;
    }

    const QHash<uint, QString> &table() const { return folded_; }

private:
    void note(uint c) {
        if (seen_.contains(c) || (c >= 0xd800 && c <= 0xdfff))
            return;
        seen_.insert(c);
        const QString self = QString::fromUcs4(&c, 1);
        const QString f = songbookhtml_Key(self);
        if (f != self)
            folded_.insert(c, f);
    }

    QSet<uint> seen_;
    QHash<uint, QString> folded_;
};

// The JSON text of a string, appended.
void appendJson(QByteArray &out, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    for (char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '<':
            out += "\\u003c";
            break;
        case '>':
            out += "\\u003e";
            break;
        case '&':
            out += "\\u0026";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// An index's letter headings as runs: the position where each starts and
// its heading.
void appendRuns(QByteArray &out, const std::vector<int> &order,
                const std::function<QString(int)> &heading) {
    out += '[';
    QString last;
    bool first = true;
    for (std::size_t p = 0; p < order.size(); ++p) {
        const QString h = heading(order[p]);
        if (!first && h == last)
            continue;
        if (!first)
            out += ',';
        out += QByteArray::number(qulonglong(p)) + ',';
        appendJson(out, h);
        last = h;
        first = false;
    }
    out += ']';
}

// Whole numbers from 0 up as the page reads them: each in the same count of
// base-64 digits, most significant first.
constexpr char kDigits64[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";

int digits64(qint64 largest) {
    int width = 1;
    for (qint64 reach = 64; reach <= largest; reach *= 64)
        ++width;
    return width;
}

void appendDigits64(QByteArray &out, qint64 value, int width) {
    for (int k = width - 1; k >= 0; --k)
        out += kDigits64[(value >> (6 * k)) & 63];
}

// Every character the texts use beyond ASCII, once: the page lays them out,
// unseen, once it answers, so that the fonts that draw them are found before
// the first results need them.
void noteCharacters(QString &sample, QSet<uint> &seen, const QString &text) {
    for (uint c : text.toUcs4()) {
        if (c >= 0x80 && !seen.contains(c)) {
            seen.insert(c);
            sample += QString::fromUcs4(&c, 1);
        }
    }
}

// A column's text in blocks of at most 128 KB, cut between characters: the
// browser appends a long script's text piece by piece, which costs far more
// than reading many short ones. The page reads the text as it stands (no
// parsing), so it holds no "<": whatever it is, the blocks cannot end early.
QByteArray columnBlocks(const char *name, const QByteArray &text) {
    Q_ASSERT(!text.contains('<'));
    QByteArray blocks;
    blocks.reserve(text.size() + text.size() / 200 + 256);
    int at = 0;
    do {
        int end = std::min(text.size(), at + 131072);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            --end;
        blocks += songbookhtml_page::kColumnOpen;
        blocks += name;
        blocks += "\">";
        blocks += QByteArray::fromRawData(text.constData() + at, end - at);
        blocks += "</script>\n";
        at = end;
    } while (at < text.size());
    return blocks;
}

// A character no text of the page uses, from the private use area, to stand
// for "<" in the columns; none when no text holds "<".
QChar markupStandIn(const QStringList &texts) {
    QSet<ushort> used;
    bool needed = false;
    for (const QString &text : texts) {
        for (QChar c : text) {
            if (c.unicode() >= 0xe000 && c.unicode() <= 0xf8ff)
                used.insert(c.unicode());
            needed = needed || c == QLatin1Char('<');
        }
    }
    if (!needed)
        return QChar();
    for (ushort c = 0xe000; c <= 0xf8ff; ++c)
        if (!used.contains(c))
            return QChar(c);
    return QChar(0xfffd); // every one taken: "<" shows as a replacement character
}

// A text column as the page reads it: "<" as the stand-in, and NUL as the
// replacement character the browser would make of it anyway.
QByteArray columnText(QString text, QChar standIn) {
    for (QChar &c : text) {
        if (c == QLatin1Char('<'))
            c = standIn;
        else if (c.unicode() == 0)
            c = QChar(0xfffd);
    }
    return text.toUtf8();
}

} // namespace

QString songbookhtml_Key(const QString &text) {
    return songbookpdf_SortText(text).toCaseFolded();
}

QByteArray songbookhtml_JsonString(const QString &text) {
    QByteArray out;
    appendJson(out, text);
    return out;
}

SongBookHtmlResult songbookhtml_Write(sqlite3 *db, const QString &path,
                                      const SongBookOptions &options, const RunHooks &hooks) {
    SongBookHtmlResult result;

    // The songs as the printed book reads them, their singers kept once.
    QVector<qint32> numbers;
    QStringList titles, singers, singerNames;
    QVector<int> singerOf, countryOf;
    QHash<QString, int> singerIndex;
    QStringList countryNames;
    const SongListResult read =
        songlistfile_Read(db, options.filter, options.includeMidi, [&](const SongListEntry &entry) {
            numbers.append(entry.songNo.toInt());
            titles.append(oneLine(QString::fromUtf8(entry.title.trimmed())));
            const QString singer = oneLine(QString::fromUtf8(entry.singer.trimmed()));
            singers.append(singer);
            auto it = singerIndex.constFind(singer);
            if (it == singerIndex.constEnd()) {
                it = singerIndex.insert(singer, singerNames.size());
                singerNames.append(singer);
            }
            singerOf.append(it.value());
            const QString country = QString::fromUtf8(entry.country);
            countryOf.append(country.isEmpty() ? -1 : countryNames.indexOf(country));
            if (!country.isEmpty() && countryOf.last() < 0) {
                countryOf.last() = countryNames.size();
                countryNames.append(country);
            }
            return true;
        });
    QHash<qint64, StoredInitials> stored;
    if (read.status != SongListResult::Written || !readInitials(db, options, stored)) {
        result.status = SongBookHtmlResult::QueryFailed;
        return result;
    }
    const int count = numbers.size();
    result.songs = count;

    const auto stop = [&](int done) {
        if (hooks.progress)
            hooks.progress(done, count);
        if (hooks.keepResponsive)
            hooks.keepResponsive();
        return hooks.stopRequested && hooks.stopRequested();
    };

    // The title order is the data's order; the singer list refers to it.
    const std::vector<int> byTitle =
        songbookpdf_Order(SongBookIndex::Title, options.locale, numbers, titles, singers);
    std::vector<int> position(std::size_t(count), 0);
    for (int p = 0; p < count; ++p)
        position[std::size_t(byTitle[std::size_t(p)])] = p;
    const bool singerList = options.indexes.contains(SongBookIndex::Singer);
    const std::vector<int> bySinger =
        singerList
            ? songbookpdf_Order(SongBookIndex::Singer, options.locale, numbers, titles, singers)
            : std::vector<int>();
    if (stop(0)) {
        result.status = SongBookHtmlResult::Stopped;
        result.summary.stopped = true;
        return result;
    }

    // Each column travels as one text (the page splits it where it needs
    // to): song numbers less the lowest, singer positions and countries (one
    // more than their index, 0 for none) in base-64 digits of one width a
    // column, texts joined by line breaks.
    Folding folding;
    QByteArray n, s, c, so;
    const qint64 lowest = count ? *std::min_element(numbers.cbegin(), numbers.cend()) : 0;
    const qint64 highest = count ? *std::max_element(numbers.cbegin(), numbers.cend()) : 0;
    const int numberWidth = digits64(highest - lowest);
    const int singerWidth = digits64(std::max<qint64>(0, singerNames.size() - 1));
    const int countryWidth = digits64(countryNames.size());
    const int orderWidth = digits64(std::max(0, count - 1));
    QString sample;
    QSet<uint> charactersSeen;
    QString t, in;
    std::vector<QStringList> singerTokens(std::size_t(singerNames.size()));
    std::vector<bool> singerSeen(std::size_t(singerNames.size()), false);
    std::vector<QString> singerHangul(std::size_t(singerNames.size()));
    QByteArray tk("{");
    n.reserve(count * numberWidth);
    t.reserve(count * 24);
    for (int p = 0; p < count; ++p) {
        const int i = byTitle[std::size_t(p)];
        if (p) {
            t += QLatin1Char('\n');
            in += QLatin1Char('\n');
        }
        appendDigits64(n, numbers[i] - lowest, numberWidth);
        t += titles[i];
        appendDigits64(s, singerOf[i], singerWidth);
        noteCharacters(sample, charactersSeen, titles[i]);
        appendDigits64(c, countryOf[i] + 1, countryWidth);

        const QString key = songbookhtml_Key(titles[i]);
        if (key != folding.apply(titles[i])) {
            if (tk.size() > 1)
                tk += ',';
            tk += '"' + QByteArray::number(p) + "\":";
            appendJson(tk, key);
        }

        // The initials the book keeps, and the Hangul initials of Korean
        // texts, each folded like the texts. Those of the singer are written
        // once with the singer, as the singer's first song in the title
        // order has them; a song whose singer initials are not those starts
        // its line with "!" and keeps its own.
        QStringList tokens;
        const StoredInitials kept = stored.value(numbers[i]);
        addToken(tokens, kept.title);
        if (hasHangul(titles[i]))
            addToken(tokens, hangulInitials(titles[i]));
        const std::size_t j = std::size_t(singerOf[i]);
        const bool first = !singerSeen[j];
        if (first) {
            singerSeen[j] = true;
            if (hasHangul(singers[i]))
                singerHangul[j] = hangulInitials(singers[i]);
        }
        QStringList ofSinger;
        addToken(ofSinger, kept.singer);
        addToken(ofSinger, singerHangul[j]);
        if (first) {
            singerTokens[j] = ofSinger;
        } else if (ofSinger != singerTokens[j]) {
            in += QLatin1Char('!');
            for (const QString &token : std::as_const(ofSinger))
                if (!tokens.contains(token))
                    tokens << token;
        }
        appendTokens(in, tokens);
        if ((p + 1) % 8192 == 0 && stop(p + 1)) {
            result.status = SongBookHtmlResult::Stopped;
            result.summary.done = p + 1;
            result.summary.stopped = true;
            return result;
        }
    }
    tk += '}';

    QString sn, si;
    QByteArray sk("{");
    for (int j = 0; j < singerNames.size(); ++j) {
        if (j) {
            sn += QLatin1Char('\n');
            si += QLatin1Char('\n');
        }
        appendTokens(si, singerTokens[std::size_t(j)]);
        sn += singerNames[j];
        noteCharacters(sample, charactersSeen, singerNames[j]);
        const QString key = songbookhtml_Key(singerNames[j]);
        if (key != folding.apply(singerNames[j])) {
            if (sk.size() > 1)
                sk += ',';
            sk += '"' + QByteArray::number(j) + "\":";
            appendJson(sk, key);
        }
    }
    sk += '}';

    so.reserve(int(bySinger.size()) * orderWidth);
    for (std::size_t p = 0; p < bySinger.size(); ++p)
        appendDigits64(so, position[std::size_t(bySinger[p])], orderWidth);

    QByteArray fold("{");
    for (auto it = folding.table().constBegin(); it != folding.table().constEnd(); ++it) {
        if (fold.size() > 1)
            fold += ',';
        const uint code = it.key();
        appendJson(fold, QString::fromUcs4(&code, 1));
        fold += ':';
        appendJson(fold, it.value());
    }
    fold += '}';

    QStringList lists;
    for (SongBookIndex index : options.indexes) {
        const QString name = index == SongBookIndex::Title    ? QStringLiteral("title")
                             : index == SongBookIndex::Singer ? QStringLiteral("singer")
                                                              : QString();
        if (!name.isEmpty() && !lists.contains(name))
            lists << name;
    }
    QByteArray listsJson("[");
    for (const QString &name : lists)
        listsJson += (listsJson.size() > 1 ? ",\"" : "\"") + name.toLatin1() + '"';
    listsJson += ']';

    const QString heading = options.heading.trimmed().isEmpty() ? QStringLiteral("Song Book")
                                                                : options.heading.simplified();
    QStringList sub;
    sub << (count == 1 ? QStringLiteral("1 song")
                       : QStringLiteral("%1 songs").arg(options.locale.toString(count)));
    if (options.filter.nationalCode != songbook::kAllCountries)
        sub << songbook::countryNameOfCode(options.filter.nationalCode);
    sub << options.locale.toString(options.date, QLocale::LongFormat);
    QByteArray countries("[");
    for (int k = 0; k < countryNames.size(); ++k) {
        if (k)
            countries += ',';
        appendJson(countries, countryNames[k]);
    }
    countries += ']';

    // The data in two parts. The first holds what a song number's answer
    // draws (numbers, texts, countries), the lists' headings and what the
    // page folds the texts with; the page's script follows it, answers
    // numbers as soon as it has been read and folds the texts while the
    // rest of the page is read. The second (the search initials, the order
    // by singer) comes after the script, which reads it once the page is
    // complete.
    const QChar standIn = markupStandIn({t, sn, in, si});
    QByteArray data;
    data += "{\"heading\":";
    appendJson(data, heading);
    data += ",\"sub\":";
    appendJson(data, sub.join(QStringLiteral(" \u00b7 ")));
    data += ",\"lists\":" + listsJson + ",\"countries\":" + countries;
    data += ",\"count\":" + QByteArray::number(count);
    data += ",\"nw\":" + QByteArray::number(numberWidth) + ",\"nb\":" + QByteArray::number(lowest);
    data += ",\"sw\":" + QByteArray::number(singerWidth);
    data += ",\"cw\":" + QByteArray::number(countryWidth);
    data += ",\"sow\":" + QByteArray::number(orderWidth);
    data += ",\"singerCount\":" + QByteArray::number(singerNames.size());
    data += ",\"lt\":";
    appendJson(data, standIn.isNull() ? QString() : QString(standIn));
    data += ",\"th\":";
    appendRuns(data, byTitle, [&](int i) { return songbookpdf_Heading(titles[i]); });
    data += ",\"sh\":";
    appendRuns(data, bySinger, [&](int i) { return songbookpdf_Heading(singers[i]); });
    data += ",\"fold\":" + fold + ",\"tk\":" + tk + ",\"sk\":" + sk + ",\"glyphs\":";
    appendJson(data, sample);
    data += '}';

    // The data before the page's script: the JSON text of the rest, then the
    // columns a song number's answer draws. After it: the initials and the
    // order by singer.
    QByteArray first = songbookhtml_page::kDataOpen + data + "</script>\n";
    first += columnBlocks("n", n);
    first += columnBlocks("s", s);
    first += columnBlocks("c", c);
    first += columnBlocks("t", columnText(t, standIn));
    first += columnBlocks("singers", columnText(sn, standIn));
    const QByteArray more = columnBlocks("i", columnText(in, standIn)) +
                            columnBlocks("si", columnText(si, standIn)) +
                            songbookhtml_page::kInitialsRead + columnBlocks("so", so);

    // The title element is text: its markup characters as entities.
    QString title = heading.toHtmlEscaped();

    QSaveFile file(path);
    result.summary.done = count;
    if (!file.open(QIODevice::WriteOnly)) {
        result.status = SongBookHtmlResult::OpenFailed;
        result.summary.failed = count;
        return result;
    }
    const QByteArray parts[] = {QByteArray(songbookhtml_page::kHead),   title.toUtf8(),
                                QByteArray(songbookhtml_page::kBody),   first,
                                QByteArray(songbookhtml_page::kScript), more,
                                QByteArray(songbookhtml_page::kTail)};
    for (const QByteArray &part : parts) {
        if (file.write(part) != part.size()) {
            file.cancelWriting();
            result.status = SongBookHtmlResult::WriteFailed;
            result.summary.failed = count;
            return result;
        }
        result.bytes += part.size();
    }
    if (!file.commit()) {
        result.status = SongBookHtmlResult::WriteFailed;
        result.summary.failed = count;
        result.bytes = 0;
        return result;
    }
    result.summary.stored = count;
    if (hooks.progress)
        hooks.progress(count, count);
    return result;
}
