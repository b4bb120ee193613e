#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary store file made from the project's own schema, plus the rows a case needs.
class TestStore {
public:
    explicit TestStore(const QString &extraSql = {}, bool withDemo = false);
    const QString &path() const { return m_path; }
    QString dir() const { return m_dir.path(); }
    // Runs SQL on the file through a separate connection.
    void exec(const QString &sql) const;
    // The first column of the first row, as text; empty for NULL or no row.
    QString scalar(const QString &sql) const;
    // Every row of every table, in key order, as text: two dumps are equal when the stores hold the same.
    QString dump() const;

    static QString readFile(const QString &path);
    // Makes a store at `path` from the schema (and the demo when asked).
    static void create(const QString &path, const QString &extraSql = {}, bool withDemo = false);

private:
    QTemporaryDir m_dir;
    QString m_path;
};
