#include "songchanges.h"

#include "songchange.h"

namespace catalog {

ChangeHooks diskChangeHooks(sqlite3 *db) {
    ChangeHooks hooks;
    hooks.rewriteHeader = [db](int songNo, const QString &title, const QString &singer,
                               int nationalCode) {
        switch (songchange_RewriteHeader(db, songNo, title, singer, nationalCode)) {
        case HeaderEditResult::Done:
            return ChangeResult::Done;
        case HeaderEditResult::RowNotWritten:
            return ChangeResult::RowNotWritten;
        default:
            return ChangeResult::Failed;
        }
    };
    hooks.renumber = [db](int oldNo, int newNo) {
        switch (songchange_Renumber(db, oldNo, newNo)) {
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
    };
    return hooks;
}

} // namespace catalog
