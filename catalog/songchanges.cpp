#include "songchanges.h"

#include "core_api.h"
#include "db_statement.h"
#include "songbook.h"
#include "songfile_ops.h"
#include "songimport.h"

#include <cstring>

namespace catalog {

namespace {

struct Row {
    int songType = 0, nationalCode = 0;
    QString title, singer;
};

bool readRow(sqlite3 *db, int songNo, Row *row) {
    DbStatement find(db, "SELECT SongType, National_Code, Index_Title, Index_Singer FROM "
                         "ORV_SongData WHERE songNo = ?");
    if (!find.prepared() || !find.bind(1, songNo) || find.step() != SQLITE_ROW)
        return false;
    row->songType = QByteArray(find.utf8(0)).trimmed().toInt();
    row->nationalCode = QByteArray(find.utf8(1)).trimmed().toInt();
    row->title = find.text(2);
    row->singer = find.text(3);
    return true;
}

ChangeResult updateRow(sqlite3 *db, int oldNo, int newNo, const QString &title,
                       const QString &singer, int nationalCode) {
    songbook::SongInfoEdit edit;
    edit.songNo = QString::number(newNo);
    edit.title = title;
    edit.singer = singer;
    edit.nationalCode = nationalCode;
    return songbook::updateSongInfo(db, QString::number(oldNo), edit).status ==
                   songbook::UpdateStatus::Done
               ? ChangeResult::Done
               : ChangeResult::RowNotMoved;
}

} // namespace

ChangeHooks diskChangeHooks(sqlite3 *db) {
    ChangeHooks hooks;
    hooks.rewriteHeader = [db](int songNo, const QString &title, const QString &singer,
                               int nationalCode) {
        Row row;
        if (!readRow(db, songNo, &row))
            return ChangeResult::Failed;
        const ChangeResult result = updateRow(db, songNo, songNo, title, singer, nationalCode);
        return result == ChangeResult::Done ? result : ChangeResult::Failed;
    };
    hooks.renumber = [db](int oldNo, int newNo) {
        Row row;
        if (!readRow(db, oldNo, &row))
            return ChangeResult::Failed;
        if (songbook::songNumberTaken(db, newNo))
            return ChangeResult::Taken;
        SongCopyRequest request;
        std::memset(&request, 0, sizeof request);
        request.songNo = newNo;
        request.songType = row.songType;
        request.nationalCode = row.nationalCode;
        copyUtf8Field(request.title, sizeof request.title, row.title.toUtf8());
        copyUtf8Field(request.singer, sizeof request.singer, row.singer.toUtf8());
        const int rc = ORV_Karaoke_EditSong(oldNo, &request);
        if (rc == kSongNumberInUse)
            return ChangeResult::Taken;
        if (rc != 0)
            return ChangeResult::MoveFailed;
        return updateRow(db, oldNo, newNo, row.title, row.singer, row.nationalCode);
    };
    return hooks;
}

} // namespace catalog
