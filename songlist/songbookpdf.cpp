/*
 * Builds the printed song book and the table poster as PDF files, and supplies the sort order both
 * use. Songs read from the database are packed into Songs, one shared UTF-8 store with a fixed
 * record per song. sortedOrder ranks the rows for each index with collation keys made from
 * songbookpdf_SortText, and BookPainter walks each order, placing entries into columns and pages.
 * BookPainter must be driven in a set order: cover first, then for each index beginIndex, entry
 * for every row (or noSongs), and endIndex, because the page count, the current column and the
 * running header's texts live in its fields. Output goes through a QSaveFile, so the target file
 * is replaced only when commit succeeds.
 */
#include "songbookpdf.h"

#include "songbookqr.h"
#include "songlistfile.h"

#include <QCollator>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---- The rows ---------------------------------------------------------------------------------

// One song as the book keeps it while the indexes are made: its number and
// where its UTF-8 title and singer lie in the shared text store.
struct Song {
    qint32 songNo;
    // Byte offset and byte length of the title in the shared store; the size check in add keeps
    // both within 32 bits.
    quint32 title, titleBytes;
    quint32 singer, singerBytes;
};

// Keeps every song's texts back to back in one byte array, with a record per song pointing into
// it; a title or singer is decoded to a QString only when it is asked for.
class Songs {
public:
    // Keeps a song with its texts trimmed: the spaces around a name split
    // from a file name neither sort nor print.
    bool add(const SongListEntry &entry) {
        const QByteArray title = entry.title.trimmed(), singer = entry.singer.trimmed();
        // Summed in 64 bits so it cannot wrap. Past the limit the song is refused, and every
        // offset and length stays below the int range that title() and singer() pass to fromUtf8.
        const qint64 needed = qint64(texts_.size()) + title.size() + singer.size();
        if (needed > 0x7fffff00LL)
            return false;
        Song song;
        // toInt yields 0 for a number text it cannot read.
        song.songNo = entry.songNo.toInt();
        // Title and singer are appended one after the other, so with an empty store, title "Hey"
        // and singer "Ann" the title lies at 0 (3 bytes) and the singer at 3 (3 bytes).
        song.title = quint32(texts_.size());
        song.titleBytes = quint32(title.size());
        texts_.append(title);
        song.singer = quint32(texts_.size());
        song.singerBytes = quint32(singer.size());
        texts_.append(singer);
        songs_.push_back(song);
        return true;
    }
    int size() const { return int(songs_.size()); }
    const Song &at(int i) const { return songs_[std::size_t(i)]; }
    QString title(int i) const {
        const Song &s = at(i);
        return QString::fromUtf8(texts_.constData() + s.title, int(s.titleBytes));
    }
    QString singer(int i) const {
        const Song &s = at(i);
        return QString::fromUtf8(texts_.constData() + s.singer, int(s.singerBytes));
    }
    // Compares the stored singer texts byte for byte.
    int compareSinger(int a, int b) const {
        // Compares the shared prefix with memcmp, then puts the shorter text first: "Ab" against
        // "Abc" is equal for 2 bytes, so the result is 2 - 3 = -1.
        const Song &x = at(a), &y = at(b);
        const int n = int(std::min(x.singerBytes, y.singerBytes));
        const int c = std::memcmp(texts_.constData() + x.singer, texts_.constData() + y.singer,
                                  std::size_t(n));
        if (c != 0)
            return c;
        return int(x.singerBytes) - int(y.singerBytes);
    }
    // Byte equality, stricter than the collator: it keeps apart names that the case-insensitive
    // collation ranks as equal.
    bool sameSinger(int a, int b) const { return compareSinger(a, b) == 0; }

private:
    QByteArray texts_;
    std::vector<Song> songs_;
};

// ---- Sorting ----------------------------------------------------------------------------------

QCollator makeCollator(const QLocale &locale) {
    // The C locale compares code points; the book needs a real collation.
    QCollator collator(locale.language() == QLocale::C
                           ? QLocale(QLocale::English, QLocale::UnitedStates)
                           : locale);
    // Case is ignored and digit runs compare as numbers, so "Track 9" sorts before "Track 10".
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// The collation keys of one text column, and whether each text is listed
// under "#" (those follow the letters).
struct Keys {
    // One key per row, indexed by row number, like symbol below.
    std::vector<QCollatorSortKey> keys;
    std::vector<bool> symbol;

    // `text` maps a row to its QString. The key is built from the SortText form, so accents and
    // katakana do not move a row. The "#" flag comes from songbookpdf_Heading, which applies
    // SortText itself.
    template <typename Text> void make(const QCollator &collator, int count, Text text) {
        keys.reserve(std::size_t(count));
        symbol.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const QString value = text(i);
            keys.push_back(collator.sortKey(songbookpdf_SortText(value)));
            symbol.push_back(songbookpdf_Heading(value) == QLatin1String("#"));
        }
    }
    // <0, 0 or >0 as row a sorts before, with or after row b.
    int compare(int a, int b) const {
        // Rows listed under "#" follow every letter row whatever the collation says, so a title
        // starting "1999" comes after one starting "Zoo".
        if (symbol[std::size_t(a)] != symbol[std::size_t(b)])
            return symbol[std::size_t(a)] ? 1 : -1;
        return keys[std::size_t(a)].compare(keys[std::size_t(b)]);
    }
};

std::vector<int> sortedOrder(const Songs &songs, SongBookIndex index, const QCollator &collator) {
    std::vector<int> order(std::size_t(songs.size()));
    for (int i = 0; i < songs.size(); ++i)
        order[std::size_t(i)] = i;
    const auto byNumber = [&](int a, int b) { return songs.at(a).songNo < songs.at(b).songNo; };
    // The number index needs no collation keys, so it returns before any are made; the title keys
    // are made once and then serve both the title and the singer order.
    if (index == SongBookIndex::Number) {
        std::sort(order.begin(), order.end(), byNumber);
        return order;
    }
    Keys titles;
    titles.make(collator, songs.size(), [&](int i) { return songs.title(i); });
    if (index == SongBookIndex::Title) {
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const int c = titles.compare(a, b);
            return c != 0 ? c < 0 : byNumber(a, b);
        });
        return order;
    }
    Keys singers;
    singers.make(collator, songs.size(), [&](int i) { return songs.singer(i); });
    // Singer order: the collated singer first, then the raw bytes so that every distinct singer
    // text forms its own group (BookPainter::entry opens a group whenever sameSinger fails), then
    // the title, then the number.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        int c = singers.compare(a, b);
        if (c == 0)
            c = songs.compareSinger(a, b); // one group per distinct singer text
        if (c == 0)
            c = titles.compare(a, b);
        return c != 0 ? c < 0 : byNumber(a, b);
    });
    return order;
}

// ---- Page layout ------------------------------------------------------------------------------

constexpr int kResolution = 600;            // device units per inch
// 600 / 72 gives about 8.33 device units per point; every size in points below is multiplied by it
// before it is drawn.
constexpr qreal kUnit = kResolution / 72.0; // device units per point

// Sizes in points.
constexpr qreal kSideMargin = 36;
constexpr qreal kHeaderTop = 26;    // top of the running header's text
constexpr qreal kBodyTop = 52;      // first line of the columns
// Entries stop at this distance from the page's end, and the column rules end there too.
constexpr qreal kBodyBottom = 44;   // distance of the columns' end from the page's end
constexpr qreal kFooterBottom = 24; // baseline of the page number above the page's end
constexpr qreal kGutter = 14;
constexpr qreal kEntryGap = 1.2;   // between two entries
constexpr qreal kHeadingAbove = 6; // before a letter heading (not at a column's top)
constexpr qreal kGroupAbove = 3.5; // before a singer's name (not at a column's top)
constexpr qreal kNumberGap = 5;    // between the number and the texts

// Used for singers, the cover's smaller texts, the left part of the running header and the
// continued singer names.
const QColor kGrey(0x55, 0x55, 0x55);
const QColor kRule(0xb0, 0xb0, 0xb0);

// An empty or blank text is shown as an em dash, so an entry never prints nothing.
QString shown(const QString &text) {
    return text.trimmed().isEmpty() ? QStringLiteral("\u2014") : text;
}

// Draws every page of a book or poster. It keeps a cursor (column_, y_) in device units, plus the
// texts of the last letter heading and singer group, so that headings are drawn only where they
// change.
class BookPainter {
public:
    BookPainter(QPdfWriter &writer, QPainter &painter, const SongBookOptions &options)
        : writer_(writer), painter_(painter), options_(options) {
        const QSizeF page = QPageSize(options.paper).size(QPageSize::Point);
        pageWidth_ = page.width() * kUnit;
        pageHeight_ = page.height() * kUnit;
        // Clamped to 1 through kSongBookMaxColumns whatever the options ask for.
        columns_ = qBound(1, options.columns, kSongBookMaxColumns);
        const qreal inner = pageWidth_ - 2 * kSideMargin * kUnit;
        // For A4, about 595 points wide, with 3 columns: 595 - 72 of margins leaves 523, minus two
        // gutters of 14 leaves 495, so each column is 165 points, times kUnit.
        columnWidth_ = (inner - (columns_ - 1) * kGutter * kUnit) / columns_;

        QFont base;
        base.setFamily(QStringLiteral("DejaVu Sans"));
        base.setStyleHint(QFont::SansSerif);
        text_ = font(base, 8, false);
        singer_ = font(base, 7, false);
        number_ = font(base, 8, true);
        group_ = font(base, 8.5, true);
        letter_ = font(base, 12, true);
        header_ = font(base, 8, false);
        headerBold_ = font(base, 8, true);
        indexTitle_ = font(base, 16, true);
        cover_ = base;

        // Measured for the writer so it is in device units. numberBox_ leaves room for six digits
        // and the gap before the texts.
        const QFontMetricsF digits(number_, &writer_);
        digitWidth_ = digits.horizontalAdvance(QLatin1Char('0'));
        numberBox_ = digitWidth_ * 6 + kNumberGap * kUnit;
    }

    // Counts every page begun, cover and poster included.
    int pages() const { return pages_; }

    // The font is resolved for the PDF device, so the metrics taken from it match the output.
    QFont font(const QFont &base, qreal points, bool bold) const {
        QFont f(base, &writer_);
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }

    // ---- Cover ----

    void cover(qint64 songCount) {
        const qreal width = pageWidth_ - 2 * kSideMargin * kUnit;
        // The cover's stack of texts starts 28% of the way down the page; each drawBlock returns
        // its height, which y accumulates.
        qreal y = pageHeight_ * 0.28;
        const bool named = !options_.heading.trimmed().isEmpty();
        // A long heading is cut with an ellipsis at about three lines, so the
        // count, the date and the indexes stay on the cover.
        const QFont headingFont = font(cover_, 28, true);
        // Eliding at two and a half times the text width lets the heading run to about three
        // wrapped lines before the ellipsis.
        const QString heading =
            named ? QFontMetricsF(headingFont, &writer_)
                        .elidedText(options_.heading.simplified(), Qt::ElideRight, width * 2.5)
                  : QStringLiteral("Song Book");
        y += drawBlock(heading, headingFont, Qt::black, kSideMargin * kUnit, y, width,
                       Qt::AlignHCenter);
        // The "Song Book" subtitle appears only under a heading of the user's own, since an
        // unnamed cover already carries that text.
        if (named)
            y += drawBlock(QStringLiteral("Song Book"), font(cover_, 16, false), Qt::black,
                           kSideMargin * kUnit, y + 6 * kUnit, width, Qt::AlignHCenter) +
                 6 * kUnit;
        y += 28 * kUnit;
        // The count is formatted by the book's locale, for example "1,234 songs" in English.
        const QString count =
            songCount == 1 ? QStringLiteral("1 song")
                           : QStringLiteral("%1 songs").arg(options_.locale.toString(songCount));
        y += drawBlock(count, font(cover_, 15, true), Qt::black, kSideMargin * kUnit, y, width,
                       Qt::AlignHCenter);
        QStringList chosen;
        // Only the filters that are set are described; kAllCountries means that no country was
        // chosen.
        if (options_.filter.nationalCode != songbook::kAllCountries)
            chosen << songbook::countryNameOfCode(options_.filter.nationalCode);
        if (!options_.filter.title.isEmpty())
            chosen << QStringLiteral("titles with \u201c%1\u201d").arg(options_.filter.title);
        if (!options_.filter.singer.isEmpty())
            chosen << QStringLiteral("singers with \u201c%1\u201d").arg(options_.filter.singer);
        if (!chosen.isEmpty())
            y += drawBlock(QFontMetricsF(font(cover_, 11, false), &writer_)
                               .elidedText(chosen.join(QStringLiteral(", ")), Qt::ElideRight,
                                           width * 2.5),
                           font(cover_, 11, false), kGrey, kSideMargin * kUnit, y + 4 * kUnit,
                           width, Qt::AlignHCenter) +
                 4 * kUnit;
        y += drawBlock(options_.locale.toString(options_.date, QLocale::LongFormat),
                       font(cover_, 11, false), kGrey, kSideMargin * kUnit, y + 8 * kUnit, width,
                       Qt::AlignHCenter) +
             8 * kUnit;
        y += 36 * kUnit;
        // The index names are listed in the order in which the indexes follow.
        for (SongBookIndex index : options_.indexes)
            y += drawBlock(songbookpdf_IndexName(index), font(cover_, 12, false), Qt::black,
                           kSideMargin * kUnit, y, width, Qt::AlignHCenter) +
                 4 * kUnit;
        if (!options_.url.isEmpty())
            coverCode(y + 24 * kUnit);
        // The cover counts as page one, so the first index page is numbered 2.
        ++pages_;
    }

    // The QR code of the page for phones at the cover's foot (smaller where
    // the cover's texts leave less room), the address under it.
    void coverCode(qreal top) {
        const SongBookQr code = songbookqr_Encode(options_.url.toUtf8());
        // When the address cannot be encoded, the cover is simply left without a code.
        if (code.size <= 0)
            return;
        const QFont caption = font(cover_, 10, false), address = font(cover_, 8, false);
        const qreal captionHeight = QFontMetricsF(caption, &writer_).lineSpacing();
        const qreal addressHeight = QFontMetricsF(address, &writer_).lineSpacing() * 2;
        const qreal bottom = pageHeight_ - kBodyBottom * kUnit;
        qreal side = 130 * kUnit;
        // Pushes the block down so that it ends at the body's bottom. For example, with the body
        // ending at 798 points and taking the caption at 12 and the two address lines at 20, the
        // top is at least 798 - 130 - 12 - 20 - 8 = 628 points.
        top = std::max(top, bottom - side - captionHeight - addressHeight - 8 * kUnit);
        // When the cover's texts already reach lower, the code shrinks instead: ending at 700
        // points, it gets 798 - 700 - 40 = 58 points.
        side = std::min(side, bottom - top - captionHeight - addressHeight - 8 * kUnit);
        // Below 50 points the caption, the code and the address are all left off.
        if (side < 50 * kUnit)
            return; // no room for a code a phone could read
        const qreal width = pageWidth_ - 2 * kSideMargin * kUnit;
        drawBlock(QStringLiteral("The song book on your phone: scan the code"), caption, kGrey,
                  kSideMargin * kUnit, top, width, Qt::AlignHCenter);
        top += captionHeight + 4 * kUnit;
        // The code is centred across the page's full width.
        songbookqr_Draw(painter_, code, QPointF((pageWidth_ - side) / 2, top), side);
        drawBlock(options_.url, address, kGrey, kSideMargin * kUnit, top + side + 4 * kUnit, width,
                  Qt::AlignHCenter);
    }

    // The poster for the tables: the heading, the call and a large code.
    void poster(const SongBookQr &code) {
        const qreal width = pageWidth_ - 2 * kSideMargin * kUnit;
        // The poster's stack starts 8% of the way down the page.
        qreal y = pageHeight_ * 0.08;
        if (!options_.heading.trimmed().isEmpty())
            y += drawBlock(options_.heading.simplified(), font(cover_, 26, true), Qt::black,
                           kSideMargin * kUnit, y, width, Qt::AlignHCenter) +
                 14 * kUnit;
        y += drawBlock(QStringLiteral("Find your song: scan me"), font(cover_, 34, true), Qt::black,
                       kSideMargin * kUnit, y, width, Qt::AlignHCenter) +
             24 * kUnit;
        // The code takes 80% of the text width, but no more than the height left once 110 points
        // are kept for the two lines beneath it.
        const qreal side = std::min(width * 0.8, pageHeight_ - y - 110 * kUnit);
        songbookqr_Draw(painter_, code, QPointF((pageWidth_ - side) / 2, y), side);
        y += side + 14 * kUnit;
        y += drawBlock(QStringLiteral("Search every song by number, title or singer"),
                       font(cover_, 14, false), Qt::black, kSideMargin * kUnit, y, width,
                       Qt::AlignHCenter) +
             8 * kUnit;
        drawBlock(options_.url, font(cover_, 10, false), kGrey, kSideMargin * kUnit, y, width,
                  Qt::AlignHCenter);
        ++pages_;
    }

    // ---- Indexes ----

    void beginIndex(SongBookIndex index) {
        index_ = index;
        // Every index starts on a new page, after the cover or the previous index.
        writer_.newPage();
        startPage();
        y_ += drawBlock(songbookpdf_IndexName(index), indexTitle_, Qt::black, left(0), y_,
                        pageWidth_ - 2 * kSideMargin * kUnit, Qt::AlignLeft) +
              8 * kUnit;
        // On an index's first page the columns begin below its title; startPage resets this to
        // kBodyTop on later pages.
        columnTop_ = y_;
        // Clearing these makes the index's first entry draw its letter heading and open its singer
        // group.
        letter_text_.clear();
        groupRow_ = -1;
        group_text_.clear();
    }

    void noSongs() {
        drawBlock(QStringLiteral("No songs."), text_, kGrey, left(0), y_, columnWidth_,
                  Qt::AlignLeft);
    }

    // Places one song of the index: its letter heading and its singer's name
    // first where they change.
    void entry(const Songs &songs, int row) {
        const Song &song = songs.at(row);
        const QString title = songs.title(row);
        QString headword, letter;
        // The headword is what the running header shows and, in the singer index, the group's
        // name. The number index has no letter, so it never draws letter headings.
        if (index_ == SongBookIndex::Number) {
            headword = QString::number(song.songNo);
        } else if (index_ == SongBookIndex::Title) {
            headword = title;
            letter = songbookpdf_Heading(title);
        } else {
            headword = songs.singer(row);
            letter = songbookpdf_Heading(headword);
        }

        QTextLayout text;
        qreal height = 0;
        // In the singer index the singer already stands above the group as a heading, so the entry
        // shows the title alone.
        if (index_ == SongBookIndex::Singer)
            height = layout(text, shown(title), QString());
        else
            height = layout(text, shown(title), shown(songs.singer(row)));

        const bool newLetter = !letter.isEmpty() && letter != letter_text_;
        // groupRow_ < 0 makes the first entry of an index open a group; a new letter always opens
        // one as well.
        const bool newGroup = index_ == SongBookIndex::Singer &&
                              (newLetter || groupRow_ < 0 || !songs.sameSinger(groupRow_, row));
        QTextLayout group;
        qreal groupHeight = 0;
        if (newGroup)
            groupHeight = layoutPlain(group, shown(headword), group_, Qt::black, columnWidth_);

        // A heading or a singer's name never ends a column alone.
        qreal needed = height;
        if (newGroup)
            needed += groupHeight + (atColumnTop() ? 0 : kGroupAbove * kUnit);
        if (newLetter)
            needed += letterHeight() + (atColumnTop() ? 0 : kHeadingAbove * kUnit);
        // fits is true at a column's top, so an entry taller than a whole column is still placed
        // there rather than passed on from column to column.
        if (!fits(needed))
            nextColumn();

        if (newLetter) {
            // The space above a heading is dropped at a column's top.
            if (!atColumnTop())
                y_ += kHeadingAbove * kUnit;
            drawLetter(letter);
            letter_text_ = letter;
        }
        if (newGroup) {
            // No extra gap goes between a fresh letter heading and the group name under it.
            if (!atColumnTop() && !newLetter)
                y_ += kGroupAbove * kUnit;
            group.draw(&painter_, QPointF(left(column_), y_));
            y_ += groupHeight;
            group_text_ = headword;
            groupRow_ = row;
        } else if (index_ == SongBookIndex::Singer && atColumnTop()) {
            continued();
        }

        // The number, right-aligned in its fixed box, on the first line's baseline.
        const QString number = QString::number(song.songNo);
        // The number shares the baseline of the first line of the title, found as that line's top
        // plus its ascent.
        const qreal baseline = y_ + text.lineAt(0).y() + text.lineAt(0).ascent();
        painter_.setFont(number_);
        painter_.setPen(Qt::black);
        // The number ends at the gap before the texts, its width taken as its digit count times
        // the width of "0": for "123", 3 × digitWidth_ left of numberBox_ - gap.
        painter_.drawText(
            QPointF(left(column_) + numberBox_ - kNumberGap * kUnit - digitWidth_ * number.size(),
                    baseline),
            number);
        text.draw(&painter_, QPointF(left(column_) + numberBox_, y_));
        y_ += height + kEntryGap * kUnit;

        // firstHead_ is cleared at each page start, so it holds the page's first entry, while
        // lastHead_ follows every entry; finishPage prints both.
        if (firstHead_.isEmpty())
            firstHead_ = shown(headword);
        lastHead_ = shown(headword);
    }

    // Completes the last page of an index; nextColumn completes each page before it.
    void endIndex() { finishPage(); }

private:
    qreal left(int column) const {
        return kSideMargin * kUnit + column * (columnWidth_ + kGutter * kUnit);
    }
    // True while nothing has been placed in the current column yet.
    bool atColumnTop() const { return y_ <= columnTop_; }
    bool fits(qreal height) const {
        return atColumnTop() || y_ + height <= pageHeight_ - kBodyBottom * kUnit;
    }
    // Matches the advance drawLetter makes, so that fits() reserves exactly what the heading will
    // take.
    qreal letterHeight() const { return QFontMetricsF(letter_, &writer_).height() + 5 * kUnit; }

    // The caller has already started the writer's new page; the page's heads are cleared so the
    // running header lists only this page's entries.
    void startPage() {
        ++pages_;
        column_ = 0;
        y_ = kBodyTop * kUnit;
        columnTop_ = y_;
        firstHead_.clear();
        lastHead_.clear();
    }

    // From the last column it completes the header, rules and number of the current page before
    // opening a new one, since the painter draws only onto the current page.
    void nextColumn() {
        if (column_ + 1 < columns_) {
            ++column_;
            y_ = columnTop_;
            return;
        }
        finishPage();
        writer_.newPage();
        startPage();
    }

    // A singer's name again at the top of a column the group runs on into.
    void continued() {
        QTextLayout again;
        const qreal h = layoutPlain(again, shown(group_text_) + QStringLiteral(" (continued)"),
                                    group_, kGrey, columnWidth_);
        again.draw(&painter_, QPointF(left(column_), y_));
        y_ += h;
    }

    void drawLetter(const QString &letter) {
        const QFontMetricsF metrics(letter_, &writer_);
        painter_.setFont(letter_);
        painter_.setPen(Qt::black);
        painter_.drawText(QPointF(left(column_), y_ + metrics.ascent()), letter);
        // A 0.6-point rule 1.5 points below the letter's line, across the column.
        const qreal rule = y_ + metrics.height() + 1.5 * kUnit;
        painter_.setPen(QPen(kRule, 0.6 * kUnit));
        painter_.drawLine(QPointF(left(column_), rule),
                          QPointF(left(column_) + columnWidth_, rule));
        y_ += metrics.height() + 5 * kUnit;
    }

    // The running header (index, venue, first and last entry), the column
    // rules and the page number.
    void finishPage() {
        // Drawn after a page's entries, because the guide at the right needs the page's last
        // entry.
        const qreal top = kHeaderTop * kUnit;
        const qreal width = pageWidth_ - 2 * kSideMargin * kUnit;
        const QFontMetricsF plain(header_, &writer_), bold(headerBold_, &writer_);
        QString leftText = songbookpdf_IndexName(index_);
        if (!options_.heading.trimmed().isEmpty())
            leftText = options_.heading.simplified() + QStringLiteral("  \u00b7  ") + leftText;
        // The left part is cut to 42% of the text width, leaving the rest for the guide.
        leftText = plain.elidedText(leftText, Qt::ElideRight, width * 0.42);
        painter_.setPen(kGrey);
        painter_.setFont(header_);
        painter_.drawText(QPointF(kSideMargin * kUnit, top + plain.ascent()), leftText);
        if (!firstHead_.isEmpty()) {
            // Each of the guide's two heads gets 26% of the width; when a page holds only one
            // head, the dash and the second head are left out.
            const qreal part = width * 0.26;
            QString guide = bold.elidedText(firstHead_.simplified(), Qt::ElideRight, part);
            if (lastHead_ != firstHead_)
                guide += QStringLiteral(" \u2013 ") +
                         bold.elidedText(lastHead_.simplified(), Qt::ElideRight, part);
            painter_.setPen(Qt::black);
            painter_.setFont(headerBold_);
            painter_.drawText(
                QPointF(pageWidth_ - kSideMargin * kUnit - bold.horizontalAdvance(guide),
                        top + bold.ascent()),
                guide);
        }
        const qreal rule = top + plain.height() + 3 * kUnit;
        painter_.setPen(QPen(Qt::black, 0.6 * kUnit));
        painter_.drawLine(QPointF(kSideMargin * kUnit, rule),
                          QPointF(pageWidth_ - kSideMargin * kUnit, rule));

        painter_.setPen(QPen(kRule, 0.4 * kUnit));
        // Rules go only between columns that were reached: a page that ends in its second of three
        // columns gets a single rule.
        for (int c = 1; c <= column_ && c < columns_; ++c) {
            const qreal x = left(c) - kGutter * kUnit / 2;
            painter_.drawLine(QPointF(x, columnTop_),
                              QPointF(x, pageHeight_ - kBodyBottom * kUnit));
        }

        // pages_ counts the cover too, so this matches the page's place in the file.
        const QString number = QString::number(pages_);
        painter_.setPen(Qt::black);
        painter_.setFont(header_);
        painter_.drawText(QPointF((pageWidth_ - plain.horizontalAdvance(number)) / 2,
                                  pageHeight_ - kFooterBottom * kUnit),
                          number);
    }

    // Lays out an entry's texts (the singer after the title, smaller and
    // grey) within the column beside the number; returns the height.
    qreal layout(QTextLayout &layout, const QString &title, const QString &singer) {
        QString text = title;
        QVector<QTextLayout::FormatRange> formats;
        if (!singer.isEmpty()) {
            // Two spaces separate title and singer, so for the title "Hey" the singer's smaller
            // grey format starts at position 5.
            text += QStringLiteral("  ");
            QTextLayout::FormatRange range;
            range.start = text.size();
            range.length = singer.size();
            range.format.setFont(singer_);
            range.format.setForeground(kGrey);
            formats.append(range);
            text += singer;
        }
        layout.setText(text);
        layout.setFont(text_);
        layout.setFormats(formats);
        // Lines wrap within the width left beside the number box.
        return lines(layout, columnWidth_ - numberBox_);
    }

    qreal layoutPlain(QTextLayout &layout, const QString &text, const QFont &font,
                      const QColor &colour, qreal width) {
        layout.setText(text);
        layout.setFont(font);
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = text.size();
        range.format.setForeground(colour);
        layout.setFormats({range});
        return lines(layout, width);
    }

    // Breaks a layout into lines of `width`, every line on the pitch of the
    // layout's own font whatever fallback font a script brings in, so that
    // the columns keep an even rhythm; returns the height.
    qreal lines(QTextLayout &layout, qreal width) {
        // Metrics of the layout's own font, not of any fallback a line may use.
        const QFontMetricsF metrics(layout.font(), &writer_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        qreal height = 0;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // Each line is placed so that its baseline falls at the font's ascent below the top of
            // its slot; a line whose fallback font has a larger ascent moves up rather than
            // pushing the lines below it down.
            line.setPosition(QPointF(0, height + metrics.ascent() - line.ascent()));
            // The height is the line count times the font's line spacing, so two lines always take
            // 2 × lineSpacing.
            height += metrics.lineSpacing();
        }
        layout.endLayout();
        return height;
    }

    // A text block across `width` (wrapped, aligned); returns its height.
    qreal drawBlock(const QString &text, const QFont &font, const QColor &colour, qreal x, qreal y,
                    qreal width, Qt::Alignment align) {
        // Unlike lines(), a block takes each line's natural height, and it is drawn at once.
        QTextLayout block(text, font, &writer_);
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        block.setTextOption(option);
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = text.size();
        range.format.setForeground(colour);
        block.setFormats({range});
        qreal height = 0;
        block.beginLayout();
        for (;;) {
            QTextLine line = block.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        block.endLayout();
        block.draw(&painter_, QPointF(x, y));
        return height;
    }

    QPdfWriter &writer_;
    QPainter &painter_;
    const SongBookOptions &options_;
    // All in device units.
    qreal pageWidth_ = 0, pageHeight_ = 0, columnWidth_ = 0;
    int columns_ = 3;
    QFont text_, singer_, number_, group_, letter_, header_, headerBold_, indexTitle_, cover_;
    qreal digitWidth_ = 0, numberBox_ = 0;

    SongBookIndex index_ = SongBookIndex::Title;
    int pages_ = 0;
    int column_ = 0;
    // y_ is the next free position in the current column; columnTop_ is where the columns start on
    // this page.
    qreal y_ = 0, columnTop_ = 0;
    QString firstHead_, lastHead_;
    // The last letter heading and singer group name drawn, compared with each new entry and
    // repeated by continued().
    QString letter_text_, group_text_;
    // The row whose singer opened the current group; -1 when no group is open.
    int groupRow_ = -1;
};

// Hangul compatibility jamo of the 19 leading consonants, in their order.
const char16_t kHangulLeads[] = u"\u3131\u3132\u3134\u3137\u3138\u3139\u3141\u3142\u3143\u3145"
                                u"\u3146\u3147\u3148\u3149\u314a\u314b\u314c\u314d\u314e";

} // namespace

// The names shown on the cover, above each index and in the running header; an unknown value gives
// an empty name.
QString songbookpdf_IndexName(SongBookIndex index) {
    switch (index) {
    case SongBookIndex::Title:
        return QStringLiteral("Songs by Title");
    case SongBookIndex::Singer:
        return QStringLiteral("Songs by Singer");
    case SongBookIndex::Number:
        return QStringLiteral("Songs by Number");
    }
    return QString();
}

// Letter paper for the listed countries, A4 for every other.
QPageSize::PageSizeId songbookpdf_DefaultPaper(const QLocale &locale) {
    switch (locale.country()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::Mexico:
    case QLocale::Philippines:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::Venezuela:
    case QLocale::CostaRica:
    case QLocale::Guatemala:
    case QLocale::Panama:
    case QLocale::DominicanRepublic:
    case QLocale::PuertoRico:
        return QPageSize::Letter;
    default:
        return QPageSize::A4;
    }
}

// Compatibility decomposition splits accented letters into a base and combining marks, which are
// then dropped, so "Ça" becomes "Ca". Letters that do not decompose (Đ, Ø, Ł) are mapped by hand,
// and the rest is recomposed at the end.
QString songbookpdf_SortText(const QString &text) {
    const QString unfolded = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(unfolded.size());
    for (QChar c : unfolded) {
        const char16_t u = c.unicode();
        if ((u >= 0x0300 && u <= 0x036f) || (u >= 0x1ab0 && u <= 0x1aff) ||
            (u >= 0x1dc0 && u <= 0x1dff) || (u >= 0x20d0 && u <= 0x20ff) || u == 0x3099 ||
            u == 0x309a)
            continue; // Latin diacritics, kana voicing marks
        switch (u) {
        case 0x0110: // Đ
            out += QLatin1Char('D');
            continue;
        case 0x0111: // đ
            out += QLatin1Char('d');
            continue;
        case 0x00d8: // Ø
            out += QLatin1Char('O');
            continue;
        case 0x00f8: // ø
            out += QLatin1Char('o');
            continue;
        case 0x0141: // Ł
            out += QLatin1Char('L');
            continue;
        case 0x0142: // ł
            out += QLatin1Char('l');
            continue;
        default:
            break;
        }
        // Each katakana letter in this range lies 0x60 above its hiragana, so ア (U+30A2) becomes あ
        // (U+3042).
        if (u >= 0x30a1 && u <= 0x30f6) // katakana as hiragana
            out += QChar(char16_t(u - 0x60));
        else
            out += c;
    }
    return out.normalized(QString::NormalizationForm_C);
}

QString songbookpdf_Heading(const QString &text) {
    const QVector<uint> chars = songbookpdf_SortText(text).toUcs4();
    // An empty or all-mark text is listed under "#".
    if (chars.isEmpty())
        return QStringLiteral("#");
    uint c = chars[0];
    // Each leading consonant spans 21 × 28 = 588 syllables. 나 is U+B098, 0x498 = 1176 past U+AC00,
    // and 1176 / 588 = 2 picks ㄴ.
    if (c >= 0xac00 && c <= 0xd7a3) // a Hangul syllable: its leading consonant
        return QString(QChar(kHangulLeads[(c - 0xac00) / 588]));
    // The conjoining leading consonants U+1100 to U+1112 run in the same order as the table, so
    // each maps by its offset.
    if (c >= 0x1100 && c <= 0x1112)
        return QString(QChar(kHangulLeads[c - 0x1100]));
    // Thai and Lao vowels written before their consonant sort by the consonant.
    if (((c >= 0x0e40 && c <= 0x0e44) || (c >= 0x0ec0 && c <= 0x0ec4)) && chars.size() > 1)
        c = chars[1];
    // Digits, punctuation and other non-letters go under "#".
    if (!QChar::isLetter(c))
        return QStringLiteral("#");
    const uint upper = QChar::toUpper(c);
    return QString::fromUcs4(&upper, 1);
}

SongBookResult songbookpdf_WritePoster(const QString &path, const SongBookOptions &options) {
    SongBookResult result;
    // Fonts and painting need a QGuiApplication; without one nothing is opened or written.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        result.status = SongBookResult::NoApplication;
        return result;
    }
    const SongBookQr code = songbookqr_Encode(options.url.toUtf8());
    // An address that cannot be encoded fails before the file is touched.
    if (code.size <= 0) {
        result.status = SongBookResult::WriteFailed;
        return result;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.status = SongBookResult::OpenFailed;
        return result;
    }
    QPdfWriter writer(&file);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(options.paper));
    // Zero margins, because BookPainter measures every position from the page's corner.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setTitle(QStringLiteral("Find your song"));
    writer.setCreator(QStringLiteral("Zephra Media HDD Manager"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        // Cancelling leaves any existing file at the path as it was.
        file.cancelWriting();
        result.status = SongBookResult::WriteFailed;
        return result;
    }
    BookPainter book(writer, painter, options);
    book.poster(code);
    painter.end();
    result.pages = book.pages();
    // The poster replaces the file only when commit succeeds.
    if (!file.commit())
        result.status = SongBookResult::WriteFailed;
    return result;
}

// Gives the order of the songs given as parallel lists, ranked exactly as the PDF would rank them.
std::vector<int> songbookpdf_Order(SongBookIndex index, const QLocale &locale,
                                   const QVector<qint32> &numbers, const QStringList &titles,
                                   const QStringList &singers) {
    Songs songs;
    // Lists of unequal length are cut to the shortest.
    const int count = std::min({numbers.size(), titles.size(), singers.size()});
    for (int i = 0; i < count; ++i) {
        SongListEntry entry;
        entry.songNo = QByteArray::number(numbers[i]);
        entry.title = titles[i].toUtf8();
        entry.singer = singers[i].toUtf8();
        // The first song refused by the size limit ends the list.
        if (!songs.add(entry))
            break;
    }
    return sortedOrder(songs, index, makeCollator(locale));
}

SongBookResult songbookpdf_Write(sqlite3 *db, const QString &path, const SongBookOptions &options,
                                 const RunHooks &hooks) {
    SongBookResult result;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        result.status = SongBookResult::NoApplication;
        return result;
    }

    Songs songs;
    bool fitted = true;
    // Returning fitted from the callback passes a refused song on to the reader, so the book keeps
    // the songs before it.
    const SongListResult read =
        songlistfile_Read(db, options.filter, options.includeMidi, [&](const SongListEntry &entry) {
            fitted = songs.add(entry);
            return fitted;
        });
    // Any result other than Written counts as a failed query, and nothing is written.
    if (read.status != SongListResult::Written) {
        result.status = SongBookResult::QueryFailed;
        return result;
    }
    result.songs = songs.size();

    // Only a regular file is written or replaced: a device, a pipe or a
    // socket under that name is left alone.
    const QFileInfo there(path);
    QSaveFile file(path);
    // One unit of work per song per index: 1000 songs in two indexes make 2000.
    const int total = songs.size() * options.indexes.size();
    if ((there.exists() && !there.isFile()) || !file.open(QIODevice::WriteOnly)) {
        result.status = SongBookResult::OpenFailed;
        result.summary.failed = total;
        return result;
    }
    QPdfWriter writer(&file);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(options.paper));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setTitle(options.heading.trimmed().isEmpty() ? QStringLiteral("Song Book")
                                                        : options.heading.simplified());
    writer.setCreator(QStringLiteral("Zephra Media HDD Manager"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        file.cancelWriting();
        result.status = SongBookResult::WriteFailed;
        result.summary.failed = total;
        return result;
    }
    painter.setRenderHint(QPainter::TextAntialiasing);

    // One collator serves every index of the book.
    const QCollator collator = makeCollator(options.locale);
    BookPainter book(writer, painter, options);
    book.cover(songs.size());
    int done = 0;
    bool stopped = false;
    for (SongBookIndex index : options.indexes) {
        const std::vector<int> order = sortedOrder(songs, index, collator);
        book.beginIndex(index);
        if (order.empty())
            book.noSongs();
        for (int row : order) {
            book.entry(songs, row);
            // Every 256 entries it reports progress, lets the caller keep its interface alive, and
            // checks for a stop.
            if (++done % 256 == 0) {
                if (hooks.progress)
                    hooks.progress(done, total);
                if (hooks.keepResponsive)
                    hooks.keepResponsive();
                if (hooks.stopRequested && hooks.stopRequested()) {
                    stopped = true;
                    break;
                }
            }
        }
        // The page in progress is completed even when stopping, before the loop is left.
        book.endIndex();
        if (stopped)
            break;
    }
    painter.end();
    result.pages = book.pages();
    result.summary.done = done;
    if (stopped) {
        // A stopped book is discarded, and any earlier file at the path is kept.
        file.cancelWriting();
        result.status = SongBookResult::Stopped;
        result.summary.stopped = true;
        return result;
    }
    // The last report reaches the total even when the count of done entries is not a multiple of
    // 256.
    if (hooks.progress)
        hooks.progress(total, total);
    // Only a successful commit replaces the file; a failed one counts every unit as failed.
    if (!file.commit()) {
        result.status = SongBookResult::WriteFailed;
        result.summary.failed = total;
    } else {
        result.summary.stored = total;
    }
    return result;
}
