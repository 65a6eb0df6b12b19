// The media files the import accepts, recognised by the end of their names.
#pragma once

#include <QString>

// Accepted extensions with their leading dot, in the order they are tried.
// Every entry but the last (".CDG") is a video file.
constexpr int MediaExtensionCount = 29;
extern const char *const MediaExtensions[MediaExtensionCount];
// Index of ".CDG" in MediaExtensions.
constexpr int MediaExtensionCdg = MediaExtensionCount - 1;

// Index of the first entry of MediaExtensions with which the file name ends,
// written exactly in upper case or exactly in lower case (clip.MP4 and
// clip.mp4 match, clip.Mp4 does not); -1 when none matches.
int matchMediaExtension(const QString &fileName);
