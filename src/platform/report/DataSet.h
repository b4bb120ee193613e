#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace fb {
class RecordSet;
}

namespace fb::report {

// Rows a report reads. The engine reads rows by index and never moves or
// changes the set behind it: a detail band walks rows 0..rowCount()-1, any
// other band reads the set's current row.
class DataSet {
public:
    virtual ~DataSet() = default;
    virtual int rowCount() const = 0;
    virtual int currentRow() const = 0;                    // -1 when there is none
    virtual int fieldIndex(const QString &name) const = 0; // -1 when there is none
    virtual QStringList fieldNames() const = 0;
    virtual QVariant value(int row, int field) const = 0;
    // The value when it is stored as text, without a QVariant; false sends the reader to value().
    virtual bool textValue(int row, int field, QString &out) const
    {
        Q_UNUSED(row);
        Q_UNUSED(field);
        Q_UNUSED(out);
        return false;
    }
};

// A record set as the report sees it: its fields (data, lookup and calculated)
// and its rows in view order. The set must stay open while the report prepares.
class RecordSetData : public DataSet {
public:
    explicit RecordSetData(const RecordSet &set) : m_set(set) {}
    int rowCount() const override;
    int currentRow() const override;
    int fieldIndex(const QString &name) const override;
    QStringList fieldNames() const override;
    QVariant value(int row, int field) const override;
    bool textValue(int row, int field, QString &out) const override;

private:
    const RecordSet &m_set;
};

// Rows held in memory: for tests, tools and reports built from computed data.
// Its current row is the first one.
class TableData : public DataSet {
public:
    TableData(QStringList fields, std::vector<QVariantList> rows) : m_fields(std::move(fields)), m_rows(std::move(rows))
    {
    }
    int rowCount() const override { return int(m_rows.size()); }
    int currentRow() const override { return m_rows.empty() ? -1 : 0; }
    int fieldIndex(const QString &name) const override { return int(m_fields.indexOf(name)); }
    QStringList fieldNames() const override { return m_fields; }
    QVariant value(int row, int field) const override { return m_rows[size_t(row)].value(field); }

private:
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
};

} // namespace fb::report
