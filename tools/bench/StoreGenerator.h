#pragma once

#include <QString>
#include <cstdint>

// Makes a large, believable store: a new file from the schema script, filled with
// repairs (status history, works, write-off documents), the warehouse and the
// reference books. Written for speed: one transaction, prepared statements.
class StoreGenerator {
public:
    struct Counts {
        int64_t orders = 0;
        int64_t history = 0;
        int64_t works = 0;
        int64_t documents = 0;
        int64_t lines = 0;
        int64_t materials = 0;
        int64_t materialFolders = 0; // the materials tree, up to four levels deep
    };

    StoreGenerator(const QString &schemaPath, int64_t orders, uint64_t seed = 20150418);

    // Creates `path` (it must not exist yet) and fills it. Throws std::runtime_error.
    Counts generate(const QString &path);

private:
    QString m_schemaPath;
    int64_t m_orders;
    uint64_t m_seed;
};
