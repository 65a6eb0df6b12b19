// The songbook command: the printable song book as a PDF.
#include "clicommon.h"

#include "progressbar.h"
#include "songbook.h"
#include "songbookhtml.h"
#include "songbookpdf.h"
#include "songbookqr.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace cli {

namespace {

// Only these three lowercase words are accepted, compared case for case. On any other text it
// returns false and leaves *index unchanged.
bool parseIndex(const QString &text, SongBookIndex *index) {
    if (text == QLatin1String("title"))
        *index = SongBookIndex::Title;
    else if (text == QLatin1String("singer"))
        *index = SongBookIndex::Singer;
    else if (text == QLatin1String("number"))
        *index = SongBookIndex::Number;
    else
        return false;
    return true;
}

// True when the disk's KARAOKE folder holds the database, in any letter case.
bool hasBook(const QString &disk) {
    // The message from resolveDisk is not used here. If the disk cannot be resolved, openDisk runs
    // later and reports why.
    QString root, message;
    if (DeviceSession::resolveDisk(disk, true, &root, &message) != kCliOk)
        return true; // the opening tells what is wrong
    const QDir karaoke(QDir(root).filePath(QStringLiteral("KARAOKE")));
    // Only the file name is matched as a pattern. The KARAOKE folder is taken at the exact path
    // built above.
    return !karaoke.entryList({QStringLiteral("ZephraDevice.db")}, QDir::Files).isEmpty();
}

// The page for phones; its statuses told as the PDF's are.
int writeHtml(sqlite3 *db, const QString &out, const SongBookOptions &options, const QString &name,
              CliIo &io) {
    // The bar is made before the writer runs, so the hooks from barHooks can report into it. It is
    // finished before any result line is printed.
    ProgressBar bar(io.err, QStringLiteral("songbook"), io.progress);
    const SongBookHtmlResult result = songbookhtml_Write(db, out, options, barHooks(bar));
    bar.finish();
    // Exit codes on this path: open, write and query failures give kCliUsage, and a stop gives
    // kCliProblems. The PDF path in runSongbook gives kCliProblems for open and write failures.
    switch (result.status) {
    case SongBookHtmlResult::Written:
        print(io.out, QStringLiteral("%1 songs written to %2 (%3 bytes)\n")
                          .arg(result.songs)
                          .arg(out)
                          .arg(result.bytes));
        return kCliOk;
    case SongBookHtmlResult::OpenFailed:
    case SongBookHtmlResult::WriteFailed:
        return fail(io, name, QStringLiteral("%1 cannot be written").arg(out), kCliUsage);
    case SongBookHtmlResult::QueryFailed:
        return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    case SongBookHtmlResult::Stopped:
        return fail(io, name, QStringLiteral("stopped; no file was written"), kCliProblems);
    }
    // Reached only if the status holds a value that none of the cases above names.
    return kCliUsage;
}

} // namespace

// Every option and OUT are checked before the disk is opened. A bad value therefore fails before
// anything on the device is touched. The disk is then opened read-only, and the poster, the HTML
// page or the PDF is written.
int runSongbook(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral(
                 "Writes the printable song book to OUT: a cover with the heading, the song count "
                 "and the date, then each index on its own pages in columns, with letter "
                 "headings, a running header and page numbers. Songs numbered from 800000 up "
                 "(MIDI) only with --midi."));
    parser.addPositionalArgument(
        QStringLiteral("OUT"),
        QStringLiteral("The PDF or HTML file to write (replaced when there)."));
    const QCommandLineOption by(
        QStringLiteral("by"),
        QStringLiteral("An index: title, singer or number; repeat it for several, printed in the "
                       "order given (default: title, then singer)."),
        QStringLiteral("INDEX"));
    const QCommandLineOption country(
        QStringLiteral("country"),
        QStringLiteral("Only songs of this country (%1).").arg(countryList()),
        QStringLiteral("NAME"));
    const QCommandLineOption paper(
        QStringLiteral("paper"),
        QStringLiteral("a4 or letter (default: the locale's custom, else a4)."),
        QStringLiteral("SIZE"));
    const QCommandLineOption columns(
        QStringLiteral("columns"),
        QStringLiteral("Columns per page, 1 to %1 (default 3).").arg(kSongBookMaxColumns),
        QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption heading(
        QStringLiteral("heading"),
        QStringLiteral("The venue's name on the cover and the page headers."),
        QStringLiteral("TEXT"));
    const QCommandLineOption midi(QStringLiteral("midi"),
                                  QStringLiteral("Includes the songs numbered from 800000 up."));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("pdf, or html for the searchable page for phones (default: from OUT's "
                       "extension, .html or .htm for the page, else pdf)."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption url(
        QStringLiteral("url"),
        QStringLiteral("Where the song book page for phones will be hosted (http or https): a QR "
                       "code to it is printed on the cover."),
        QStringLiteral("URL"));
    const QCommandLineOption poster(
        QStringLiteral("poster"),
        QStringLiteral("Writes a one-page poster for the tables instead of the book: \"Find your "
                       "song: scan me\" with the QR code of --url."));
    parser.addOptions({by, country, paper, columns, heading, midi, format, url, poster});
    // Exactly two positional arguments are taken: the disk, then OUT. A negative result means the
    // run goes on. Any other value is the exit code to return as is.
    const int parsed = parseArguments(parser, name, args, 2, 2, io);
    if (parsed >= 0)
        return parsed;

    SongBookOptions options;
    // The locale is used below to pick the default paper, and it is carried in options for the
    // writers.
    options.locale = QLocale::system();
    // Giving --by at all replaces the default indexes entirely. Values are kept in the order given
    // and duplicates are not removed, so "--by title --by title" prints the title index twice.
    if (parser.isSet(by)) {
        options.indexes.clear();
        for (const QString &text : parser.values(by)) {
            SongBookIndex index;
            if (!parseIndex(text, &index))
                return fail(
                    io, name,
                    QStringLiteral("unknown index '%1'; use title, singer or number").arg(text),
                    kCliUsage);
            options.indexes.append(index);
        }
    }
    if (parser.isSet(country)) {
        // A negative code means the name is unknown.
        options.filter.nationalCode = countryCode(parser.value(country), true);
        if (options.filter.nationalCode < 0)
            return fail(io, name,
                        QStringLiteral("unknown country '%1'; use one of %2")
                            .arg(parser.value(country), countryList()),
                        kCliUsage);
    }
    // The locale's default is set first, and --paper overrides it. The value is lowercased, so
    // "A4" and "Letter" are accepted too.
    options.paper = songbookpdf_DefaultPaper(options.locale);
    if (parser.isSet(paper)) {
        const QString size = parser.value(paper).toLower();
        if (size == QLatin1String("a4"))
            options.paper = QPageSize::A4;
        else if (size == QLatin1String("letter"))
            options.paper = QPageSize::Letter;
        else
            return fail(
                io, name,
                QStringLiteral("unknown paper '%1'; use a4 or letter").arg(parser.value(paper)),
                kCliUsage);
    }
    bool numeric = false;
    // --columns has the default "3", so a value is always present. Text such as "abc" or "2.5"
    // fails toInt. "0" parses but is below the range, so it fails too.
    options.columns = parser.value(columns).toInt(&numeric);
    if (!numeric || options.columns < 1 || options.columns > kSongBookMaxColumns)
        return fail(io, name,
                    QStringLiteral("--columns takes a number from 1 to %1, not '%2'")
                        .arg(kSongBookMaxColumns)
                        .arg(parser.value(columns)),
                    kCliUsage);
    // The heading is empty when --heading is not given.
    options.heading = parser.value(heading);
    options.includeMidi = parser.isSet(midi);

    // Positional 0 is the disk and positional 1 is OUT. OUT is made absolute against the current
    // directory, so messages and the writers see the full path.
    const QString out = QDir().absoluteFilePath(parser.positionalArguments().at(1));
    if (QFileInfo(out).isDir())
        return fail(io, name, QStringLiteral("%1 is a folder; give a file name").arg(out),
                    kCliUsage);
    // This catches a path that exists but is not a regular file. A missing OUT passes and is
    // created by the writer.
    if (QFileInfo(out).exists() && !QFileInfo(out).isFile())
        return fail(io, name,
                    QStringLiteral("%1 is not a regular file (a device, pipe or socket); give "
                                   "a file name")
                        .arg(out),
                    kCliUsage);
    // This check runs before openDisk, so a disk without the database gets the rebuild hint rather
    // than a generic open failure.
    if (!hasBook(parser.positionalArguments().at(0)))
        return fail(io, name,
                    QStringLiteral("the disk has no song book (KARAOKE/ZephraDevice.db); "
                                   "'zephra-hdd-cli rebuild' makes one from the song files"),
                    kCliUsage);

    // The format is guessed from the extension, in any case. "book.HTM" gives the HTML page and
    // "book.txt" gives a PDF. An explicit --format, matched in any case, overrides the guess.
    bool html = out.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
                out.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
    if (parser.isSet(format)) {
        const QString chosen = parser.value(format).toLower();
        if (chosen != QLatin1String("html") && chosen != QLatin1String("pdf"))
            return fail(
                io, name,
                QStringLiteral("unknown format '%1'; use pdf or html").arg(parser.value(format)),
                kCliUsage);
        html = chosen == QLatin1String("html");
    }

    if (parser.isSet(url)) {
        // The address must parse in strict mode, name a host and use http or https. Its length is
        // counted in UTF-8 bytes, so a non-ASCII character counts for more than one. The text is
        // stored exactly as given.
        const QUrl address(parser.value(url), QUrl::StrictMode);
        if (!address.isValid() || address.host().isEmpty() ||
            (address.scheme() != QLatin1String("http") &&
             address.scheme() != QLatin1String("https")) ||
            parser.value(url).toUtf8().size() > kSongBookQrMaxBytes)
            return fail(io, name,
                        QStringLiteral("--url takes an http or https address of at most %1 "
                                       "bytes, not '%2'")
                            .arg(kSongBookQrMaxBytes)
                            .arg(parser.value(url)),
                        kCliUsage);
        options.url = parser.value(url);
    }
    // This is checked after --url so that options.url is set only for a valid address. When OUT is
    // HTML, the HTML message is given even if --url is also missing.
    if (parser.isSet(poster) && (html || options.url.isEmpty()))
        return fail(io, name,
                    html ? QStringLiteral("--poster writes a PDF; give OUT.pdf")
                         : QStringLiteral("--poster needs --url, the address the code leads to"),
                    kCliUsage);

    // openDisk returns a nonzero exit code on failure, and it has already reported why.
    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io, DeviceSession::ReadOnly))
        return rc;
    // The poster is made from OUT and the options alone, without the book's database, though the
    // disk has still been opened and checked.
    if (parser.isSet(poster)) {
        const SongBookResult written = songbookpdf_WritePoster(out, options);
        // Every status other than Written is reported as OUT not being writable.
        if (written.status != SongBookResult::Written)
            return fail(io, name, QStringLiteral("%1 cannot be written").arg(out), kCliUsage);
        print(io.out, QStringLiteral("poster written to %1\n").arg(out));
        return kCliOk;
    }
    if (html)
        return writeHtml(device.db(), out, options, name, io);

    ProgressBar bar(io.err, QStringLiteral("songbook"), io.progress);
    // The PDF is written the same way as the HTML page, but its result also counts pages.
    const SongBookResult result = songbookpdf_Write(device.db(), out, options, barHooks(bar));
    bar.finish();
    switch (result.status) {
    case SongBookResult::Written:
        print(io.out, QStringLiteral("%1 songs, %2 pages written to %3\n")
                          .arg(result.songs)
                          .arg(result.pages)
                          .arg(out));
        return kCliOk;
    // The PDF writer reports this status when it cannot use fonts in this process. It maps to
    // kCliUsage.
    case SongBookResult::NoApplication:
        return fail(io, name, QStringLiteral("the fonts cannot be used in this process"),
                    kCliUsage);
    case SongBookResult::OpenFailed:
    case SongBookResult::WriteFailed:
        // On the PDF path, open and write failures give kCliProblems, unlike the HTML path.
        return fail(io, name, QStringLiteral("%1 cannot be written").arg(out), kCliProblems);
    case SongBookResult::QueryFailed:
        return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    case SongBookResult::Stopped:
        return fail(io, name, QStringLiteral("stopped; no file was written"), kCliProblems);
    }
    // Reached only for a status value that none of the cases names.
    return kCliUsage;
}

} // namespace cli
