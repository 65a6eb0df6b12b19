// The tool's sync command in a process that ends itself with SIGKILL at one
// step of its song changes, as a crash or a pulled plug would end it.
//
//   sync_killed STEP SOURCE TARGET... [options]
//
// STEP counts the steps of every change of the run (records written, moves,
// removals, rows) from 1; 0 never kills, and the run prints "steps N" on
// stderr at its end so that a test knows how many there are.
#include "commands.h"
#include "songchange.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: sync_killed STEP SOURCE TARGET... [options]\n");
        return 2;
    }
    const int killAt = std::atoi(argv[1]);
    static std::atomic<int> steps{0};
    songchange_SetStepSeamForTests([killAt](int step) {
        steps = step;
        if (step == killAt)
            ::kill(::getpid(), SIGKILL);
        return false;
    });
    QStringList arguments{QStringLiteral("sync")};
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CliIo io;
    const int status = cli_Main(arguments, io);
    std::fprintf(stderr, "steps %d\n", steps.load());
    return status;
}
