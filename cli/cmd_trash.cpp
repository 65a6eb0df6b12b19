// The trash command: what the trash holds, and emptying it.
#include "clicommon.h"

#include "songtrash.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

// This is outside the unnamed namespace, so other commands can print the same summary. The count
// includes entries that cannot be restored. The size is shown in MiB to one decimal: 3670016 bytes
// divided by 1048576 prints "3.5".
QString trashSizeLine(const QString &root) {
    const QVector<TrashEntry> entries = songtrash_List(root);
    const qint64 bytes = songtrash_Size(root);
    return QStringLiteral("the trash holds %1 songs (%2 MiB); 'zephra-hdd-cli trash' lists them\n")
        .arg(entries.size())
        .arg(QString::number(double(bytes) / (1 << 20), 'f', 1));
}

namespace {

// An ISO 8601 time with milliseconds, used for both the JSON and the table, so the two outputs
// agree.
QString whenText(const QDateTime &when) {
    return when.toString(Qt::ISODateWithMs);
}

} // namespace

int runTrash(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral(
                 "Lists the songs in the disk's trash (KARAOKE/Trash): each removed song's "
                 "files and rows, kept there until the trash is emptied. --empty removes them "
                 "for good (with --older-than, only those removed more than DAYS days ago)."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Prints a JSON array of objects (id, when, "
                                                 "number, title, singer, size)."));
    const QCommandLineOption empty(QStringLiteral("empty"),
                                   QStringLiteral("Removes the trashed songs for good."));
    const QCommandLineOption older(QStringLiteral("older-than"),
                                   QStringLiteral("With --empty: only songs trashed more than "
                                                  "DAYS days ago."),
                                   QStringLiteral("DAYS"));
    parser.addOptions({json, empty, older});
    // Exactly one positional argument: the disk.
    if (const int rc = parseArguments(parser, name, args, 1, 1, io); rc >= 0)
        return rc;
    // -1 means no age limit: --empty then takes every trashed song.
    int days = -1;
    if (parser.isSet(older)) {
        bool ok = false;
        // "0" is accepted, which sets the cutoff to the current time.
        days = parser.value(older).toInt(&ok);
        if (!ok || days < 0)
            return fail(io, name,
                        QStringLiteral("--older-than takes a number of days, not '%1'")
                            .arg(parser.value(older)),
                        kCliUsage);
        // The number is checked before the pairing, so "--older-than x" without --empty reports
        // the bad number first.
        if (!parser.isSet(empty))
            return fail(io, name, QStringLiteral("--older-than goes with --empty"), kCliUsage);
    }
    if (parser.isSet(empty) && parser.isSet(json))
        return fail(io, name, QStringLiteral("--json lists; it does not go with --empty"),
                    kCliUsage);

    // The disk is opened for change only when emptying; listing only reads it.
    DeviceSession device;
    if (const int rc =
            openDisk(device, parser, name, io,
                     parser.isSet(empty) ? DeviceSession::Change : DeviceSession::ReadOnly))
        return rc;

    if (parser.isSet(empty)) {
        // With no age limit an invalid QDateTime is passed. Otherwise the cutoff is now in UTC
        // minus the days: --older-than 7 gives seven days before the current time.
        const QDateTime before =
            days < 0 ? QDateTime() : QDateTime::currentDateTimeUtc().addDays(-days);
        const QStringList removed = songtrash_EmptyOlderThan(device.root(), before);
        print(io.out,
              QStringLiteral("%1 songs removed from the trash for good\n").arg(removed.size()));
        print(io.out, trashSizeLine(device.root()));
        return kCliOk;
    }

    // An entry with a problem is reported on the error stream but is still listed. It makes the
    // exit code kCliProblems.
    const QVector<TrashEntry> entries = songtrash_List(device.root());
    int unusable = 0;
    for (const TrashEntry &e : entries)
        if (!e.problem.isEmpty()) {
            print(io.err, QStringLiteral("%1 %2: %3 cannot be restored: %4\n")
                              .arg(QLatin1String(kProgram), name, e.id, e.problem));
            ++unusable;
        }
    if (parser.isSet(json)) {
        QJsonArray array;
        // size is passed as a double, the number type of JSON.
        for (const TrashEntry &e : entries)
            array.append(QJsonObject{{QStringLiteral("id"), e.id},
                                     {QStringLiteral("when"), whenText(e.when)},
                                     {QStringLiteral("number"), e.songNo},
                                     {QStringLiteral("title"), e.title},
                                     {QStringLiteral("singer"), e.singer},
                                     {QStringLiteral("size"), double(e.size)}});
        const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
        // The JSON is written as raw bytes with no summary line after it, so the output stays a
        // single JSON document.
        std::fwrite(text.constData(), 1, std::size_t(text.size()), io.out);
        return unusable ? kCliProblems : kCliOk;
    }
    // This is checked after the JSON branch, so --json on an empty trash prints an empty array
    // rather than this message.
    if (entries.isEmpty()) {
        print(io.out, QStringLiteral("the trash is empty\n"));
        return kCliOk;
    }
    // The table is tab-separated with a header row, and the summary line follows it.
    QString text = QStringLiteral("id\twhen\tnumber\ttitle\tsinger\tsize\n");
    for (const TrashEntry &e : entries)
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                    .arg(e.id, whenText(e.when))
                    .arg(e.songNo)
                    .arg(e.title, e.singer)
                    .arg(e.size);
    print(io.out, text);
    print(io.out, trashSizeLine(device.root()));
    return unusable ? kCliProblems : kCliOk;
}

} // namespace cli
