// Linked into every program of a sanitizer build (cmake/Sanitize.cmake).
//
// Qt's offscreen platform makes its screen (the platform screen, its cursor
// and the QScreen that stands for it) while the application object starts,
// and never deletes it: the plugin has no teardown for it. The leak checker
// would report those objects at every exit of a program that showed a window
// or drew with fonts. They are marked here, by address, as not leaked; what
// they point to follows, and nothing else does: a leak of ours, even one made
// of Qt objects, is still reported. (A suppression by name would need full
// stacks at every allocation, since Qt has no frame pointers, and one by the
// plugin's module also hides the windows and backing stores a test leaks.)
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPHRA_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEPHRA_LSAN 1
#endif

#ifdef ZEPHRA_LSAN
#include <sanitizer/lsan_interface.h>

namespace {

// Runs when an application object is made, once the platform and its screens
// exist.
void keepOffscreenScreens() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        return;
    for (QScreen *screen : QGuiApplication::screens())
        __lsan_ignore_object(screen->handle());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(keepOffscreenScreens)
#endif
