#pragma once

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace fb {
class Connection;
}

// Finding orders in every status by what a client brings to the counter (a number, a
// phone, a serial number, a name, a model, an e-mail), and the other orders of the same
// device or client. The SQL texts are fixed; what was typed travels only as parameters.
// Letters are folded here, not by the engine, whose own case rules know only ASCII.
class TOrderFind {
public:
    // Rows a search shows at most; one more is read to know there are more.
    static constexpr int ScreenRows = 100;
    // Orders of a history at most.
    static constexpr int HistoryRows = 200;

    enum class Match { None, Number, Phone, Serial, Client, Model, Email };

    struct Order {
        qint64 id = 0;
        QString dt; // "yyyy-MM-dd hh:mm:ss"
        QString n;
        int sts = 0; // 0: none
        QString stsNm, device, client, phone, sn, email;
        Match match = Match::None;
        int from = 0, len = 0; // the matched part of the field `match` names, as shown
        // History only: the works done, one after another, and the order's sum.
        QString works;
        qint64 sumRaw = 0; // fb::Money raw
    };

    // One statement and its parameters, as the search runs it.
    struct Query {
        QString sql;
        std::vector<std::pair<QString, QVariant>> params;
    };

    explicit TOrderFind(fb::Connection &db) : m_db(db) {}

    // The orders `typed` finds, an exact number first, then newest first; `more` tells
    // that there were more than ScreenRows.
    std::vector<Order> find(const QString &typed, bool *more = nullptr);
    // The other orders of the order `id` with this serial number, phone or client name,
    // newest first, with their works and sums.
    std::vector<Order> history(qint64 id, const QString &sn, const QString &phone, const QString &client);

    // The statements behind find() and history(), for the benchmark.
    // `withScan` adds the statement that reads every name and model, which find() runs
    // only when the others found nothing; lastQueries() are those find() last ran.
    static std::vector<Query> findQueries(const QString &typed, bool withScan = true);
    const std::vector<Query> &lastQueries() const { return m_ran; }
    static std::vector<Query> historyQueries(qint64 id, const QString &sn, const QString &phone, const QString &client);

    // Lower case with "ё" as "е", one character for one, so positions carry over.
    static QString fold(const QString &s);
    static QString digits(const QString &s);
    // The digits a phone search looks for at the end of a number, or empty when `typed`
    // is no phone (letters, or fewer than 4 digits).
    static QString phoneKey(const QString &typed);
    // A GLOB pattern that finds `text` anywhere, in either case, "е" and "ё" alike.
    static QString containsPattern(const QString &text);
    // Where `typed` matches the order and how, for highlighting.
    static void markMatch(Order &o, const QString &typed);

private:
    fb::Connection &m_db;
    std::vector<Query> m_ran;
};
