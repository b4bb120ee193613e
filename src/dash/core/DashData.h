#pragma once

#include "platform/dataset/Money.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace fb {
class Connection;
}

// The figures of the "Сводка" tab, read from the store without any window, so that the
// view only draws them and the tests and the benchmark read them the same way.
namespace dash {

enum class Step { Week, Month };

// What one refresh asks for.
struct Request {
    QDate first; // the period, both days included, as in the print dialog
    QDate last;
    Step step = Step::Month;
    QMap<int, int> limits; // status id -> days an order may wait in it
    QDateTime now;         // the moment waiting is counted to
    bool money = false;    // the user may see the money
    int overdueShown = 50; // the longest waiting orders listed; all are counted
};

struct StatusCount {
    int sts = 0;
    QString name;
    qint64 count = 0;
};

struct OverdueOrder {
    qint64 dvcId = 0;
    QString n;
    int sts = 0;
    QString device; // type, brand and model
    QString client;
    QDateTime since; // when the order got its current status
    int days = 0;    // whole days it has waited since
};

struct Bucket {
    QDate start; // Monday of the week or the first of the month
    qint64 received = 0;
    qint64 issued = 0;
};

struct Technician {
    qint64 id = 0; // 0 when the order names no known user
    QString name;
    qint64 open = 0;     // orders in a waiting status now
    qint64 finished = 0; // "Готово" given in the period
};

struct MoneyMonth {
    QDate month;
    fb::Money works;
    fb::Money materials;
};

struct Ranked {
    QString name;
    qint64 count = 0;
};

struct Figures {
    QList<StatusCount> statuses;
    qint64 overdueTotal = 0;
    QList<OverdueOrder> overdue;
    QList<Bucket> flow; // every bucket of the period, empty ones included
    QList<Technician> technicians;
    bool moneyRead = false;
    QList<MoneyMonth> money; // every month of the period
    QList<Ranked> types;     // the ten most common, most common first
    QList<Ranked> brands;
};

class TDashData {
public:
    // Statuses an order waits in, with the days it may stay there unless the user says otherwise.
    static QMap<int, int> defaultLimits();
    static constexpr int IssuedSts = 6;   // "Выданные"
    static constexpr int FinishedSts = 5; // "Готово"

    // Everything the tab shows, read in one read transaction so that the figures agree
    // with each other even while another workstation writes. Throws DbError.
    static Figures read(fb::Connection &db, const Request &r);

    // The buckets of a period: Mondays of its weeks or firsts of its months.
    static QList<QDate> buckets(const QDate &first, const QDate &last, Step step);
    static QDate bucketOf(const QDate &day, Step step);

    // The SQL texts and the parameters they are run with, for the benchmark's engine side.
    struct Query {
        QString sql;
        QList<QPair<QString, QString>> params;
    };
    static QList<Query> queries(const Request &r);

    static QString statusSql();
    static QString overdueSql();
    static QString receivedSql();
    static QString issuedSql();
    static QString openByTechnicianSql();
    static QString finishedByTechnicianSql();
    static QString usersSql();
    static QString worksSql();
    static QString materialsSql();
    static QString topTypesSql();
    static QString topBrandsSql();
};

} // namespace dash
