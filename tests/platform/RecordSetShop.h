/*
 * Seeds a store, connects to it and declares six record sets, so a test starts from known rows.
 * Shop's constructor does this in order: seed, connection, field definitions, then opening if
 * asked. The repair set takes names from the small sets through lookups, and the status history
 * follows the current repair through dsDvc. texts() reads what a set shows, while rows() and
 * snapshot() ask the store by SQL, so a test can compare the two sides.
 */
#pragma once

// The record set suites' store and sets: three repairs with their statuses, and the
// record sets over them as the data module defines them.

#include "TestStore.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

#include <QString>
#include <QStringList>
#include <QVariant>

using namespace Qt::StringLiterals;
using fb::FieldDef;
using fb::FieldType;
using fb::RecordSet;
using State = fb::RecordSet::State;

// Three repairs: 10 with two statuses, 11 with one and a technician who is gone, 12 with nothing filled.
inline const char *const seedSql = R"(
INSERT INTO Brnd (BrndID, BrndNm) VALUES (1, 'Samsung'), (2, 'Apple'), (3, 'LG');
INSERT INTO DvcTp (DvcTpID, DvcTpNm) VALUES (1, 'Телефон'), (2, 'Ноутбук');
INSERT INTO Clnt (ClntID, Nm, slf) VALUES (2, 'Петров', 0), (3, 'Алексеев', 0);
INSERT INTO Dvc (DvcID, Dt, N, ClntNm, DvcNm, LSts, DvcTp, Brnd, Mstr) VALUES
  (10, '2024-01-10 10:00:00', '10', 'Иванов', 'Galaxy A5', 2, 1, 1, 1),
  (11, '2024-01-12 09:30:00', '11', 'Сидоров', 'MacBook', 5, 2, 2, 99),
  (12, '2024-01-15 00:00:00', '12', 'Кузнецов', NULL, NULL, NULL, NULL, NULL);
INSERT INTO DvcStsHst (DvcStsID, Dvc, Dt, Sts) VALUES
  (100, 10, '2024-01-10 10:00:00', 1),
  (101, 10, '2024-01-11 12:00:00', 2),
  (102, 11, '2024-01-12 09:30:00', 5);
)";

// One QChar but two bytes: ten of them have a size() of 10 and 20 bytes after toUtf8(), so a
// length counted in characters can be told from one counted in bytes.
inline const QString Zhe = QString(QChar(0x0416)); // a letter of two bytes in UTF-8

inline QString repeated(const QString &s, int n)
{
    return s.repeated(n);
}

// The record sets as the data module defines them, over a store with the rows above.
struct Shop {
    // With open set to false the sets are fully defined but stay closed, while the connection is
    // made all the same.
    explicit Shop(bool open = true) : store(QString::fromUtf8(seedSql))
    {
        // The store may give no engine, and then db keeps the one it has. Engine and path are both
        // set before connect().
        if (auto engine = store.engine())
            db.setEngine(std::move(engine));
        db.setDatabase(store.path());
        db.connect();

        tbDvcSts.setTable(u"DvcSts"_s);
        tbDvcSts.addField(FieldDef::integer(u"StsID"_s));
        tbDvcSts.addField(FieldDef::text(u"StsNm"_s, 1020)).req();
        tbDvcSts.setSort(u"StsID"_s);

        tbBrnd.setTable(u"Brnd"_s);
        tbBrnd.addField(FieldDef::integer(u"BrndID"_s));
        tbBrnd.addField(FieldDef::text(u"BrndNm"_s, 1020)).width(50);
        // By name the seeded brands run Apple, LG, Samsung, that is 2, 3, 1, so row order and key
        // order differ.
        tbBrnd.setSort(u"BrndNm"_s);

        tbUsr.setTable(u"Usr"_s);
        tbUsr.addField(FieldDef::integer(u"UsrID"_s));
        tbUsr.addField(FieldDef::text(u"UsrNm"_s, 255)).req();

        tbClnt.setTable(u"Clnt"_s);
        tbClnt.addField(FieldDef::integer(u"ClntID"_s));
        tbClnt.addField(FieldDef::text(u"Nm"_s, 1020)).width(20);
        tbClnt.addField(FieldDef::text(u"Tel"_s, 1020));
        tbClnt.addField(FieldDef::integer(u"slf"_s)).req();
        // Both seeded clients have slf=0 and pass the filter. Sorted by name, 3 comes before 2.
        tbClnt.setFilterText(u"slf=0"_s);
        tbClnt.setFiltered(true);
        tbClnt.setSort(u"Nm"_s);

        qrDvc.setSql(u"SELECT * FROM Dvc ORDER BY DvcID"_s);
        qrDvc.setUpdateTable(u"Dvc"_s);
        // Repair 12 is stored with NULL in all three of these req() fields, so the set holds a row
        // without them from the start.
        qrDvc.addField(FieldDef::integer(u"LSts"_s)).req();
        qrDvc.addField(FieldDef::integer(u"Brnd"_s)).req();
        qrDvc.addField(FieldDef::integer(u"DvcTp"_s)).req();
        qrDvc.addField(FieldDef::integer(u"DvcID"_s));
        qrDvc.addField(FieldDef::dateTime(u"Dt"_s));
        qrDvc.addField(FieldDef::text(u"N"_s, 1020));
        qrDvc.addField(FieldDef::text(u"ClntNm"_s, 1020));
        qrDvc.addField(FieldDef::text(u"DvcNm"_s, 1020));
        qrDvc.addField(FieldDef::memo(u"Nts"_s));
        qrDvc.addField(FieldDef::integer(u"Mstr"_s));
        // Each lookup finds the row of another set whose key equals this row's value: repair 10
        // has Brnd 1 and shows Samsung. The other set is passed by address, so it must live as
        // long as this one.
        qrDvc.addField(FieldDef::lookup(u"luStsNm"_s, 1020, u"LSts"_s, &tbDvcSts, u"StsID"_s, u"StsNm"_s));
        qrDvc.addField(FieldDef::lookup(u"luBrndNm"_s, 1020, u"Brnd"_s, &tbBrnd, u"BrndID"_s, u"BrndNm"_s));
        qrDvc.addField(FieldDef::lookup(u"luMstr"_s, 1020, u"Mstr"_s, &tbUsr, u"UsrID"_s, u"UsrNm"_s));
        qrDvc.addField(FieldDef::calculated(u"clcTitle"_s, FieldType::Text, 50));
        qrDvc.onCalcFields = [](fb::RowView &r) {
            QStringList parts{r.text(u"N"_s) + u':', r.text(u"luBrndNm"_s), r.text(u"DvcNm"_s)};
            // Empty parts are dropped before joining, or they would leave stray spaces. Repair 10
            // gives "10: Samsung Galaxy A5".
            parts.removeAll(QString());
            r.setValue(u"clcTitle"_s, parts.join(u' '));
        };

        qrDvcStsHst.setSql(u"select * from DvcStsHst where Dvc=:DvcID"_s);
        qrDvcStsHst.setUpdateTable(u"DvcStsHst"_s);
        qrDvcStsHst.addField(FieldDef::integer(u"DvcStsID"_s));
        qrDvcStsHst.addField(FieldDef::integer(u"Dvc"_s)).req();
        qrDvcStsHst.addField(FieldDef::dateTime(u"Dt"_s)).req();
        qrDvcStsHst.addField(FieldDef::integer(u"Sts"_s)).req();
        qrDvcStsHst.addField(FieldDef::lookup(u"luStsNm"_s, 1020, u"Sts"_s, &tbDvcSts, u"StsID"_s, u"StsNm"_s));
        // The master's DvcID feeds the :DvcID parameter of the query: on repair 10 the set holds
        // statuses 100 and 101, on 12 none.
        qrDvcStsHst.setMasterLink(&dsDvc, u"DvcID"_s, u"Dvc"_s);
        qrDvcStsHst.setSort(u"Dt"_s, true);

        if (open) {
            // The lookup sets open before the repairs that read them, and the repairs before the
            // history that needs a current DvcID.
            for (RecordSet *s : {&tbDvcSts, &tbBrnd, &tbUsr, &tbClnt, &qrDvc, &qrDvcStsHst})
                s->open();
        }
    }

    int rows(const QString &table) const { return store.scalar(u"SELECT count(*) FROM "_s + table).toInt(); }

    // Everything the tests change, as one text.
    QString snapshot() const
    {
        // In SQL, joining text with NULL gives NULL, so without COALESCE the whole line of repair
        // 12 would be lost. With it the line reads "12|Кузнецов||".
        return store.list(u"SELECT DvcID || '|' || COALESCE(ClntNm, '') || '|' || COALESCE(CAST(Brnd AS TEXT), '') "
                          "|| '|' || COALESCE(CAST(LSts AS TEXT), '') FROM Dvc ORDER BY DvcID"_s,
                          u";"_s) +
               u" / "_s +
               store.list(u"SELECT DvcStsID || '|' || Dvc || '|' || Sts FROM DvcStsHst ORDER BY DvcStsID"_s, u";"_s) +
               u" / "_s + store.list(u"SELECT BrndID || '|' || BrndNm FROM Brnd ORDER BY BrndID"_s, u";"_s);
    }

    // Members are built in this order and destroyed in reverse: the sets go first, then the
    // connection, then the store they all rest on.
    TestStore store;
    fb::Connection db;
    RecordSet tbDvcSts{db, u"tbDvcSts"_s};
    RecordSet tbBrnd{db, u"tbBrnd"_s};
    RecordSet tbUsr{db, u"tbUsr"_s};
    RecordSet tbClnt{db, u"tbClnt"_s};
    RecordSet qrDvc{db, u"qrDvc"_s};
    fb::DataSource dsDvc{&qrDvc};
    RecordSet qrDvcStsHst{db, u"qrDvcStsHst"_s};
};

inline QStringList texts(const RecordSet &s, const QString &field)
{
    QStringList out;
    const int f = s.fieldIndex(field);
    for (int r = 0; r < s.recordCount(); ++r)
        out << s.displayAt(r, f);
    return out;
}

inline QString stateText(State s)
{
    switch (s) {
    case State::Inactive:
        return u"Inactive"_s;
    case State::Browse:
        return u"Browse"_s;
    case State::Edit:
        return u"Edit"_s;
    case State::Insert:
        return u"Insert"_s;
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn about a
    // State that was added but not named here.
    return {};
}

// The engine's (or the set's) text of the DbError the call throws.
template <typename F> QString dbErrorOf(F &&f)
{
    try {
        f();
    } catch (const fb::DbError &e) {
        return e.message();
    }
    // A text of its own, so that no exception is not mistaken for a DbError with an empty message.
    // Exceptions of other types pass through to the caller.
    return u"<no DbError>"_s;
}

inline QVariant i64(qint64 v)
{
    // The variant holds a 64-bit integer, where QVariant(5) would hold an int.
    return QVariant(v);
}

enum Setup { Browsing, EditingChanged, InsertingChanged };
enum Hook { BeforeInsert, BeforeEdit, BeforePost, BeforeDelete };
enum Op { OpInsert, OpAppend, OpEdit, OpPost, OpDelete, OpNext, OpPrior, OpFirst, OpLast, OpLocate };
