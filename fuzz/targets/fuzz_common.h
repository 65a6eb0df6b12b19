// Helpers shared by the fuzz targets.
#pragma once

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Stops the run with a report when a property of the code under test fails;
// libFuzzer then saves the input as a crash artifact.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// Diagnostic lines of rejected inputs would flood the output: drop them.
inline void fuzz_QuietQtMessages() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
