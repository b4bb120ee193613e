/*
 * Passes a report's reads on to a record set held by reference, counting rows from zero.
 */
#include "platform/report/DataSet.h"

#include "platform/dataset/RecordSet.h"

namespace fb::report {

int RecordSetData::rowCount() const
{
    return m_set.isOpen() ? m_set.recordCount() : 0;
}

// Record 1 is row 0, and a record number of 0 becomes -1, the mark for no current row; so does a
// closed set.
int RecordSetData::currentRow() const
{
    return m_set.isOpen() ? m_set.recNo() - 1 : -1;
}

int RecordSetData::fieldIndex(const QString &name) const
{
    return m_set.fieldIndex(name);
}

QStringList RecordSetData::fieldNames() const
{
    QStringList out;
    for (int i = 0; i < m_set.fieldCount(); ++i)
        out << m_set.field(i).name;
    return out;
}

QVariant RecordSetData::value(int row, int field) const
{
    return m_set.valueAt(row, field);
}

bool RecordSetData::textValue(int row, int field, QString &out) const
{
    return m_set.textAt(row, field, out);
}

} // namespace fb::report
