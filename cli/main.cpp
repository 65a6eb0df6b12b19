// zephra-hdd-cli: batch work on a karaoke player's disk from a command line.
#include "commands.h"
#include "errorlog.h"
#include "progressbar.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextCodec>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

void onInterrupt(int) {
    cli_RequestStop();
}

// The libraries' debug lines and diagnostic lines are meant for a debugger,
// not for the operator: every outcome reaches the terminal through the
// commands' own messages.
void dropLogMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char *argv[]) {
    qInstallMessageHandler(dropLogMessage);
    // The song book draws its pages with fonts, which need Qt GUI; it runs on
    // the offscreen platform, so that no display is needed. Every other
    // command stays a plain core application.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "songbook") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app.reset(new QGuiApplication(argc, argv));
    } else {
        app.reset(new QCoreApplication(argc, argv));
    }
    QCoreApplication::setApplicationName(QStringLiteral("zephra-hdd-cli"));

    // The first Ctrl-C stops the running job cleanly (the copy in progress is
    // cancelled and leaves no partial song); a second one ends the process.
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    // A command line keeps log.txt in its working folder unless that folder
    // cannot take it; then the log goes to the per-user state folder.
    ErrorLog_SetPath(ErrorLog_ChoosePath(true));

    CliIo io;
    io.progress = cli_IsTerminal(STDERR_FILENO);
    io.interactive = io.progress && cli_IsTerminal(STDIN_FILENO);
    io.readAnswer = []() {
        QTextStream in(stdin);
        return in.readLine();
    };
    // The arguments as given: decoded without dropping a leading byte order
    // mark (which the text rule refuses rather than losing it unseen).
    QStringList arguments;
    QTextCodec *codec = QTextCodec::codecForLocale();
    for (int i = 1; i < argc; ++i) {
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        arguments << codec->toUnicode(argv[i], int(std::strlen(argv[i])), &state);
    }
    const int status = cli_Main(arguments, io);
    std::fflush(stdout);
    return status;
}
