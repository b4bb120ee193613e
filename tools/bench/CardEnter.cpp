#include "CardEnter.h"

#include "EngineReader.h"

#include "platform/dataset/RecordSet.h"
#include "store/frm_DM.h"

#include <iterator>
#include <sqlite3.h>

CardTarget findCardTarget(sqlite3 *db)
{
    // Through the index on (Dvc, MvTp): the newest repair that has a write-off with lines.
    static const char *Sql = "SELECT d.Dvc, d.TMCDocID FROM TMCDoc d WHERE d.Dvc IS NOT NULL AND d.MvTp = 0 "
                             "AND EXISTS (SELECT 1 FROM TMCMv m WHERE m.TMCDoc = d.TMCDocID) "
                             "ORDER BY d.Dvc DESC LIMIT 1";
    CardTarget t;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, Sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        t.dvc = sqlite3_column_int64(st, 0);
        t.doc = sqlite3_column_int64(st, 1);
    }
    sqlite3_finalize(st);
    return t;
}

namespace {

// What the grids and the card read of a set: every field of every row, as shown.
int64_t readAsShown(const fb::RecordSet &s, volatile uint64_t &sink)
{
    for (int r = 0; r < s.recordCount(); ++r)
        for (int f = 0; f < s.fieldCount(); ++f)
            sink = sink + uint64_t(s.displayAt(r, f).size());
    return s.recordCount();
}

} // namespace

int64_t measureCardEnter(TDM &dm)
{
    volatile uint64_t sink = 0;
    int64_t rows = 0;
    fb::RecordSet *const sets[] = {&dm.qrDvcStsHst, &dm.qrDvcWrk, &dm.qrDvc_TMCDoc, &dm.qrDvc_TmcMv};
    for (int i = 0; i < CardEntries; ++i) {
        for (fb::RecordSet *s : sets)
            s->open();
        sink = sink + uint64_t(TDM::VarToText(dm.qrDvc.value(QStringLiteral("Cmpl"))).size());
        for (const fb::RecordSet *s : sets)
            rows += readAsShown(*s, sink);
        // Details before their masters, so that no closing makes another set read again.
        for (auto it = std::rbegin(sets); it != std::rend(sets); ++it)
            (*it)->close();
    }
    return rows;
}

EngineRead engineCardEnter(sqlite3 *db, TDM &dm, const CardTarget &target)
{
    const QByteArray sts = dm.qrDvcStsHst.sql().toUtf8();
    const QByteArray wrk = dm.qrDvcWrk.sql().toUtf8();
    const QByteArray doc = dm.qrDvc_TMCDoc.sql().toUtf8();
    const QByteArray mv = dm.qrDvc_TmcMv.sql().toUtf8();
    EngineRead total;
    for (int i = 0; i < CardEntries; ++i) {
        for (const auto &[sql, key] : {std::pair{&sts, target.dvc}, std::pair{&wrk, target.dvc},
                                       std::pair{&doc, target.dvc}, std::pair{&mv, target.doc}}) {
            const EngineRead e = engineRead(db, *sql, {key});
            total.rows += e.rows;
            total.checksum += e.checksum;
        }
    }
    return total;
}
