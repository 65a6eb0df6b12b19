// The prepare command: the folder tree of a new disk.
#include "clicommon.h"

#include "devicetree.h"
#include "disksession.h"

namespace cli {

int runPrepare(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral("Creates the folder tree of a new player's disk: KARAOKE, the numbered "
                            "SONG folders and the USER folders. Folders that exist already stay "
                            "as they are, with their content."));
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    QString root, message;
    if (const int rc =
            DeviceSession::resolveDisk(parser.positionalArguments().at(0), false, &root, &message))
        return fail(io, name, message, rc);
    // The disk is held from the moment its KARAOKE folder exists (the lock
    // file lies in it) until the tree is complete.
    // The disk's session (without a book: there may be none yet) holds it.
    FolderTreeReport karaoke;
    DiskSession session;
    if (ensureFolder(deviceTree_Join(root, QStringLiteral("KARAOKE")), karaoke) &&
        !session.open(root, DiskSession::Change, QLatin1String(kProgram), nullptr, &message))
        return fail(io, name, message, kCliUsage);
    FolderTreeReport tree = buildFolderTree(root);
    tree.created += karaoke.created;
    for (const QString &folder : tree.failed)
        print(io.err, QStringLiteral("%1 %2: folder %3 could not be created\n")
                          .arg(QLatin1String(kProgram), name, folder));
    print(io.out,
          QStringLiteral("%1: %2 folders created, %3 there already%4\n")
              .arg(root)
              .arg(tree.created)
              .arg(kDeviceTreeFolderCount - tree.created - tree.failed.size())
              .arg(tree.failed.isEmpty() ? QString()
                                         : QStringLiteral(", %1 failed").arg(tree.failed.size())));
    return tree.failed.isEmpty() ? kCliOk : kCliProblems;
}

} // namespace cli
