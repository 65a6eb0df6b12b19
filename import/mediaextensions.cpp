/*
 * Holds the accepted extension table and matches a file name against it: each entry is tried in
 * table order, spelled as stored and fully lower-cased, and the first hit's index is returned.
 */
#include "mediaextensions.h"

const char *const MediaExtensions[MediaExtensionCount] = {
    ".MP4",  ".MOV", ".AVI", ".DIVX", ".RMVB", ".RM",  ".MPG",  ".MPEG", ".MKV", ".TS",
    ".M2TS", ".M2T", ".MTS", ".FLV",  ".VOB",  ".DAT", ".M4V",  ".ASF",  ".F4V", ".3GP",
    ".3G2",  ".M1V", ".M2V", ".TP",   ".TRP",  ".M2P", ".WEBM", ".WMV",  ".CDG"};

int matchMediaExtension(const QString &fileName) {
    for (int i = 0; i < MediaExtensionCount; ++i) {
        const QString upper = QString::fromLatin1(MediaExtensions[i]);
        if (fileName.endsWith(upper, Qt::CaseSensitive) ||
            fileName.endsWith(upper.toLower(), Qt::CaseSensitive))
            return i;
    }
    return -1;
}
