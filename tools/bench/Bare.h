#pragma once

// The bare engine's side of an operation, on the store file or on a server: the program's
// SQL texts run as they are (on the server as its dialect translates them), with no data
// module, record set or window, every result read whole and every value looked at.

#include "EngineReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

namespace fb {
class Engine;
}

// One thing our side asked of its engine: a statement run with its values, or a step of
// a transaction (BEGIN, COMMIT, SAVEPOINT x, ...) in words the store's engine takes.
struct Step {
    QByteArray sql;
    std::vector<QVariant> binds; // by 1-based index; empty for a transaction step
    bool statement = false;
};

// Parameters by name, without the ':'.
using NamedParams = std::vector<std::pair<QString, QVariant>>;

class BareSide {
public:
    virtual ~BareSide() = default;

    // Every row of `sql`. `positional` binds the parameters in their order (by number, or
    // named ones as they first stand), `named` binds by name and wins over `positional`.
    virtual EngineRead read(const QString &sql, const std::vector<QVariant> &positional = {},
                            const NamedParams &named = {}) = 0;
    // The first row's values as text; empty when there is none.
    virtual QStringList row(const QString &sql) = 0;
    // Runs recorded steps: each statement prepared once, bound and read to its end.
    virtual void run(const std::vector<Step> &steps) = 0;
    void exec(const QByteArray &sql) { run({Step{sql, {}, false}}); }

    // How the program names the store, and a new program engine of the same kind for it.
    virtual QString store() const = 0;
    virtual std::unique_ptr<fb::Engine> programEngine() const = 0;
};

// The bare embedded engine on the store file `path`.
std::unique_ptr<BareSide> makeBareFile(const QString &path);
