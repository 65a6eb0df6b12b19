/*
 * Turns each song the media check found unplayable into an open Unplayable finding with its reason
 * code, then adds the media pass's counts, stop flag and time to the report.
 */
#include "mediafindings.h"

void diskcheck_AddMediaFindings(CheckReport &report, const MediaDiskReport &media,
                                double mediaSeconds) {
    for (const UnplayableSong &song : media.unplayable) {
        Finding f{
            FindingKind::Unplayable, song.songNo, song.rel, QString(), false, QString(), QString()};
        f.detail = QStringLiteral("will not play (%1): %2; not repaired: replace the song, or "
                                  "remove it with delete")
                       .arg(song.reason, song.sentence);
        f.reason = song.reason;
        report.findings.push_back(f);
    }
    report.mediaChecked = true;
    report.mediaRead = media.judged;
    report.mediaFromCache = media.fromCache;
    // Counted again over all findings, so the disk check's open problems and the new Unplayable
    // ones are both included.
    report.summary.failed = report.openCount();
    report.summary.stopped = report.summary.stopped || media.stopped;
    report.seconds += mediaSeconds;
}
