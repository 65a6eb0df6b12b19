/*
 * Builds the ChangeHooks that make a sheet's changes through the song database `db`. Each hook
 * calls a songchange_ function on the captured `db` and turns its result into a ChangeResult. The
 * group hook turns each Step into a SongChange: a Move carries only its new number, a Rewrite only
 * its texts and country.
 */
#include "songchanges.h"

#include "songchange.h"

namespace catalog {

namespace {

// Only Done and RowNotWritten keep their meaning; every other header outcome becomes Failed.
ChangeResult resultOf(HeaderEditResult result) {
    switch (result) {
    case HeaderEditResult::Done:
        return ChangeResult::Done;
    case HeaderEditResult::RowNotWritten:
        return ChangeResult::RowNotWritten;
    default:
        return ChangeResult::Failed;
    }
}

// Each renumber outcome named in ChangeResult keeps its name; any other becomes Failed.
ChangeResult resultOf(RenumberResult result) {
    switch (result) {
    case RenumberResult::Done:
        return ChangeResult::Done;
    case RenumberResult::Taken:
        return ChangeResult::Taken;
    case RenumberResult::FilesInUse:
        return ChangeResult::FilesInUse;
    case RenumberResult::MoveFailed:
        return ChangeResult::MoveFailed;
    case RenumberResult::RowNotMoved:
        return ChangeResult::RowNotMoved;
    default:
        return ChangeResult::Failed;
    }
}

} // namespace

ChangeHooks diskChangeHooks(sqlite3 *db) {
    ChangeHooks hooks;
    hooks.rewriteHeader = [db](int songNo, const QString &title, const QString &singer,
                               int nationalCode) {
        return resultOf(songchange_RewriteHeader(db, songNo, title, singer, nationalCode));
    };
    hooks.renumber = [db](int oldNo, int newNo) {
        return resultOf(songchange_Renumber(db, oldNo, newNo));
    };
    hooks.applyGroup = [db](const QVector<Step> &steps) {
        QVector<SongChange> changes;
        changes.reserve(steps.size());
        for (const Step &step : steps) {
            SongChange change;
            change.songNo = step.songNo;
            if (step.kind == Step::Move) {
                change.newSongNo = step.newSongNo;
            } else {
                change.title = step.title;
                change.singer = step.singer;
                change.nationalCode = step.nationalCode;
            }
            changes.push_back(change);
        }
        const SongGroupOutcome outcome = songchange_ApplyGroup(db, changes);
        GroupResult result;
        result.done = outcome.done;
        // For example, with three steps and outcome.done 1, steps[1] stopped the group, and its
        // kind chooses which outcome to map. When every step is done, the result stays Done.
        if (outcome.done < steps.size())
            result.result = steps[outcome.done].kind == Step::Move ? resultOf(outcome.renumber)
                                                                   : resultOf(outcome.header);
        return result;
    };
    return hooks;
}

} // namespace catalog
