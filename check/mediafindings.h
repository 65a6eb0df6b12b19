// The media check's verdicts as findings of the disk check: one finding of
// kind Unplayable per song that will not play, with its reason code. The
// fix never repairs or moves such a song; the operator decides (delete it,
// or copy it again from a good source).
#pragma once

#include "diskcheck.h"
#include "mediadisk.h"

// Appends the unplayable songs of `media` to `report` (and counts them as
// open problems; the report's time then covers both passes).
void diskcheck_AddMediaFindings(CheckReport &report, const MediaDiskReport &media,
                                double mediaSeconds);
