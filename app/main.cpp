#include "appearance.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    useFormFontResolution();
    QApplication app(argc, argv);
    installFontFallbacks();
    MainWindow window;
    window.show();
    return app.exec();
}
