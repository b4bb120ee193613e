#pragma once

#include "Bare.h"

#include "platform/db/postgresql/PgDialect.h"

#include <QHash>
#include <cstdint>
#include <libpq-fe.h>
#include <optional>

// libpq alone on a server store: the program's SQL as the dialect translates it, each
// text prepared once, every result read whole and every value looked at.
class BareServer final : public BareSide {
public:
    explicit BareServer(const QString &database);
    ~BareServer() override;
    BareServer(const BareServer &) = delete;
    BareServer &operator=(const BareServer &) = delete;
    PGconn *handle() const { return m_conn; }

    EngineRead read(const QString &sql, const std::vector<QVariant> &positional = {},
                    const NamedParams &named = {}) override;
    QStringList row(const QString &sql) override;
    void run(const std::vector<Step> &steps) override;
    QString store() const override { return m_database; }
    std::unique_ptr<fb::Engine> programEngine() const override;

    // The first value of the first row as a number; 0 when there is none.
    int64_t scalar(const QString &sql);

private:
    struct Prepared {
        QByteArray name;
        fb::PgStatementText text;
    };
    Prepared &prepared(const QString &sql);
    // Runs a prepared text with its values (nullopt: NULL) and reads what it returns.
    EngineRead execute(const Prepared &p, const std::vector<std::optional<QByteArray>> &values);

    QString m_database;
    PGconn *m_conn = nullptr;
    fb::PgDialect m_dialect;
    QHash<QString, Prepared> m_prepared;
};
