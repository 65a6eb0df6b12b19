// A second program for the disk lock tests: takes the lock of the disk given
// as its argument, prints "taken", "held <message>" or "failed <message>",
// and when it took the disk holds it until its standard input ends.
#include "disklock.h"

#include <cstdio>

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: disklock_holder DISK\n");
        return 2;
    }
    DiskLock lock;
    const DiskLock::Status status =
        lock.acquire(QString::fromLocal8Bit(argv[1]), QStringLiteral("disklock-holder"));
    if (status != DiskLock::Taken) {
        std::printf("%s %s\n", status == DiskLock::Held ? "held" : "failed",
                    lock.message().toUtf8().constData());
        return 1;
    }
    std::printf("taken\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin))
        ;
    lock.release();
    return 0;
}
