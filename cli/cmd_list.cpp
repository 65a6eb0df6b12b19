// The list command: the song book in the song list file's format, CSV or JSON.
#include "clicommon.h"

#include "catalog.h"
#include "csv.h"
#include "songbook.h"
#include "songlistfile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

int runList(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(
        parser,
        QStringLiteral(
            "Prints the song book, ordered by title and singer. The format 'list' is exactly the "
            "song list file's: UTF-8, CR LF line ends, fields joined by '|' with a header line. "
            "Songs numbered from 800000 up (MIDI) only with --midi."));
    const QCommandLineOption country(
        QStringLiteral("country"),
        QStringLiteral("Only songs of this country (%1).").arg(countryList()),
        QStringLiteral("NAME"));
    const QCommandLineOption title(QStringLiteral("title"),
                                   QStringLiteral("Only songs whose title contains TEXT (% and _ "
                                                  "are wildcards)."),
                                   QStringLiteral("TEXT"));
    const QCommandLineOption singer(QStringLiteral("singer"),
                                    QStringLiteral("Only songs whose singer contains TEXT."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption midi(QStringLiteral("midi"),
                                  QStringLiteral("Includes the songs numbered from 800000 up."));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("list (default), csv or json. csv has the "
                                                   "columns number, title, singer, country, "
                                                   "type, extension: the sheet that 'apply' "
                                                   "reads back."),
                                    QStringLiteral("FORMAT"), QStringLiteral("list"));
    const QCommandLineOption excel(QStringLiteral("excel"),
                                   QStringLiteral("csv for a spreadsheet program: a UTF-8 byte "
                                                  "order mark and CR LF line ends."));
    parser.addOptions({country, title, singer, midi, format, excel});
    // The disk is the one required positional argument. A non-negative result is an exit status
    // that ends the command; a negative one lets it go on.
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    songbook::Filter filter;
    if (parser.isSet(country)) {
        // The second argument is passed as true here. A negative code means the name is unknown,
        // and that is reported together with the accepted names.
        filter.nationalCode = countryCode(parser.value(country), true);
        if (filter.nationalCode < 0)
            return fail(io, name,
                        QStringLiteral("unknown country '%1'; use one of %2")
                            .arg(parser.value(country), countryList()),
                        kCliUsage);
    }
    filter.title = parser.value(title);
    filter.singer = parser.value(singer);
    // When --format is absent this is "list", the option's default value; any other text than
    // list, csv or json is refused before the disk is touched.
    const QString form = parser.value(format);
    if (form != QLatin1String("list") && form != QLatin1String("csv") &&
        form != QLatin1String("json"))
        return fail(io, name,
                    QStringLiteral("unknown format '%1'; use list, csv or json").arg(form),
                    kCliUsage);

    // This check also runs before the disk opens, so a wrong combination of options never needs a
    // disk.
    if (parser.isSet(excel) && form != QLatin1String("csv"))
        return fail(io, name, QStringLiteral("--excel goes with --format csv"), kCliUsage);
    // Only the csv branch uses lineEnd; the list format takes its line ends from
    // songlistfile_AppendLine.
    const QByteArray lineEnd = parser.isSet(excel) ? "\r\n" : "\n";

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io, DeviceSession::ReadOnly))
        return rc;
    QHash<int, QString> extensions;
    // The file extensions are only looked up for csv. They are keyed by song number as an int,
    // matching e.songNo.toInt() below.
    if (form == QLatin1String("csv"))
        extensions = catalog::videoExtensions(device.db());

    QByteArray buffer;
    if (form == QLatin1String("list"))
        buffer = songlistfile_Header();
    else if (form == QLatin1String("csv"))
        buffer = (parser.isSet(excel) ? QByteArray(catalog::kUtf8Bom) : QByteArray()) +
                 "number,title,singer,country,type,extension" + lineEnd;
    else
        buffer = "[";
    // Stays true until the callback has run once. The JSON branch uses it to pick the separator
    // and the closing text.
    bool first = true;
    const SongListResult result =
        songlistfile_Read(device.db(), filter, parser.isSet(midi), [&](const SongListEntry &e) {
            if (form == QLatin1String("list")) {
                songlistfile_AppendLine(buffer, e);
            } else if (form == QLatin1String("csv")) {
                using catalog::csvField;
                // CDG songs always get "cdg". A number missing from the map yields an empty
                // QString, so its extension field is empty.
                const QString extension =
                    e.type == "CDG" ? QStringLiteral("cdg") : extensions.value(e.songNo.toInt());
                buffer += csvField(e.songNo) + ',' + csvField(e.title) + ',' + csvField(e.singer) +
                          ',' + csvField(e.country) + ',' + csvField(e.type) + ',' +
                          csvField(extension.toUtf8()) + lineEnd;
            } else {
                // toLongLong turns a non-numeric songNo into 0.
                const QJsonObject song{{QStringLiteral("songNo"), e.songNo.toLongLong()},
                                       {QStringLiteral("title"), QString::fromUtf8(e.title)},
                                       {QStringLiteral("singer"), QString::fromUtf8(e.singer)},
                                       {QStringLiteral("country"), QString::fromUtf8(e.country)},
                                       {QStringLiteral("type"), QString::fromUtf8(e.type)}};
                // For two songs the output is "[", "\n  {...}", ",\n  {...}", then "\n]\n" at the
                // end. With no songs it is just "[]\n".
                buffer +=
                    (first ? "\n  " : ",\n  ") + QJsonDocument(song).toJson(QJsonDocument::Compact);
            }
            first = false;
            // The buffer is written out at 256 * 1024 = 262144 bytes, so a large book never sits
            // whole in memory. resize(0) empties it for the next entries.
            if (buffer.size() >= 256 * 1024) {
                std::fwrite(buffer.constData(), 1, std::size_t(buffer.size()), io.out);
                buffer.resize(0);
            }
            // Returning true asks the reader to go on to the next entry.
            return true;
        });
    if (form == QLatin1String("json"))
        buffer += first ? "]\n" : "\n]\n";
    // Whatever was gathered is written even when reading failed, so partial output can come before
    // the error message.
    std::fwrite(buffer.constData(), 1, std::size_t(buffer.size()), io.out);
    // Any status other than Written is reported as an unreadable book with kCliUsage, after the
    // output.
    if (result.status != SongListResult::Written)
        return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    return kCliOk;
}

} // namespace cli
