/*
 * Starts the desktop program. It answers the info options and exits, or it sets the error log's
 * path, builds the application, gives it its version, desktop id and icon, and runs the main
 * window until quit.
 */
#include "appearance.h"
#include "errorlog.h"
#include "mainwindow.h"
#include "startup.h"
#include "version.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    // --help and --version are answered before Qt looks for a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const int answered = app_AnswerInfoOptions(arguments, stdout);
    // app_AnswerInfoOptions returns 0 after it prints help or the version, which becomes the exit
    // status; -1 means startup goes on.
    if (answered >= 0)
        return answered;

    ErrorLog_SetPath(ErrorLog_ChoosePath(ErrorLog_StartedFromTerminal()));
    useFormFontResolution();
    QApplication app(argc, argv);
    installFontFallbacks();
    QApplication::setApplicationVersion(QLatin1String(kZephraVersion));
    QGuiApplication::setDesktopFileName(app_DesktopId());
    QApplication::setWindowIcon(app_Icon());
    MainWindow window;
    window.show();
    return app.exec();
}
