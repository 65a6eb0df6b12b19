/*
 * Supplies what the program needs before its window: the help and version texts, the scan of the
 * command line for -h/--help or -v/--version, the icon built from PNGs of six sizes, and the
 * desktop entry's id. app_AnswerInfoOptions uses only QString and stdio, so main can call it
 * before any QApplication exists. app_Icon registers the icons resource itself on each call.
 */
#include "startup.h"

#include "version.h"

namespace {

// The command name shown in both the version line and the help's usage line.
constexpr char kProgram[] = "zephra-hdd-manager";

// Rendered from icons/zephra-hdd-manager.svg; PNG needs no image plugin.
const int kIconSizes[] = {16, 32, 48, 64, 128, 256};

} // namespace

QString app_VersionText() {
    return QStringLiteral("%1 %2").arg(QLatin1String(kProgram), QLatin1String(kZephraVersion));
}

QString app_HelpText() {
    return QStringLiteral(
               "Usage: %1 [options]\n"
               "Prepares and maintains the hard disk of a karaoke player: choose the player's "
               "disk, import video files and CDG+MP3 pairs as songs, browse and edit the song "
               "book, delete and export songs, save the song list, prepare a new disk's folder "
               "tree and rebuild the song book from the song files.\n"
               "\n"
               "Options:\n"
               "  -h, --help     Shows this help.\n"
               "  -v, --version  Shows the version.\n"
               "\n"
               "Qt's own options (for example -platform or -style) are accepted too.\n"
               "\n"
               "Keys in the song book: F1 saves the song list file (text, fields separated "
               "by |); F8 exports the ticked songs as media files; Ctrl+P saves the "
               "song book (a PDF, or a page for phones); F2 or a double-click edits the current "
               "cell; Tab moves from "
               "control to control.\n"
               "\n"
               "Error log: log.txt in the working folder when the program is started from a "
               "terminal (its standard input is a terminal) and the folder is writable; "
               "otherwise $XDG_STATE_HOME/zephra-hdd-manager/log.txt "
               "(~/.local/state/zephra-hdd-manager/log.txt when XDG_STATE_HOME is not set).\n")
        .arg(QLatin1String(kProgram));
}

int app_AnswerInfoOptions(const QStringList &arguments, std::FILE *out) {
    QString text;
    // Arguments are scanned in order and the scan stops at the first info option, so "-v -h"
    // prints only the version. Any other argument, Qt's options included, is passed over.
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            text = app_HelpText();
            break;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            text = app_VersionText() + QLatin1Char('\n');
            break;
        }
    }
    // With no info option the text stays empty, and -1 tells main to go on starting.
    if (text.isEmpty())
        return -1;
    // The text is written as UTF-8 bytes and flushed, so all of it is out before main returns.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out);
    std::fflush(out);
    return 0;
}

QIcon app_Icon() {
    // The resource lives in this static library: register it before use.
    Q_INIT_RESOURCE(icons);
    QIcon icon;
    // Each size is added from its own file: 48 gives :/icons/48.png at 48x48. This lets Qt draw
    // from the closest size.
    for (const int size : kIconSizes)
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

QString app_DesktopId() {
    return QStringLiteral("org.zephramedia.HddManager");
}
