#pragma once

#include <QString>

namespace fb {

class RecordSet;

enum class FieldType { Integer, Text, Memo, DateTime, Real, Blob };
enum class FieldKind { Data, Lookup, Calculated };

// One field of a record set: a column of the result, a lookup into another set,
// or a value the set's calculate rule fills.
struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Data;
    FieldType type = FieldType::Text;
    int size = 0;       // bytes of UTF-8 for text fields; 0 = unbounded
    bool money = false; // a real shown as an amount
    bool readOnly = false;
    bool required = false; // a flag only: posting never checks it
    // Worked out by the program at every save, never typed (who saved last and when,
    // the status a history ends with): written, but never a reason to refuse a save
    // because another seat wrote it in between.
    bool derived = false;
    int displayWidth = 0; // in characters
    QString displayLabel;

    // Lookup: the row of `lookupSet` whose `lookupKeyField` equals this row's `keyField` gives `resultField`.
    QString keyField;
    RecordSet *lookupSet = nullptr;
    QString lookupKeyField;
    QString resultField;

    FieldDef &req()
    {
        required = true;
        return *this;
    }
    FieldDef &ro()
    {
        readOnly = true;
        return *this;
    }
    FieldDef &width(int w)
    {
        displayWidth = w;
        return *this;
    }
    FieldDef &asDerived()
    {
        derived = true;
        return *this;
    }
    FieldDef &asMoney()
    {
        money = true;
        return *this;
    }
    FieldDef &label(const QString &l)
    {
        displayLabel = l;
        return *this;
    }

    static FieldDef integer(const QString &n) { return make(n, FieldType::Integer); }
    static FieldDef text(const QString &n, int bytes)
    {
        FieldDef f = make(n, FieldType::Text);
        f.size = bytes;
        return f;
    }
    static FieldDef memo(const QString &n) { return make(n, FieldType::Memo); }
    static FieldDef dateTime(const QString &n) { return make(n, FieldType::DateTime); }
    static FieldDef real(const QString &n) { return make(n, FieldType::Real); }
    static FieldDef money_(const QString &n)
    {
        FieldDef f = make(n, FieldType::Real);
        f.money = true;
        return f;
    }
    static FieldDef blob(const QString &n) { return make(n, FieldType::Blob); }
    static FieldDef lookup(const QString &n, int bytes, const QString &key, RecordSet *set, const QString &setKey,
                           const QString &result)
    {
        FieldDef f = text(n, bytes);
        f.kind = FieldKind::Lookup;
        f.keyField = key;
        f.lookupSet = set;
        f.lookupKeyField = setKey;
        f.resultField = result;
        f.readOnly = true;
        return f;
    }
    static FieldDef calculated(const QString &n, FieldType t, int bytes = 0)
    {
        FieldDef f = make(n, t);
        f.kind = FieldKind::Calculated;
        f.size = bytes;
        return f;
    }

private:
    static FieldDef make(const QString &n, FieldType t)
    {
        FieldDef f;
        f.name = n;
        f.type = t;
        return f;
    }
};

} // namespace fb
