#include "appearance.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace {

// Installed by the run command's font packages; fontconfig picks among them
// per character, the list only sets the preference.
const QStringList kFallbacks{
    QStringLiteral("Noto Sans"),        QStringLiteral("Noto Sans CJK KR"),
    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP"),
    QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans"),
};

} // namespace

void useFormFontResolution() {
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
}

void installFontFallbacks() {
    // The families the forms name, each onto the closest installed shape: a
    // wide serif, a narrow display face, a Korean coding face.
    QFont::insertSubstitutions(QStringLiteral("Century"),
                               QStringList{QStringLiteral("Noto Sans")} + kFallbacks);
    QFont::insertSubstitutions(QStringLiteral("Agency FB"),
                               QStringList{QStringLiteral("DejaVu Sans Condensed")} + kFallbacks);
    QFont::insertSubstitutions(QStringLiteral("D2Coding"),
                               QStringList{QStringLiteral("Noto Sans Mono CJK KR")} + kFallbacks);
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Noto Sans"));
    QFont::insertSubstitutions(QStringLiteral("Noto Sans"), kFallbacks.mid(1));
    QApplication::setFont(font);
}

QString whiteComboStyleSheet() {
    return QStringLiteral(
        "QComboBox { background: rgb(255, 255, 255); color: rgb(0, 0, 0); }"
        "QComboBox QAbstractItemView { background: rgb(255, 255, 255); color: rgb(0, 0, 0); "
        "selection-background-color: rgb(0, 120, 215); selection-color: rgb(255, 255, 255); }");
}
