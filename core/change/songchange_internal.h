// The copy's side of the song change module, for the core's own files: the
// steps around a copy's final moves (run on the worker thread) and the
// connection a stored video's extension row goes to.
#pragma once

#include <cstdint>

struct sqlite3;
struct CoreJob;

// TransferLink::commitStep of a copy job. Before the first move: a number
// whose files exist refuses a copy that may not overwrite, and the copy
// writes its intent record (an overwrite and a copy onto a free number alike). After the moves: an
// overwrite removes the old song's other files (a CDG song over a video: the old .BMV), and a
// video's extension row is entered. The test seam is asked at every step.
int songchange_CopyCommitStep(const CoreJob &job, int step, int moved);

// The connection the next copy's extension row goes to (null: none). Set
// under the core lock when a copy is queued and when a connection ends.
void songchange_SetCopyDatabase(sqlite3 *db);
