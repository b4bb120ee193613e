#include "CardEnter.h"

#include "Bare.h"

#include "platform/dataset/RecordSet.h"
#include "store/frm_DM.h"

#include <iterator>

using namespace Qt::StringLiterals;

CardTarget findCardTarget(BareSide &bare)
{
    // Through the index on (Dvc, MvTp): the newest repair that has a write-off with lines.
    const QStringList row = bare.row(u"SELECT d.Dvc, d.TMCDocID FROM TMCDoc d WHERE d.Dvc IS NOT NULL AND d.MvTp = 0 "
                                     "AND EXISTS (SELECT 1 FROM TMCMv m WHERE m.TMCDoc = d.TMCDocID) "
                                     "ORDER BY d.Dvc DESC LIMIT 1"_s);
    return {row.value(0).toLongLong(), row.value(1).toLongLong()};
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

EngineRead engineCardEnter(BareSide &bare, TDM &dm, const CardTarget &target)
{
    const QString sts = dm.qrDvcStsHst.sql();
    const QString wrk = dm.qrDvcWrk.sql();
    const QString doc = dm.qrDvc_TMCDoc.sql();
    const QString mv = dm.qrDvc_TmcMv.sql();
    const QVariant dvc = qlonglong(target.dvc), line = qlonglong(target.doc);
    EngineRead total;
    for (int i = 0; i < CardEntries; ++i) {
        for (const auto &[sql, key] :
             {std::pair{&sts, &dvc}, std::pair{&wrk, &dvc}, std::pair{&doc, &dvc}, std::pair{&mv, &line}}) {
            const EngineRead e = bare.read(*sql, {*key});
            total.rows += e.rows;
            total.checksum += e.checksum;
        }
    }
    return total;
}
