/*
 * Gathers the figures of one dashboard refresh: orders by status, overdue orders, flow,
 * technicians' work, money and the top types and brands. TDashData::read opens a read transaction,
 * lets one helper after another run its SQL and fill its part of the shared Figures, then commits.
 * Daily and monthly rows are added to buckets laid out with zeros beforehand, so empty ones stay
 * in the result. TDashData::queries lists the same SQL and parameters without running them, so the
 * two must be changed together.
 */
#include "dash/core/DashData.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "reports/core/frm_RDM.h"

#include <QHash>
#include <algorithm>

namespace dash {

namespace {

// Year to second with fixed widths, so text in this format sorts in time order; the overdue query
// compares times as strings and depends on it.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// One read transaction around the whole refresh: every query sees the store as it
// stood when the first one ran.
class ReadSnapshot {
public:
    explicit ReadSnapshot(fb::Connection &db) : m_db(db) { m_db.exec(QStringLiteral("BEGIN")); }
    ~ReadSnapshot()
    {
        // Still open when a query or COMMIT threw. The error of ROLLBACK is swallowed because an
        // exception leaving a destructor would end the program.
        if (m_open)
            try {
                m_db.exec(QStringLiteral("ROLLBACK"));
            } catch (const fb::DbError &) { // the engine has ended it already
            }
    }
    void commit()
    {
        m_db.exec(QStringLiteral("COMMIT"));
        // Cleared only after COMMIT has returned: if it throws, the destructor still sends
        // ROLLBACK.
        m_open = false;
    }
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
    fb::Connection &m_db;
    bool m_open = true;
};

void bindPeriod(fb::Statement &st, const Request &r)
{
    st.bind(QStringLiteral("pFDt"), TRDM::PeriodFirst(r.first));
    st.bind(QStringLiteral("pLDt"), TRDM::PeriodEnd(r.last));
}

// An order is overdue when it got its status before this moment. With a limit of 14 days and now
// at 2024-01-20 10:00:00 the cut-off is 2024-01-06 10:00:00. A status without a limit gets 0 days,
// that is now itself.
QString cutOff(const Request &r, int sts)
{
    return r.now.addSecs(-qint64(r.limits.value(sts, 0)) * 86400).toString(TimeFormat);
}

// overdueSql spells these names out as pCut1 to pCut4, so the keys of the limits are expected to
// be those four statuses.
QString cutName(int sts)
{
    return QStringLiteral("pCut%1").arg(sts);
}

QString orNone(const QString &name)
{
    return name.trimmed().isEmpty() ? QStringLiteral("Не указан") : name;
}

void readStatuses(fb::Connection &db, Figures &f)
{
    fb::Statement st(db, TDashData::statusSql());
    while (st.step())
        f.statuses.append({int(st.int64(0)), st.text(1), st.int64(2)});
}

void readOverdue(fb::Connection &db, const Request &r, Figures &f)
{
    fb::Statement st(db, TDashData::overdueSql());
    for (auto it = r.limits.cbegin(); it != r.limits.cend(); ++it)
        st.bind(cutName(it.key()), cutOff(r, it.key()));
    while (st.step()) {
        // Counted before the size test: with 60 overdue orders and overdueShown at 50 the total is
        // 60 and the list holds the 50 oldest, as the query sorts by SDt.
        ++f.overdueTotal;
        if (f.overdue.size() >= r.overdueShown)
            continue; // counted, not listed
        OverdueOrder o;
        o.dvcId = st.int64(0);
        o.n = st.text(1);
        o.sts = int(st.int64(2));
        QStringList device;
        for (int c : {3, 4, 5})
            if (!st.text(c).trimmed().isEmpty())
                device << st.text(c).trimmed();
        o.device = device.join(u' ');
        o.client = st.text(6);
        o.since = QDateTime::fromString(st.text(7), TimeFormat);
        // Integer division drops the started day: 3 days and 23 hours count as 3. A time that does
        // not parse gives 0 days, yet the order stays listed.
        o.days = o.since.isValid() ? int(o.since.secsTo(r.now) / 86400) : 0;
        f.overdue.append(o);
    }
}

void readFlow(fb::Connection &db, const Request &r, Figures &f)
{
    const QList<QDate> starts = TDashData::buckets(r.first, r.last, r.step);
    QHash<QDate, int> at;
    for (const QDate &d : starts) {
        at.insert(d, int(f.flow.size()));
        f.flow.append({d, 0, 0});
    }
    // The member pointer picks the counter to fill. Days of one week share a bucket, hence the
    // sum. A day that does not parse becomes a null date, which the hash does not hold, so its row
    // is skipped.
    auto add = [&](const QString &sql, qint64 Bucket::*field) {
        fb::Statement st(db, sql);
        bindPeriod(st, r);
        while (st.step()) {
            const QDate day = QDate::fromString(st.text(0), Qt::ISODate);
            const auto it = at.constFind(TDashData::bucketOf(day, r.step));
            if (it != at.cend())
                f.flow[*it].*field += st.int64(1);
        }
    };
    add(TDashData::receivedSql(), &Bucket::received);
    add(TDashData::issuedSql(), &Bucket::issued);
}

// A technician appears only with a row in one of the two counts; a user with neither open nor
// finished orders gets no entry.
void readTechnicians(fb::Connection &db, const Request &r, Figures &f)
{
    QHash<qint64, QString> names;
    {
        fb::Statement st(db, TDashData::usersSql());
        while (st.step())
            names.insert(st.int64(0), st.text(1));
    }
    QMap<qint64, Technician> byId;
    // Finds or creates an entry. Ids absent from Usr all fall under key 0, so several rows can
    // land in one entry; that is why the counts are added and not assigned.
    auto entry = [&](qint64 id) -> Technician & {
        const bool known = names.contains(id);
        const qint64 key = known ? id : 0;
        Technician &t = byId[key];
        t.id = key;
        t.name = known ? orNone(names.value(id)) : QStringLiteral("Не назначен");
        return t;
    };
    {
        fb::Statement st(db, TDashData::openByTechnicianSql());
        while (st.step())
            entry(st.int64(0)).open += st.int64(1);
    }
    {
        fb::Statement st(db, TDashData::finishedByTechnicianSql());
        bindPeriod(st, r);
        while (st.step())
            entry(st.int64(0)).finished += st.int64(1);
    }
    f.technicians = byId.values();
    std::sort(f.technicians.begin(), f.technicians.end(), [](const Technician &a, const Technician &b) {
        if ((a.id == 0) != (b.id == 0))
            return b.id == 0; // the unassigned come last
        return a.name.localeAwareCompare(b.name) < 0;
    });
}

void readMoney(fb::Connection &db, const Request &r, Figures &f)
{
    f.moneyRead = true;
    QHash<QString, int> at;
    // Months are used here whatever r.step says, since the queries return the month as yyyy-MM and
    // the hash is keyed by the same text.
    for (const QDate &m : TDashData::buckets(r.first, r.last, Step::Month)) {
        at.insert(m.toString(QStringLiteral("yyyy-MM")), int(f.money.size()));
        f.money.append({m, {}, {}});
    }
    // Each line is priced as the card prices it: price times quantity in fixed point.
    auto add = [&](const QString &sql, fb::Money MoneyMonth::*field) {
        fb::Statement st(db, sql);
        bindPeriod(st, r);
        while (st.step()) {
            const auto it = at.constFind(st.text(0));
            if (it == at.cend())
                continue;
            const fb::Money line = fb::Money::fromDouble(st.real(1)) * fb::Money::fromDouble(st.real(2));
            f.money[*it].*field += line;
        }
    };
    add(TDashData::worksSql(), &MoneyMonth::works);
    add(TDashData::materialsSql(), &MoneyMonth::materials);
}

QList<Ranked> readTop(fb::Connection &db, const Request &r, const QString &sql)
{
    QList<Ranked> out;
    fb::Statement st(db, sql);
    bindPeriod(st, r);
    while (st.step())
        out.append({orNone(st.text(0)), st.int64(1)});
    return out;
}

} // namespace

QMap<int, int> TDashData::defaultLimits()
{
    return {{1, 2}, {2, 3}, {3, 14}, {4, 7}};
}

// Thursday 2024-05-16 has dayOfWeek 4, so 1 - 4 = -3 days gives Monday 2024-05-13; by month it
// gives 2024-05-01. An invalid day gives a null date.
QDate TDashData::bucketOf(const QDate &day, Step step)
{
    if (!day.isValid())
        return {};
    return step == Step::Month ? QDate(day.year(), day.month(), 1) : day.addDays(1 - day.dayOfWeek());
}

// The first bucket may start before the period: 2024-05-16 to 2024-05-28 by week gives 13, 20 and
// 27 May. An invalid or reversed period gives an empty list.
QList<QDate> TDashData::buckets(const QDate &first, const QDate &last, Step step)
{
    QList<QDate> out;
    if (!first.isValid() || !last.isValid() || last < first)
        return out;
    for (QDate d = bucketOf(first, step); d <= last; d = step == Step::Month ? d.addMonths(1) : d.addDays(7))
        out.append(d);
    return out;
}

Figures TDashData::read(fb::Connection &db, const Request &r)
{
    Figures f;
    ReadSnapshot snapshot(db);
    readStatuses(db, f);
    readOverdue(db, r, f);
    readFlow(db, r, f);
    readTechnicians(db, r, f);
    if (r.money)
        readMoney(db, r, f);
    f.types = readTop(db, r, topTypesSql());
    f.brands = readTop(db, r, topBrandsSql());
    snapshot.commit();
    return f;
}

QList<TDashData::Query> TDashData::queries(const Request &r)
{
    const QList<QPair<QString, QString>> period = {{QStringLiteral(":pFDt"), TRDM::PeriodFirst(r.first)},
                                                   {QStringLiteral(":pLDt"), TRDM::PeriodEnd(r.last)}};
    QList<QPair<QString, QString>> cuts;
    for (auto it = r.limits.cbegin(); it != r.limits.cend(); ++it)
        cuts.append({QLatin1Char(':') + cutName(it.key()), cutOff(r, it.key())});
    QList<Query> out = {{statusSql(), {}},
                        {overdueSql(), cuts},
                        {receivedSql(), period},
                        {issuedSql(), period},
                        {usersSql(), {}},
                        {openByTechnicianSql(), {}},
                        {finishedByTechnicianSql(), period}};
    if (r.money) {
        out.append({worksSql(), period});
        out.append({materialsSql(), period});
    }
    out.append({topTypesSql(), period});
    out.append({topBrandsSql(), period});
    return out;
}

// The count is a subquery and not a join, so a status that no order is in still gives a row, with
// 0.
QString TDashData::statusSql()
{
    return QStringLiteral("SELECT s.StsID, s.StsNm, (SELECT count(*) FROM Dvc d WHERE d.LSts = s.StsID) AS Cnt\n"
                          "FROM DvcSts s ORDER BY s.StsID");
}

// The time an order got its status is that of its latest history row.
QString TDashData::overdueSql()
{
    // An order without history rows has a NULL SDt; the comparison is then not true and the order
    // is left out. The test is strict, so an order exactly at its cut-off is not overdue yet.
    return QStringLiteral(
        "SELECT DvcID, N, LSts, DvcTpNm, BrndNm, DvcNm, ClntNm, SDt FROM (\n"
        "  SELECT d.DvcID, d.N, d.LSts, t.DvcTpNm, b.BrndNm, d.DvcNm, d.ClntNm,\n"
        "    (SELECT max(h.Dt) FROM DvcStsHst h WHERE h.Dvc = d.DvcID) AS SDt\n"
        "  FROM Dvc d\n"
        "    LEFT JOIN DvcTp t ON t.DvcTpID = d.DvcTp\n"
        "    LEFT JOIN Brnd b ON b.BrndID = d.Brnd\n"
        "  WHERE d.LSts IN (1, 2, 3, 4)) AS o\n"
        "WHERE SDt < CASE LSts WHEN 1 THEN :pCut1 WHEN 2 THEN :pCut2 WHEN 3 THEN :pCut3 WHEN 4 THEN :pCut4 END\n"
        "ORDER BY SDt, DvcID");
}

QString TDashData::receivedSql()
{
    return QStringLiteral("SELECT substr(Dt, 1, 10) AS Dy, count(*) AS Cnt FROM Dvc\n"
                          "WHERE Dt >= :pFDt AND Dt < :pLDt GROUP BY Dy");
}

// Counts history rows, so an order issued twice in the period counts twice. The 6 is IssuedSts
// written out.
QString TDashData::issuedSql()
{
    return QStringLiteral("SELECT substr(Dt, 1, 10) AS Dy, count(*) AS Cnt FROM DvcStsHst\n"
                          "WHERE Sts = 6 AND Dt >= :pFDt AND Dt < :pLDt GROUP BY Dy");
}

QString TDashData::usersSql()
{
    return QStringLiteral("SELECT UsrID, UsrNm FROM Usr");
}

QString TDashData::openByTechnicianSql()
{
    return QStringLiteral("SELECT Mstr, count(*) AS Cnt FROM Dvc WHERE LSts IN (1, 2, 3, 4) GROUP BY Mstr");
}

// DISTINCT counts an order once even if it got status 5 several times in the period. The credit
// goes to the technician the order names now. The 5 is FinishedSts written out.
QString TDashData::finishedByTechnicianSql()
{
    return QStringLiteral("SELECT d.Mstr, count(DISTINCT h.Dvc) AS Cnt\n"
                          "FROM DvcStsHst h INNER JOIN Dvc d ON d.DvcID = h.Dvc\n"
                          "WHERE h.Sts = 5 AND h.Dt >= :pFDt AND h.Dt < :pLDt GROUP BY d.Mstr");
}

// Money goes to the month the device was received in, as in the period report.
QString TDashData::worksSql()
{
    return QStringLiteral("SELECT substr(d.Dt, 1, 7) AS Mn, w.Prc, w.Qnt\n"
                          "FROM Dvc d INNER JOIN DvcWrk w ON w.Dvc = d.DvcID\n"
                          "WHERE d.Dt >= :pFDt AND d.Dt < :pLDt");
}

QString TDashData::materialsSql()
{
    return QStringLiteral("SELECT substr(d.Dt, 1, 7) AS Mn, m.Qnt, m.PrcOut\n"
                          "FROM Dvc d INNER JOIN TMCDoc c ON c.Dvc = d.DvcID\n"
                          "  INNER JOIN TMCMv m ON m.TMCDoc = c.TMCDocID\n"
                          "WHERE c.MvTp = 0 AND d.Dt >= :pFDt AND d.Dt < :pLDt");
}

// Grouping by id as well as name keeps two types with the same name apart. Equal counts are
// ordered by name, which settles who makes the ten.
QString TDashData::topTypesSql()
{
    return QStringLiteral("SELECT t.DvcTpNm, count(*) AS Cnt\n"
                          "FROM Dvc d LEFT JOIN DvcTp t ON t.DvcTpID = d.DvcTp\n"
                          "WHERE d.Dt >= :pFDt AND d.Dt < :pLDt\n"
                          "GROUP BY d.DvcTp, t.DvcTpNm ORDER BY Cnt DESC, t.DvcTpNm LIMIT 10");
}

QString TDashData::topBrandsSql()
{
    return QStringLiteral("SELECT b.BrndNm, count(*) AS Cnt\n"
                          "FROM Dvc d LEFT JOIN Brnd b ON b.BrndID = d.Brnd\n"
                          "WHERE d.Dt >= :pFDt AND d.Dt < :pLDt\n"
                          "GROUP BY d.Brnd, b.BrndNm ORDER BY Cnt DESC, b.BrndNm LIMIT 10");
}

} // namespace dash
