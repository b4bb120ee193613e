/*
 * Describes the record sets of the data module in code and opens and closes them with the
 * connection. The constructor lists the sets, gives them SQL, fields, lookups and master links,
 * then hangs the rules and connection hooks on them, so all of it is in place before OpenDatabase
 * connects. The links form chains: the current repair in qrDvc drives its history, works and stock
 * document, and that document drives its movements. In the warehouse, qrTMCDocLst drives the
 * movement table, and qrTMCSel drives the stock and last-operation queries. The static helpers at
 * the end turn field values into text, amounts and integers without failing on NULL.
 */
#include "store/frm_DM.h"

#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/ui/Dialogs.h"
#include "store/DvcRules.h"
#include "store/LineRules.h"
#include "store/TMCRules.h"
#include "store/UsrRules.h"

#include <QDateTime>
#include <cmath>
#include <limits>

using fb::FieldDef;
using fb::FieldType;
using fb::RecordSet;

namespace {

// 1020 is 255 times 4, four being the most bytes UTF-8 uses for one character.
constexpr int TextSize = 1020; // 255 characters of any script

QString qrTMCDoc_DvcSql()
{
    // The LEFT JOINs keep a repair whose type or brand has no matching row; its DvcTpNm or BrndNm
    // is then NULL. There is no parameter, so the query reads all repairs.
    return QStringLiteral("SELECT [main].[Dvc].[Dt],\n"
                          "  [main].[Dvc].[N],\n"
                          "  [main].[Brnd].[BrndNm],\n"
                          "  [main].[DvcTp].[DvcTpNm],\n"
                          "  [main].[Dvc].[DvcNm],\n"
                          "  [main].[Dvc].[DvcID]\n"
                          "FROM [main].[Dvc]\n"
                          "  LEFT JOIN [main].[DvcTp] ON [main].[DvcTp].[DvcTpID] = [main].[Dvc].[DvcTp]\n"
                          "  LEFT JOIN [main].[Brnd] ON [main].[Brnd].[BrndID] = [main].[Dvc].[Brnd]");
}

QString qrTMCAvlSql()
{
    // Each subquery adds up the item's movements of one document type: 0 counts as out, 1 as in.
    // With incoming movements of 5 and 3 and an outgoing one of 2, InCnt is 8 and OutCnt is 2. Sum
    // over no rows is NULL, not 0, so an item that never moved still gives a row, with both counts
    // NULL. A row with IsFld other than 0 gives no row.
    return QStringLiteral("SELECT [tmc].[TMCID],\n"
                          "  [tmc].[TMCArt],\n"
                          "  [tmc].[TMCNm],\n"
                          "  (SELECT Sum([MOut].[Qnt])\n"
                          "  FROM [main].[TMCMv] [MOut] INNER JOIN [main].[TMCDoc] [TOut]\n"
                          "      ON [TOut].[TMCDocID] = [MOut].[TMCDoc]\n"
                          "  WHERE [TOut].[MvTp] = 0 AND [MOut].[TMC] = [tmc].[TMCID]) AS [OutCnt],\n"
                          "  (SELECT Sum([MOut].[Qnt])\n"
                          "  FROM [main].[TMCMv] [MOut] INNER JOIN [main].[TMCDoc] [TOut]\n"
                          "      ON [TOut].[TMCDocID] = [MOut].[TMCDoc]\n"
                          "  WHERE [TOut].[MvTp] = 1 AND [MOut].[TMC] = [tmc].[TMCID]) AS [InCnt]\n"
                          "FROM [tmc]\n"
                          "WHERE [tmc].[TMCID] = :TMCID AND [tmc].[IsFld] = 0");
}

// Selects the item's movements from the latest document date of one movement type. The inner Max
// is tied to the outer row's type and item, so with type 1 documents on 1 and 5 March only the 5
// March movements remain. Movements that share that latest Dt are all returned.
QString lastOperationSelect(int mvTp)
{
    // Only %1 is filled in here; :TMCID stays in the text as a bound parameter. The casts make the
    // prices arrive as floating-point numbers however they were stored, and a NULL price stays
    // NULL.
    return QStringLiteral("SELECT [main].[MvTp].[MvTpNm] AS [MvTpNm],\n"
                          "  [main].[TMCDoc].[Dt] AS [Dt],\n"
                          "  CAST([main].[TMCMv].[PrcIn] AS REAL) AS [PrcIn],\n"
                          "  CAST([main].[TMCMv].[PrcOut] AS REAL) AS [PrcOut],\n"
                          "  [main].[TMCMv].[Qnt] AS [Qnt],\n"
                          "  [main].[TMCMv].[TMC] AS [TMCID]\n"
                          "FROM [main].[TMCMv]\n"
                          "  INNER JOIN [main].[TMCDoc] ON [main].[TMCDoc].[TMCDocID] =\n"
                          "    [main].[TMCMv].[TMCDoc]\n"
                          "  INNER JOIN [main].[MvTp] ON [main].[MvTp].[MvTpID] = [main].[TMCDoc].[MvTp]\n"
                          "WHERE [main].[TMCDoc].[Dt] = (SELECT Max([TIn].[Dt])\n"
                          "  FROM [main].[TMCMv] [MIn] INNER JOIN [main].[TMCDoc] [TIn]\n"
                          "      ON [TIn].[TMCDocID] = [MIn].[TMCDoc]\n"
                          "  WHERE [TIn].[MvTp] = [main].[TMCDoc].[MvTp] AND\n"
                          "    [MIn].[TMC] = [main].[TMCMv].[TMC]) AND [main].[TMCDoc].[MvTp] = %1\n"
                          "  AND [main].[TMCMv].[TMC] = :TMCID")
        .arg(mvTp);
}

QString qrTMCLstOprSql()
{
    // UNION, unlike UNION ALL, drops equal rows, so two movements of the same type that agree in
    // date, prices and quantity appear as one. An item that has moved in one direction only gets
    // rows from that half alone.
    return lastOperationSelect(0) + QStringLiteral("\nUNION\n") + lastOperationSelect(1);
}

// Used for the works and the status history. The repairs, stock documents and movements declare
// the same two columns themselves, so a change to these definitions has to be repeated there.
void addAudit(RecordSet &s)
{
    s.addField(FieldDef::text(QStringLiteral("_Usr"), TextSize).asDerived());
    s.addField(FieldDef::dateTime(QStringLiteral("_Dt")).asDerived());
}

} // namespace

QString TDM::qrDvcSql(const QString &statusList)
{
    // The list becomes part of the SQL text and is not bound, so it has to be a ready
    // comma-separated list of numbers: "1,2" gives "LSts In (1,2)". A row whose LSts is NULL
    // matches no list.
    return QStringLiteral("SELECT *  FROM Dvc WHERE LSts In (") + statusList + QStringLiteral(") ORDER BY Dt DESC");
}

TDM::TDM(LoginState &login, fb::Dialogs &dialogs, QObject *parent) : QObject(parent), m_login(login), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("DM"));
    // Masters stand before their details, and the disconnect hook depends on that: walked
    // backwards, qrDvc_TmcMv closes before qrDvc_TMCDoc, and that before qrDvc. A new set has to
    // be entered here after its master, or the hook will not close it.
    m_all = {&tbUsr,        &tbMvTp,       &tbCmpl,   &tbClnt,       &tbSelf,      &tbTMC,
             &tbBrnd,       &tbDmg,        &tbDvcTp,  &tbDvcSts,     &tbWrk,       &qrDvc,
             &qrDvcStsHst,  &qrLastDvcSts, &qrDvcWrk, &qrDvc_TMCDoc, &qrDvc_TmcMv, &qrTMCDocLst,
             &qrTMCDoc_Tbl, &qrTMCDoc_Dvc, &qrTMCSel, &qrTMCAvl,     &qrTMCLstOpr, &qrAuth};
    defineReferenceBooks();
    defineRepairs();
    defineWarehouse();
    attachRules();
    // Hung in the constructor so that the version check is in place before OpenDatabase makes the
    // first connection. Both hooks capture this, which is sound because DB is a member and does
    // not outlive the module.
    DB.afterConnect = [this] { DBAfterConnect(); };
    // Detail sets close before their masters, so no detail is re-read on the way down.
    DB.beforeDisconnect = [this] {
        for (auto it = m_all.rbegin(); it != m_all.rend(); ++it)
            (*it)->close();
    };
}

TDM::~TDM()
{
    // The connection is closed in the body, while the sets and m_all still exist. Members are
    // destroyed in reverse order of declaration, so by the time DB itself is destroyed the
    // disconnect hook would have no sets left to walk.
    CloseDatabase();
}

void TDM::defineReferenceBooks()
{
    // Two sets over the same table Clnt with the same fields; only the filters below tell them
    // apart. A column added for one is therefore added for both.
    for (RecordSet *s : {&tbClnt, &tbSelf}) {
        s->setTable(QStringLiteral("Clnt"));
        s->addField(FieldDef::integer(QStringLiteral("ClntID")));
        s->addField(FieldDef::text(QStringLiteral("Nm"), TextSize).width(20));
        s->addField(FieldDef::text(QStringLiteral("INN"), TextSize).width(15));
        s->addField(FieldDef::text(QStringLiteral("OGRN"), TextSize).width(15));
        s->addField(FieldDef::text(QStringLiteral("Adr"), TextSize).width(30));
        s->addField(FieldDef::text(QStringLiteral("Tel"), TextSize).width(15));
        s->addField(FieldDef::text(QStringLiteral("Eml"), TextSize).width(15));
        s->addField(FieldDef::integer(QStringLiteral("slf")).req());
        s->setSort(QStringLiteral("Nm"));
    }
    // slf divides the table: 0 is a client, 1 is the shop's own row. The field is required in both
    // sets, as a row without it would match neither filter.
    tbClnt.setFilterText(QStringLiteral("slf=0"));
    tbClnt.setFiltered(true);
    tbSelf.setFilterText(QStringLiteral("slf=1"));
    tbSelf.setFiltered(true);

    // Defines a book that has just a key and a name. Only the statuses and movement types require
    // the name, and the statuses are sorted by key, so they keep the order of their numbers and
    // not the alphabet.
    auto simple = [](RecordSet &s, const char *table, const char *key, const char *name, int width, bool req,
                     const char *sort) {
        s.setTable(QString::fromLatin1(table));
        s.addField(FieldDef::integer(QString::fromLatin1(key)));
        // The reference points at the definition held by the set, so req() below changes the
        // stored field and not a copy.
        FieldDef &f = s.addField(FieldDef::text(QString::fromLatin1(name), TextSize).width(width));
        if (req)
            f.req();
        // A null sort leaves the set without one, as for tbMvTp.
        if (sort)
            s.setSort(QString::fromLatin1(sort));
    };
    simple(tbBrnd, "Brnd", "BrndID", "BrndNm", 50, false, "BrndNm");
    simple(tbDvcTp, "DvcTp", "DvcTpID", "DvcTpNm", 50, false, "DvcTpNm");
    simple(tbDmg, "Dmg", "DmgID", "DmgNm", 50, false, "DmgNm");
    simple(tbCmpl, "Cmpl", "CmplID", "CmplNm", 0, false, "CmplNm");
    simple(tbDvcSts, "DvcSts", "StsID", "StsNm", 0, true, "StsID");
    simple(tbMvTp, "MvTp", "MvTpID", "MvTpNm", 0, true, nullptr);

    tbWrk.setTable(QStringLiteral("Wrk"));
    tbWrk.addField(FieldDef::integer(QStringLiteral("WrkID")));
    tbWrk.addField(FieldDef::text(QStringLiteral("WrkNm"), TextSize).width(50));
    tbWrk.addField(FieldDef::money_(QStringLiteral("WrkPrc")));
    tbWrk.addField(FieldDef::integer(QStringLiteral("UpID")).req());
    tbWrk.addField(FieldDef::integer(QStringLiteral("IsFld")).req());

    tbTMC.setTable(QStringLiteral("TMC"));
    tbTMC.addField(FieldDef::integer(QStringLiteral("TMCID")));
    tbTMC.addField(FieldDef::text(QStringLiteral("TMCArt"), TextSize).width(10));
    tbTMC.addField(FieldDef::text(QStringLiteral("TMCNm"), TextSize).width(50));
    tbTMC.addField(FieldDef::integer(QStringLiteral("UpID")).req());
    tbTMC.addField(FieldDef::integer(QStringLiteral("IsFld")).req());

    tbUsr.setTable(QStringLiteral("Usr"));
    tbUsr.addField(FieldDef::integer(QStringLiteral("UsrID")));
    tbUsr.addField(FieldDef::text(QStringLiteral("UsrNm"), 255).req());
    // Holds either plain text or the Argon2id hash that replaces it on posting. libsodium's hash
    // string takes at most 128 bytes with its terminator, so it fits in 255. The field is not
    // required: it may be NULL, and the login check then lets nobody in.
    tbUsr.addField(FieldDef::text(QStringLiteral("UsrPwd"), 255));
    tbUsr.addField(FieldDef::blob(QStringLiteral("UsrPrm")));

    // The login check has its own set, so it does not move the current row of tbUsr. checkLogin
    // fills pUNm, opens the set and closes it again; OpenDatabase leaves it closed. Several rows
    // may come back for one name, and checkLogin tries them in turn.
    qrAuth.setSql(QStringLiteral("select * from Usr where UsrNm = :pUNm"));
    qrAuth.setReadOnly(true);
    qrAuth.addField(FieldDef::integer(QStringLiteral("UsrID")));
    qrAuth.addField(FieldDef::text(QStringLiteral("UsrNm"), TextSize).req());
    qrAuth.addField(FieldDef::text(QStringLiteral("UsrPwd"), TextSize));
    qrAuth.addField(FieldDef::blob(QStringLiteral("UsrPrm")));
}

namespace {

// The fields of a stock document, in the card's and in the warehouse's list.
void addDocFields(RecordSet &s)
{
    s.addField(FieldDef::integer(QStringLiteral("TMCDocID")));
    // Not required, unlike MvTp, because a warehouse document need not be tied to a repair.
    s.addField(FieldDef::integer(QStringLiteral("Dvc")));
    s.addField(FieldDef::integer(QStringLiteral("MvTp")).req());
    s.addField(FieldDef::dateTime(QStringLiteral("Dt")));
    s.addField(FieldDef::text(QStringLiteral("N"), TextSize));
    s.addField(FieldDef::memo(QStringLiteral("Nts")));
    s.addField(FieldDef::dateTime(QStringLiteral("_Dt")).asDerived());
    s.addField(FieldDef::text(QStringLiteral("_Usr"), TextSize).asDerived());
}

// The works, the parts' document and its movements of the current repair.
void defineRepairLines(TDM &dm)
{
    dm.qrDvcWrk.setSql(QStringLiteral("select * from DvcWrk where Dvc=:DvcID"));
    dm.qrDvcWrk.setUpdateTable(QStringLiteral("DvcWrk"));
    // The current repair's DvcID supplies :DvcID, and Dvc is the column of this set that holds the
    // same key. The history and the parts' document below are tied to the repair in the same way.
    dm.qrDvcWrk.setMasterLink(&dm.dsDvc, QStringLiteral("DvcID"), QStringLiteral("Dvc"));
    dm.qrDvcWrk.addField(FieldDef::integer(QStringLiteral("DvcWrkID")));
    dm.qrDvcWrk.addField(FieldDef::integer(QStringLiteral("Dvc")).req());
    dm.qrDvcWrk.addField(FieldDef::integer(QStringLiteral("Wrk")).req());
    dm.qrDvcWrk.addField(FieldDef::money_(QStringLiteral("Prc")));
    dm.qrDvcWrk.addField(FieldDef::money_(QStringLiteral("Qnt")));
    // Shows WrkNm from the tbWrk row whose WrkID equals this row's Wrk. The name is not stored in
    // DvcWrk, so renaming a work changes what old repairs show.
    dm.qrDvcWrk.addField(FieldDef::lookup(QStringLiteral("luWrkNm"), TextSize, QStringLiteral("Wrk"), &dm.tbWrk,
                                          QStringLiteral("WrkID"), QStringLiteral("WrkNm"))
                             .width(20));
    addAudit(dm.qrDvcWrk);
    // The clc fields are not columns of DvcWrk; only their type and size are set here.
    dm.qrDvcWrk.addField(FieldDef::calculated(QStringLiteral("clcAmnt"), FieldType::Real).asMoney());
    dm.qrDvcWrk.addField(FieldDef::calculated(QStringLiteral("clcLog"), FieldType::Text, 50));

    // MvTp=0 keeps the repair card to outgoing documents. The warehouse list reads the same table
    // without that condition, so one document can be present in both sets.
    dm.qrDvc_TMCDoc.setSql(QStringLiteral("select * from TMCDoc where (Dvc=:DvcID) and (MvTp=0)"));
    dm.qrDvc_TMCDoc.setUpdateTable(QStringLiteral("TMCDoc"));
    dm.qrDvc_TMCDoc.setMasterLink(&dm.dsDvc, QStringLiteral("DvcID"), QStringLiteral("Dvc"));
    addDocFields(dm.qrDvc_TMCDoc);

    dm.qrDvc_TmcMv.setSql(QStringLiteral("select * from TmcMv where TMCDoc=:TMCDocID"));
    dm.qrDvc_TmcMv.setUpdateTable(QStringLiteral("TMCMv"));
    // Second step of the chain: the master here is the parts' document, not the repair. Moving to
    // another repair changes the document, and the document then selects the movements.
    dm.qrDvc_TmcMv.setMasterLink(&dm.dsDvc_TMCDoc, QStringLiteral("TMCDocID"), QStringLiteral("TMCDoc"));
    dm.qrDvc_TmcMv.addField(FieldDef::integer(QStringLiteral("TMCMvID")));
    dm.qrDvc_TmcMv.addField(FieldDef::integer(QStringLiteral("TMC")).req());
    dm.qrDvc_TmcMv.addField(FieldDef::money_(QStringLiteral("Qnt")));
    dm.qrDvc_TmcMv.addField(FieldDef::money_(QStringLiteral("PrcIn")));
    dm.qrDvc_TmcMv.addField(FieldDef::money_(QStringLiteral("PrcOut")));
    dm.qrDvc_TmcMv.addField(FieldDef::integer(QStringLiteral("TMCDoc")).req());
    dm.qrDvc_TmcMv.addField(FieldDef::dateTime(QStringLiteral("_Dt")).asDerived());
    dm.qrDvc_TmcMv.addField(FieldDef::text(QStringLiteral("_Usr"), TextSize).asDerived());
    dm.qrDvc_TmcMv.addField(FieldDef::lookup(QStringLiteral("luTMCNm"), TextSize, QStringLiteral("TMC"), &dm.tbTMC,
                                             QStringLiteral("TMCID"), QStringLiteral("TMCNm")));
    dm.qrDvc_TmcMv.addField(FieldDef::calculated(QStringLiteral("clcAmnt"), FieldType::Real).asMoney());
    dm.qrDvc_TmcMv.addField(FieldDef::calculated(QStringLiteral("clcLog"), FieldType::Text, 50));
}

} // namespace

void TDM::defineRepairs()
{
    // Starts with statuses 1 to 7; a repair with any other LSts is left out of the list.
    qrDvc.setSql(qrDvcSql(QStringLiteral("1,2,3,4,5,6,7")));
    qrDvc.setUpdateTable(QStringLiteral("Dvc"));
    qrDvc.addField(FieldDef::integer(QStringLiteral("LSts")).req().asDerived());
    qrDvc.addField(FieldDef::integer(QStringLiteral("Brnd")).req());
    qrDvc.addField(FieldDef::integer(QStringLiteral("DvcTp")).req());
    qrDvc.addField(FieldDef::integer(QStringLiteral("DvcID")));
    qrDvc.addField(FieldDef::dateTime(QStringLiteral("Dt")));
    for (const char *n : {"N", "ClntNm", "ClntTel", "ClntAdr", "ClntEml", "SN", "DvcNm"})
        qrDvc.addField(FieldDef::text(QString::fromLatin1(n), TextSize));
    qrDvc.addField(FieldDef::memo(QStringLiteral("DmgNm")));
    qrDvc.addField(FieldDef::memo(QStringLiteral("Nts")));
    qrDvc.addField(FieldDef::integer(QStringLiteral("Wrnt")));
    qrDvc.addField(FieldDef::memo(QStringLiteral("Cmpl")));
    qrDvc.addField(FieldDef::dateTime(QStringLiteral("_Dt")).asDerived());
    qrDvc.addField(FieldDef::text(QStringLiteral("_Usr"), TextSize).asDerived());
    qrDvc.addField(FieldDef::lookup(QStringLiteral("luStsNm"), TextSize, QStringLiteral("LSts"), &tbDvcSts,
                                    QStringLiteral("StsID"), QStringLiteral("StsNm")));
    qrDvc.addField(FieldDef::lookup(QStringLiteral("luDvcTpNm"), TextSize, QStringLiteral("DvcTp"), &tbDvcTp,
                                    QStringLiteral("DvcTpID"), QStringLiteral("DvcTpNm")));
    qrDvc.addField(FieldDef::lookup(QStringLiteral("luBrndNm"), TextSize, QStringLiteral("Brnd"), &tbBrnd,
                                    QStringLiteral("BrndID"), QStringLiteral("BrndNm")));
    qrDvc.addField(FieldDef::integer(QStringLiteral("Mstr")));
    // The master is a user, so the name comes from tbUsr. Mstr is not required, and a repair with
    // none assigned matches no user.
    qrDvc.addField(FieldDef::lookup(QStringLiteral("luMstr"), TextSize, QStringLiteral("Mstr"), &tbUsr,
                                    QStringLiteral("UsrID"), QStringLiteral("UsrNm")));

    qrDvcStsHst.setSql(QStringLiteral("select * from DvcStsHst where Dvc=:DvcID"));
    qrDvcStsHst.setUpdateTable(QStringLiteral("DvcStsHst"));
    qrDvcStsHst.setMasterLink(&dsDvc, QStringLiteral("DvcID"), QStringLiteral("Dvc"));
    qrDvcStsHst.addField(FieldDef::integer(QStringLiteral("DvcStsID")));
    qrDvcStsHst.addField(FieldDef::integer(QStringLiteral("Dvc")).req());
    qrDvcStsHst.addField(FieldDef::dateTime(QStringLiteral("Dt")).req());
    qrDvcStsHst.addField(FieldDef::integer(QStringLiteral("Sts")).req());
    addAudit(qrDvcStsHst);
    qrDvcStsHst.addField(FieldDef::lookup(QStringLiteral("luStsNm"), TextSize, QStringLiteral("Sts"), &tbDvcSts,
                                          QStringLiteral("StsID"), QStringLiteral("StsNm")));
    qrDvcStsHst.addField(FieldDef::calculated(QStringLiteral("clcLog"), FieldType::Text, 50));
    qrDvcStsHst.setSort(QStringLiteral("Dt"), true);

    // Takes the status from the history row with the repair's latest Dt: with status 1 on 1 May
    // and status 4 on 3 May, LSts is 4. Two entries sharing the latest Dt give two rows, and a
    // repair without history gives none.
    qrLastDvcSts.setSql(QStringLiteral("SELECT Sts AS LSts FROM DvcStsHst AS tbl WHERE Dt = (SELECT Max(Dt) FROM "
                                       "DvcStsHst WHERE Dvc = tbl.Dvc) and Dvc=:DvcID"));
    qrLastDvcSts.setReadOnly(true);
    // Only the parameter :DvcID comes from the current repair. No column of this set is named as
    // the other end of a link, since it is read-only and gets no new rows.
    qrLastDvcSts.setParamSource(&dsDvc);
    qrLastDvcSts.addField(FieldDef::integer(QStringLiteral("LSts")).req());

    defineRepairLines(*this);

    // The warehouse list shares the document fields.
    qrTMCDocLst.setSql(QStringLiteral("select * from TMCDoc ORDER BY Dt DESC, TMCDocID"));
    qrTMCDocLst.setUpdateTable(QStringLiteral("TMCDoc"));
    addDocFields(qrTMCDocLst);
    qrTMCDocLst.addField(FieldDef::lookup(QStringLiteral("luMvTpNm"), TextSize, QStringLiteral("MvTp"), &tbMvTp,
                                          QStringLiteral("MvTpID"), QStringLiteral("MvTpNm")));
    qrTMCDocLst.setSort(QStringLiteral("Dt"), true);
}

void TDM::defineWarehouse()
{
    // Reads the same table as the repair card's qrDvc_TmcMv but follows the document selected in
    // the warehouse list. That document may be of either type, so this set has an incoming and an
    // outgoing amount where the card has one.
    qrTMCDoc_Tbl.setSql(QStringLiteral("select * from TMCMv where TMCDoc=:TMCDocID"));
    qrTMCDoc_Tbl.setUpdateTable(QStringLiteral("TMCMv"));
    qrTMCDoc_Tbl.setMasterLink(&dsTMCDocLst, QStringLiteral("TMCDocID"), QStringLiteral("TMCDoc"));
    qrTMCDoc_Tbl.addField(FieldDef::integer(QStringLiteral("TMCMvID")));
    qrTMCDoc_Tbl.addField(FieldDef::integer(QStringLiteral("TMC")).req());
    qrTMCDoc_Tbl.addField(FieldDef::money_(QStringLiteral("PrcIn")));
    qrTMCDoc_Tbl.addField(FieldDef::money_(QStringLiteral("PrcOut")));
    qrTMCDoc_Tbl.addField(FieldDef::integer(QStringLiteral("TMCDoc")).req());
    qrTMCDoc_Tbl.addField(FieldDef::dateTime(QStringLiteral("_Dt")).asDerived());
    qrTMCDoc_Tbl.addField(FieldDef::text(QStringLiteral("_Usr"), TextSize).asDerived());
    qrTMCDoc_Tbl.addField(FieldDef::lookup(QStringLiteral("luTMCNm"), TextSize, QStringLiteral("TMC"), &tbTMC,
                                           QStringLiteral("TMCID"), QStringLiteral("TMCNm")));
    qrTMCDoc_Tbl.addField(FieldDef::calculated(QStringLiteral("clcAmntIn"), FieldType::Real).asMoney());
    qrTMCDoc_Tbl.addField(FieldDef::calculated(QStringLiteral("clcAmntOut"), FieldType::Real).asMoney());
    qrTMCDoc_Tbl.addField(FieldDef::money_(QStringLiteral("Qnt")));

    qrTMCDoc_Dvc.setSql(qrTMCDoc_DvcSql());
    qrTMCDoc_Dvc.setReadOnly(true);
    // The query joins three tables and has no update table, so the column that identifies a row is
    // named explicitly. The brand and type are joined by their ids, so DvcID identifies one
    // repair.
    qrTMCDoc_Dvc.setRowKey(QStringLiteral("DvcID"));
    qrTMCDoc_Dvc.addField(FieldDef::dateTime(QStringLiteral("Dt")).ro());
    qrTMCDoc_Dvc.addField(FieldDef::text(QStringLiteral("N"), TextSize).ro());
    qrTMCDoc_Dvc.addField(FieldDef::text(QStringLiteral("BrndNm"), TextSize).ro());
    qrTMCDoc_Dvc.addField(FieldDef::text(QStringLiteral("DvcTpNm"), TextSize).ro());
    qrTMCDoc_Dvc.addField(FieldDef::text(QStringLiteral("DvcNm"), TextSize).ro());
    qrTMCDoc_Dvc.addField(FieldDef::integer(QStringLiteral("DvcID")).ro());
    qrTMCDoc_Dvc.addField(FieldDef::calculated(QStringLiteral("clcDvcStr"), FieldType::Text, 255));

    // Leaves out the rows with IsFld set, as qrTMCAvl does. This set is the master of both queries
    // below, and its current TMCID fills their parameter.
    qrTMCSel.setSql(QStringLiteral("select * from TMC where IsFld=0 ORDER BY TMCNm"));
    qrTMCSel.setUpdateTable(QStringLiteral("TMC"));
    qrTMCSel.addField(FieldDef::integer(QStringLiteral("TMCID")));
    qrTMCSel.addField(FieldDef::text(QStringLiteral("TMCArt"), TextSize));
    qrTMCSel.addField(FieldDef::text(QStringLiteral("TMCNm"), TextSize));
    qrTMCSel.addField(FieldDef::integer(QStringLiteral("UpID")).req());
    qrTMCSel.addField(FieldDef::integer(QStringLiteral("IsFld")).req());

    qrTMCAvl.setSql(qrTMCAvlSql());
    qrTMCAvl.setReadOnly(true);
    qrTMCAvl.setMasterLink(&dsTMCSel, QStringLiteral("TMCID"), QStringLiteral("TMCID"));
    qrTMCAvl.addField(FieldDef::integer(QStringLiteral("TMCID")).ro());
    qrTMCAvl.addField(FieldDef::text(QStringLiteral("TMCArt"), TextSize).ro());
    qrTMCAvl.addField(FieldDef::text(QStringLiteral("TMCNm"), TextSize).ro());
    // Both sums are declared as text and are NULL for an item without movements of that type, so
    // whatever works out clcAvlCnt has to expect NULL as well as a number.
    qrTMCAvl.addField(FieldDef::text(QStringLiteral("OutCnt"), TextSize).ro());
    qrTMCAvl.addField(FieldDef::text(QStringLiteral("InCnt"), TextSize).ro());
    qrTMCAvl.addField(FieldDef::calculated(QStringLiteral("clcAvlCnt"), FieldType::Real).ro());

    qrTMCLstOpr.setSql(qrTMCLstOprSql());
    qrTMCLstOpr.setReadOnly(true);
    // The parameter :TMCID occurs in both halves of the UNION, so the one link selects the item
    // for the last outgoing and the last incoming operation alike.
    qrTMCLstOpr.setMasterLink(&dsTMCSel, QStringLiteral("TMCID"), QStringLiteral("TMCID"));
    qrTMCLstOpr.addField(FieldDef::text(QStringLiteral("MvTpNm"), TextSize).ro());
    qrTMCLstOpr.addField(FieldDef::money_(QStringLiteral("PrcIn")).ro());
    qrTMCLstOpr.addField(FieldDef::money_(QStringLiteral("PrcOut")).ro());
    qrTMCLstOpr.addField(FieldDef::text(QStringLiteral("Qnt"), TextSize).ro());
    qrTMCLstOpr.addField(FieldDef::text(QStringLiteral("TMCID"), TextSize).ro());
    qrTMCLstOpr.addField(FieldDef::dateTime(QStringLiteral("Dt")));
}

void TDM::attachRules()
{
    // The same handler serves both events despite its name, because it refuses whatever row it is
    // given. Editing has no such hook and stays possible.
    tbSelf.beforeInsert = [this](RecordSet &s) { tbSelfBeforeDelete(s); };
    tbSelf.beforeDelete = [this](RecordSet &s) { tbSelfBeforeDelete(s); };
    attachDvcRules(*this);
    attachLineRules(*this);
    attachUsrRules(*this);
    attachTMCRules(*this);
}

void TDM::tbSelfBeforeDelete(RecordSet &)
{
    // The shop's own row is edited, never added or removed.
    throw fb::Abort();
}

// Lets the program go on only with a database whose version equals DBVersion. Either failure shows
// one message and throws ExitRequest, which is not caught here and so also ends OpenDatabase
// before it reads any set.
void TDM::DBAfterConnect()
{
    const QString title = QStringLiteral("Fixbench");
    QString version;
    try {
        fb::Statement st(DB, QStringLiteral("select * from DBInfo"));
        // The column is found by name, in any letter case, so its place in DBInfo does not matter.
        int col = -1;
        for (int c = 0; c < st.columnCount(); ++c)
            if (st.columnName(c).compare(QLatin1String("DBVer"), Qt::CaseInsensitive) == 0)
                col = c;
        // Thrown into the catch below, so a missing column is reported in the same way as a failed
        // query.
        if (col < 0)
            throw fb::DbError(QStringLiteral("no column DBVer"));
        // With no row in DBInfo the version stays empty, and the comparison below refuses it as a
        // wrong version.
        if (st.step())
            version = st.text(col);
    } catch (const fb::DbError &) {
        m_dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("Ошибка подключения к БД."), fb::MsgButtons::Ok,
                             title);
        throw fb::ExitRequest();
    }
    // The texts must be equal; there is no notion of newer or older. "20150418" passes, while a
    // later number is refused just like an earlier one.
    if (version != QLatin1String(DBVersion)) {
        m_dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("Неверная версия БД."), fb::MsgButtons::Ok, title);
        throw fb::ExitRequest();
    }
}

void TDM::OpenDatabase()
{
    // DBPath has to be set by the caller beforehand.
    DB.setDatabase(DBPath);
    DB.connect();
    Watcher.rebase(); // what others write from now on is news to the sets read below
    // The books that qrDvc looks names up in (users, brands, device types, statuses) are opened
    // before it. Sets missing from this list, such as the repair's details and the warehouse sets,
    // are not opened here.
    for (RecordSet *s :
         {&tbUsr, &tbMvTp, &tbCmpl, &tbClnt, &tbSelf, &tbTMC, &tbBrnd, &tbDmg, &tbDvcTp, &tbDvcSts, &qrDvc, &tbWrk})
        s->open();
    // CloseDatabase does not stop the watcher, so on a second opening it may still be running.
    if (!Watcher.isActive())
        Watcher.start();
}

void TDM::CloseDatabase()
{
    // The beforeDisconnect hook closes the sets, so there is no need to close them here. The
    // destructor calls this too, possibly after an explicit close.
    DB.disconnect();
}

// Finishes whatever edit is open in the set, and does nothing if it is closed or only being
// browsed. A changed row is posted, and so is a newly inserted one even if nothing was typed into
// it; only an untouched existing row is cancelled. An exception from post, such as a refusal by a
// rule, reaches the caller.
void TDM::PostPending(RecordSet &set)
{
    if (!set.isOpen() || !set.isEditing())
        return;
    // A row opened for editing and left untouched holds nothing to save: posting it
    // would only restamp its audit columns.
    if (set.state() == RecordSet::State::Edit && !set.isModified())
        set.cancel();
    else
        set.post();
}

QString TDM::VarToText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QString();
    // Exact midnight is taken to mean a date without a time: 18 April 2015 at 00:00 gives
    // "18.04.2015", and at 09:05 "18.04.2015 09:05:00". A time of just some milliseconds past
    // midnight is still printed, as 00:00:00.
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    // Floating-point values go through Money, so they are shown in the form of an amount and not
    // in QVariant's own number format.
    if (v.metaType().id() == QMetaType::Double)
        return fb::Money::fromDouble(v.toDouble()).toPlain();
    return v.toString();
}

fb::Money TDM::VarToMoney(const QVariant &v)
{
    return fb::Money::fromVariant(v);
}

qint64 TDM::VarToInt(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return 0;
    bool ok = false;
    double d = 0;
    // A double gets its own branch so that the rounding below applies to it and not the one built
    // into QVariant's integer conversion.
    if (v.metaType().id() == QMetaType::Double) {
        d = v.toDouble();
        ok = true;
    } else {
        // Integers and integer text are returned without passing through double, which cannot hold
        // every integer above 2^53: 9007199254740993 would come back as 9007199254740992.
        const qint64 i = v.toLongLong(&ok);
        if (ok)
            return i;
        d = v.toString().trimmed().toDouble(&ok);
    }
    // NaN has to be caught here: it compares false with both limits below and would reach the
    // final conversion, which is undefined for it.
    if (!ok || std::isnan(d))
        return 0;
    // A fraction rounds to the even neighbour, as an amount does. Converting a double
    // outside the integer range is undefined: such a value becomes the nearest end.
    d = std::nearbyint(d);
    // 2^63 is one more than the largest qint64, so equality already counts as too large. The text
    // "9223372036854775808" fails the integer conversion, becomes exactly 2^63 as a double and
    // ends here.
    if (d >= 0x1p63)
        return std::numeric_limits<qint64>::max();
    // -2^63 is itself the smallest qint64 and converts exactly, so the comparison here is strict,
    // unlike the one above.
    if (d < -0x1p63)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}
