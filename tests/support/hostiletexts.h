// Titles and singers that every entry point of a song's texts (the import
// from file names, edit, apply, import --catalog, the song book's cells) must
// judge alike: refused ones of every kind the text rule names, and accepted
// ones that earlier checks refused or mangled.
#pragma once

#include <QString>
#include <QVector>

struct HostileText {
    const char *name;
    QString text;
    bool accepted;
    bool inFileName; // can be a file name's title (no '/', no '-', not too long)
};

inline QVector<HostileText> hostileTexts() {
    return {
        {"line feed", QStringLiteral("Two\nLines"), false, true},
        {"carriage return", QStringLiteral("Two\rLines"), false, true},
        {"tab", QStringLiteral("Tab\tbed"), false, true},
        {"escape sequence", QStringLiteral("Red\x1b[31m"), false, true},
        {"DEL", QStringLiteral("Del\x7f"), false, true},
        {"next line U+0085", QStringLiteral("Next") + QChar(0x85) + "Line", false, true},
        {"line separator", QStringLiteral("Line") + QChar(0x2028) + "Sep", false, true},
        {"paragraph separator", QStringLiteral("Para") + QChar(0x2029) + "Sep", false, true},
        {"right-to-left override", QStringLiteral("evil") + QChar(0x202E) + "4pm.exe", false, true},
        {"first strong isolate", QStringLiteral("Iso") + QChar(0x2068) + "late", false, true},
        {"leading byte order mark", QChar(0xFEFF) + QStringLiteral("Bom"), false, true},
        {"replacement character", QStringLiteral("Bad") + QChar(0xFFFD) + "Bytes", false, true},
        {"spaces only", QStringLiteral("   "), false, true},
        {"256 characters", QString(256, QLatin1Char('x')), false, false},
        {"255 characters", QString(255, QLatin1Char('y')), true, false},
        {"double quotes", QStringLiteral("The \"Quoted\" Band"), true, true},
        {"Windows name characters", QStringLiteral("a:b*c?d<e>f|g"), true, true},
        {"slash", QStringLiteral("AC/DC"), true, false},
        {"backslash", QStringLiteral("Back\\slash"), true, true},
        {"formula-like", QStringLiteral("=1+2"), true, true},
        {"apostrophe", QStringLiteral("Don't Stop"), true, true},
        {"inner byte order mark", QStringLiteral("Zero") + QChar(0xFEFF) + "Width", true, true},
        {"Hebrew", QStringLiteral("\u05e9\u05dc\u05d5\u05dd"), true, true},
        {"emoji with joiner", QStringLiteral("\U0001F469\u200D\U0001F3A4 Star"), true, true},
        {"beyond the BMP", QStringLiteral("\U0001D11E Clef"), true, true},
    };
}
