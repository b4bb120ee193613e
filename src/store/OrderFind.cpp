/*
 * Finds orders by typed text and lists the other orders of the same device or client. Both
 * searches build SQL with named parameters, run it through a read-only RecordSet and turn the rows
 * into Order values. A search runs an exact-number statement, then one over the indexed columns,
 * and reads names and models only if both found nothing; each order kept is then marked with the
 * place that matched. A history runs one statement for the orders and a second for their works and
 * sums, both built on the same inner selection so that they cover the same orders.
 */
#include "store/OrderFind.h"

#include "platform/dataset/Money.h"
#include "platform/dataset/RecordSet.h"

#include <unordered_map>
#include <unordered_set>

using fb::FieldDef;
using fb::RecordSet;

namespace {

// The phone's digits as the engine computes them: the same text as the expression of
// the store's index ixDvc_TelTail, so that the engine can use the index where it exists.
#define FB_DIGITS(col)                                                                                                 \
    "replace(replace(replace(replace(replace(replace(" col                                                             \
    ", ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', '')"

// The aliases are the field names that addOrderFields declares and readOrders looks up, so the
// three change together. LEFT JOIN keeps an order whose status, type or brand has no row. The
// trailing space matters, because callers append WHERE directly.
const char *const Columns =
    "SELECT d.DvcID AS DvcID, d.Dt AS Dt, d.N AS N, d.LSts AS LSts, s.StsNm AS StsNm, t.DvcTpNm AS DvcTpNm, "
    "b.BrndNm AS BrndNm, d.DvcNm AS DvcNm, d.ClntNm AS ClntNm, d.ClntTel AS ClntTel, d.SN AS SN, "
    "d.ClntEml AS ClntEml FROM Dvc d LEFT JOIN DvcSts s ON s.StsID = d.LSts "
    "LEFT JOIN DvcTp t ON t.DvcTpID = d.DvcTp LEFT JOIN Brnd b ON b.BrndID = d.Brnd ";

// The equality on the last four digits is the part an index can answer; the GLOB starts with a
// star, so it cannot narrow the search and only checks the remaining digits of the rows that are
// left.
const char *const PhoneIds = "SELECT DvcID FROM Dvc WHERE substr(" FB_DIGITS(
    "ClntTel") ", -4) = :pTelTail AND " FB_DIGITS("ClntTel") " GLOB :pTel";

// DvcID breaks ties between orders of the same Dt, so a LIMIT cuts at the same place each time.
// The two history statements rely on this to choose the same orders.
const char *const NewestFirst = " ORDER BY d.Dt DESC, d.DvcID DESC";

QString sqlText(std::initializer_list<const char *> parts)
{
    QString s;
    for (const char *p : parts)
        s += QString::fromLatin1(p);
    return s;
}

// Every arm that an index answers on a new store: the number, the start of the serial
// number as typed and in capitals, the end of the phone.
QString indexedIds()
{
    // UNION drops an id that several arms find. An arm whose parameters are NULL compares with
    // NULL, which is never true, and so adds no rows; that is how a text too short for a serial
    // number, or no phone, switches its arm off.
    return sqlText({"SELECT DvcID FROM Dvc WHERE N IN (:pN, :pNUp, :pNLo) "
                    "UNION SELECT DvcID FROM Dvc WHERE SN >= :pSn AND SN < :pSnEnd "
                    "UNION SELECT DvcID FROM Dvc WHERE SN >= :pSnUp AND SN < :pSnUpEnd UNION ",
                    PhoneIds});
}

QString limit(int rows)
{
    return QStringLiteral(" LIMIT %1").arg(rows);
}

// An empty text must go as NULL: bound as '' it would equal the empty columns of unrelated orders.
QVariant textOrNull(const QString &s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// The end of a range holding every text that starts with `prefix`.
QString prefixEnd(const QString &prefix)
{
    // U+10FFFF is the highest code point, so with the prefix "AB" the text "AB12" lies between
    // "AB" and this end, while "AC" lies beyond it. A range of this kind can use a plain index on
    // the column.
    return prefix + QString::fromUcs4(U"\U0010FFFF");
}

// The text of a phone with at least `min` digits, else empty.
QString phoneTail(const QString &phone, int min, int keep)
{
    const QString d = TOrderFind::digits(phone);
    return d.size() < min ? QString() : d.right(keep);
}

// A key that is not empty has at least 4 digits, by phoneKey or by the minimum given to phoneTail,
// so right(4) is a full tail. The key "9200001234" gives pTelTail "1234" and pTel "*9200001234";
// an empty key gives NULL for both.
void addPhoneParams(TOrderFind::Query &q, const QString &key)
{
    q.params.emplace_back(QStringLiteral("pTelTail"), textOrNull(key.right(4)));
    q.params.emplace_back(QStringLiteral("pTel"), textOrNull(key.isEmpty() ? QString() : u'*' + key));
}

void addOrderFields(RecordSet &q)
{
    q.setReadOnly(true);
    q.addField(FieldDef::integer(QStringLiteral("DvcID")));
    q.addField(FieldDef::integer(QStringLiteral("LSts")));
    for (const char *f : {"Dt", "N", "StsNm", "DvcTpNm", "BrndNm", "DvcNm", "ClntNm", "ClntTel", "SN", "ClntEml"})
        q.addField(FieldDef::text(QString::fromLatin1(f), 0));
}

void open(RecordSet &q, const TOrderFind::Query &query)
{
    q.setSql(query.sql);
    for (const auto &[name, value] : query.params)
        q.setParam(name, value);
    q.open();
}

// The model with its type and, unless the model's name already starts with it, its brand.
QString deviceText(const QString &type, const QString &brand, const QString &model)
{
    // Type "Phone", brand "Acme" and model "ACME X1" give "Phone ACME X1". Empty parts are left
    // out, so no stray spaces appear.
    QStringList parts;
    if (!type.isEmpty())
        parts << type;
    if (!brand.isEmpty() && !model.startsWith(brand, Qt::CaseInsensitive))
        parts << brand;
    if (!model.isEmpty())
        parts << model;
    return parts.join(u' ');
}

// Column positions are looked up once, before the rows. A NULL column becomes an empty text, or 0
// for a number, which is how an order without a status gets sts 0.
std::vector<TOrderFind::Order> readOrders(const RecordSet &q)
{
    std::vector<TOrderFind::Order> out;
    out.reserve(size_t(q.recordCount()));
    auto col = [&](const char *name) { return q.fieldIndex(QString::fromLatin1(name)); };
    const int id = col("DvcID"), dt = col("Dt"), n = col("N"), sts = col("LSts"), stsNm = col("StsNm"),
              tp = col("DvcTpNm"), brnd = col("BrndNm"), mdl = col("DvcNm"), clnt = col("ClntNm"), tel = col("ClntTel"),
              sn = col("SN"), eml = col("ClntEml");
    for (int r = 0; r < q.recordCount(); ++r) {
        TOrderFind::Order o;
        auto text = [&](int f) { return q.valueAt(r, f).toString(); };
        o.id = q.valueAt(r, id).toLongLong();
        o.dt = text(dt);
        o.n = text(n);
        o.sts = int(q.valueAt(r, sts).toLongLong());
        o.stsNm = text(stsNm);
        o.device = deviceText(text(tp), text(brnd), text(mdl));
        o.client = text(clnt);
        o.phone = text(tel);
        o.sn = text(sn);
        o.email = text(eml);
        out.push_back(std::move(o));
    }
    return out;
}

bool hasLetter(const QString &s)
{
    for (QChar c : s)
        if (c.isLetter() || c == u'@')
            return true;
    return false;
}

} // namespace

QString TOrderFind::fold(const QString &s)
{
    // Folding goes character by character because lowering a whole string can change its length,
    // and markMatch uses positions found in the folded text on the original one.
    QString out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s[i].toLower();
        if (c == u'ё')
            c = u'е';
        out[i] = c;
    }
    return out;
}

// Only ASCII digits count, as in the loop of markMatch that walks back over a phone; the two tests
// must stay alike or the highlighted part would shift.
QString TOrderFind::digits(const QString &s)
{
    QString out;
    for (QChar c : s)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

QString TOrderFind::phoneKey(const QString &typed)
{
    // One character outside this set makes the text no phone, so "12a45" gives an empty key while
    // "12-45" gives "1245".
    static const QString Punctuation = QStringLiteral(" -()+./");
    for (QChar c : typed)
        if (!(c >= u'0' && c <= u'9') && !Punctuation.contains(c))
            return {};
    QString d = digits(typed);
    // The phone condition compares exactly four last digits, so a shorter key could never match.
    if (d.size() < 4)
        return {};
    // A full Russian number with its trunk or country code: 8 920 ... and +7 920 ... are one.
    if (d.size() == 11 && (d[0] == u'7' || d[0] == u'8'))
        d = d.right(10);
    return d;
}

QString TOrderFind::containsPattern(const QString &text)
{
    QString p = QStringLiteral("*");
    for (QChar c : text) {
        QString variants;
        // Adds a form only once, so a character without case ends with a single variant. The text
        // "е1*" becomes "*[еЕёЁ]1[*]*".
        auto add = [&](QChar v) {
            if (!variants.contains(v))
                variants += v;
        };
        add(c.toLower());
        add(c.toUpper());
        if (fold(QString(c)) == u"е")
            for (QChar v : {u'е', u'Е', u'ё', u'Ё'})
                add(v);
        // More than one variant becomes a character class. A lone GLOB special character is put in
        // brackets to stand for itself; otherwise a typed star would match anything.
        if (variants.size() > 1)
            p += u'[' + variants + u']';
        else if (c == u'*' || c == u'?' || c == u'[')
            p += u'[' + QString(c) + u']';
        else
            p += c;
    }
    return p + u'*';
}

std::vector<TOrderFind::Query> TOrderFind::findQueries(const QString &typed, bool withScan)
{
    const QString t = typed.simplified();
    if (t.isEmpty())
        return {};
    // Serial numbers are searched from three characters on; a shorter text leaves sn empty and its
    // parameters NULL.
    const QString sn = t.size() >= 3 ? t : QString();
    const QString key = phoneKey(t);
    // The scan needs a letter or "@" and at least two characters, so bare digits never cause the
    // whole table to be read.
    const bool scan = hasLetter(t) && t.size() >= 2;

    // Exact numbers have a statement of their own so that they come first, and are not pushed past
    // the limit by newer orders whose serial number or phone also matches. The upper and lower
    // forms are made here because the engine folds only ASCII.
    Query number;
    number.sql = QString::fromLatin1(Columns) + QStringLiteral("WHERE d.N IN (:pN, :pNUp, :pNLo)") +
                 QString::fromLatin1(NewestFirst) + limit(ScreenRows);
    const std::pair<QString, QVariant> numberParams[] = {
        {QStringLiteral("pN"), t}, {QStringLiteral("pNUp"), t.toUpper()}, {QStringLiteral("pNLo"), t.toLower()}};
    number.params.assign(std::begin(numberParams), std::end(numberParams));

    Query all;
    all.sql = QString::fromLatin1(Columns) + QStringLiteral("WHERE d.DvcID IN (") + indexedIds() + u')' +
              QString::fromLatin1(NewestFirst) + limit(ScreenRows + 1);
    all.params = number.params;
    all.params.emplace_back(QStringLiteral("pSn"), textOrNull(sn));
    all.params.emplace_back(QStringLiteral("pSnEnd"), textOrNull(sn.isEmpty() ? QString() : prefixEnd(sn)));
    const QString snUp = sn.toUpper();
    all.params.emplace_back(QStringLiteral("pSnUp"), textOrNull(snUp));
    all.params.emplace_back(QStringLiteral("pSnUpEnd"), textOrNull(snUp.isEmpty() ? QString() : prefixEnd(snUp)));
    addPhoneParams(all, key);
    if (!withScan || !scan)
        return {number, all};
    // Read newest first from the index that holds the searched columns, where there is one,
    // rather than from the table with its long texts.
    Query text;
    // The inner LIMIT picks the ids before the joins, so brand, type and status are looked up for
    // at most 101 orders. The outer ORDER BY is still needed, since IN gives no order.
    text.sql = QString::fromLatin1(Columns) +
               QStringLiteral("WHERE d.DvcID IN (SELECT DvcID FROM Dvc WHERE ClntNm GLOB :pText OR DvcNm GLOB :pText "
                              "OR ClntEml GLOB :pText OR SN GLOB :pText ORDER BY Dt DESC") +
               limit(ScreenRows + 1) + u')' + QString::fromLatin1(NewestFirst);
    text.params = {{QStringLiteral("pText"), containsPattern(fold(t))}};
    return {number, all, text};
}

std::vector<TOrderFind::Order> TOrderFind::find(const QString &typed, bool *more)
{
    // Cleared first, so the caller gets a definite answer for an empty text too, when no statement
    // runs.
    if (more)
        *more = false;
    // What the indexes find is shown alone: a serial number or a phone needs no reading
    // of the whole table. Only when they find nothing are the names and models read.
    const std::vector<Query> queries = findQueries(typed, true);
    m_ran.clear();
    std::vector<Order> out;
    std::unordered_set<qint64> seen;
    for (const Query &query : queries) {
        // m_ran holds the statements already run, so this stops before the third one when the
        // first two found something.
        if (m_ran.size() == 2 && !out.empty())
            break;
        m_ran.push_back(query);
        RecordSet q(m_db, QStringLiteral("qrFnd"));
        addOrderFields(q);
        open(q, query);
        for (Order &o : readOrders(q)) {
            // The second statement finds the exact numbers again; the earlier copy keeps its place
            // at the top.
            if (!seen.insert(o.id).second)
                continue;
            // The list is full and this order is a new one, so there are more. The check follows
            // the one for duplicates, as a repeated order must not count as one more.
            if (int(out.size()) == ScreenRows) {
                if (more)
                    *more = true;
                break;
            }
            markMatch(o, typed);
            out.push_back(std::move(o));
        }
    }
    return out;
}

std::vector<TOrderFind::Query> TOrderFind::historyQueries(qint64 id, const QString &sn, const QString &phone,
                                                          const QString &client)
{
    // This text goes into both statements, and twice into the second. The order being viewed is
    // excluded before the limit, so it takes none of the HistoryRows places.
    const QString ids =
        QStringLiteral("SELECT d.DvcID FROM Dvc d WHERE d.DvcID <> :pDvcID AND d.DvcID IN ("
                       "SELECT DvcID FROM Dvc WHERE SN = :pSN UNION SELECT DvcID FROM Dvc WHERE ClntNm = :pNm UNION ") +
        QString::fromLatin1(PhoneIds) + u')' + QString::fromLatin1(NewestFirst) + limit(HistoryRows);
    Query orders;
    orders.sql = QString::fromLatin1(Columns) + QStringLiteral("WHERE d.DvcID IN (") + ids + u')' +
                 QString::fromLatin1(NewestFirst);
    // An empty serial number or name is no sign of the same device or client.
    orders.params = {{QStringLiteral("pDvcID"), id},
                     {QStringLiteral("pSN"), textOrNull(sn.trimmed())},
                     {QStringLiteral("pNm"), textOrNull(client.trimmed())}};
    // Keeping ten digits drops a leading 8 or +7, so both spellings of a number match. Fewer than
    // five digits are too few to tell a client by and give no phone condition.
    addPhoneParams(orders, phoneTail(phone, 5, 10));

    // UNION ALL keeps equal lines: two works of the same price and quantity must both reach the
    // sum. Goods lines carry NULL as their name, so they add to the sum but not to the list of
    // works.
    Query lines;
    lines.sql = QStringLiteral("SELECT w.Dvc AS Dvc, k.WrkNm AS Nm, w.Prc AS Prc, w.Qnt AS Qnt FROM DvcWrk w "
                               "LEFT JOIN Wrk k ON k.WrkID = w.Wrk WHERE w.Dvc IN (") +
                ids +
                QStringLiteral(") UNION ALL SELECT c.Dvc, NULL, m.PrcOut, m.Qnt FROM TMCDoc c "
                               "JOIN TMCMv m ON m.TMCDoc = c.TMCDocID WHERE c.MvTp = 0 AND c.Dvc IN (") +
                ids + u')';
    lines.params = orders.params;
    return {orders, lines};
}

std::vector<TOrderFind::Order> TOrderFind::history(qint64 id, const QString &sn, const QString &phone,
                                                   const QString &client)
{
    const std::vector<Query> queries = historyQueries(id, sn, phone, client);
    RecordSet q(m_db, QStringLiteral("qrDvcHst"));
    addOrderFields(q);
    open(q, queries[0]);
    std::vector<Order> out = readOrders(q);
    if (out.empty())
        return out;

    RecordSet ln(m_db, QStringLiteral("qrDvcHstLn"));
    ln.setReadOnly(true);
    ln.addField(FieldDef::integer(QStringLiteral("Dvc")));
    ln.addField(FieldDef::text(QStringLiteral("Nm"), 0));
    ln.addField(FieldDef::real(QStringLiteral("Prc")));
    ln.addField(FieldDef::real(QStringLiteral("Qnt")));
    open(ln, queries[1]);
    // The lines come in no set order, so each finds its order through this map from id to
    // position; sums runs parallel to out.
    std::unordered_map<qint64, size_t> at;
    for (size_t i = 0; i < out.size(); ++i)
        at[out[i].id] = i;
    const int dvc = ln.fieldIndex(QStringLiteral("Dvc")), nm = ln.fieldIndex(QStringLiteral("Nm")),
              prc = ln.fieldIndex(QStringLiteral("Prc")), qnt = ln.fieldIndex(QStringLiteral("Qnt"));
    std::vector<fb::Money> sums(out.size());
    for (int r = 0; r < ln.recordCount(); ++r) {
        // The statements run one after the other, so a line whose order is not in the first result
        // is passed over.
        const auto it = at.find(ln.valueAt(r, dvc).toLongLong());
        if (it == at.end())
            continue;
        Order &o = out[it->second];
        const QString work = ln.valueAt(r, nm).toString();
        if (!work.isEmpty())
            o.works += (o.works.isEmpty() ? QString() : QStringLiteral(", ")) + work;
        // Lines of 100 x 2 and 50 x 1 give a sum of 250; it is kept in Money throughout and stored
        // raw at the end.
        sums[it->second] += fb::Money::fromVariant(ln.valueAt(r, prc)) * fb::Money::fromVariant(ln.valueAt(r, qnt));
    }
    for (size_t i = 0; i < out.size(); ++i)
        out[i].sumRaw = sums[i].raw();
    return out;
}

// The first field that matches wins: the whole number, then the end of the phone, then the other
// fields in the order of the table below. If none matches, match stays None.
void TOrderFind::markMatch(Order &o, const QString &typed)
{
    const QString t = fold(typed.simplified());
    o.match = Match::None;
    if (t.isEmpty())
        return;
    auto mark = [&](Match m, int from, int len) {
        o.match = m;
        o.from = from;
        o.len = len;
    };
    if (fold(o.n) == t)
        return mark(Match::Number, 0, int(o.n.size()));
    const QString key = phoneKey(typed.simplified());
    if (!key.isEmpty() && digits(o.phone).endsWith(key)) {
        // From the first of the key's digits to the end of the last one, as written.
        int need = int(key.size()), end = -1, from = -1;
        // Walks back from the end until the key's digits are used up. With the key "1234" and the
        // phone "8 920 000-12-34", end is 15 and from is 10, so the marked part is "12-34", dash
        // included. Text after the last digit stays outside.
        for (int i = int(o.phone.size()) - 1; i >= 0 && need > 0; --i)
            if (o.phone[i] >= u'0' && o.phone[i] <= u'9') {
                if (end < 0)
                    end = i + 1;
                from = i;
                --need;
            }
        return mark(Match::Phone, from, end - from);
    }
    const std::pair<Match, const QString *> fields[] = {
        {Match::Serial, &o.sn}, {Match::Client, &o.client}, {Match::Model, &o.device}, {Match::Email, &o.email}};
    for (const auto &[m, text] : fields) {
        const qsizetype at = fold(*text).indexOf(t);
        if (at >= 0)
            return mark(m, int(at), int(t.size()));
    }
}
