#pragma once

// What the evaluator and the formats share about values: their numbers (integers,
// exact four-decimal amounts and reals, in that order of promotion) and their dates.
// Internal to the expression units.

#include "platform/dataset/Money.h"

#include <QDate>
#include <QTime>
#include <QVariant>

namespace fb::report::detail {

enum class NumKind { None, Int, Dec, Real };
struct Num {
    NumKind kind = NumKind::None;
    qint64 i = 0;
    Money m;
    double d = 0;
    double toDouble() const { return kind == NumKind::Int ? double(i) : kind == NumKind::Dec ? m.toDouble() : d; }
    Money toMoney() const
    {
        return kind == NumKind::Int   ? Money::fromRaw(i * Money::Scale)
               : kind == NumKind::Dec ? m
                                      : Money::fromDouble(d);
    }
};

inline bool isTextType(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

Num toNum(const QVariant &v);

// A date and maybe a time of day, read from a date value or from text in the
// store's form ("yyyy-MM-dd hh:mm:ss") or as the user writes it ("dd.MM.yyyy").
// Read by hand: going through local time would look up the time zone on every row.
struct Stamp {
    QDate date;
    QTime time;
    bool hasTime = false;
    bool isValid() const { return date.isValid(); }
    int compare(const Stamp &o) const
    {
        if (date != o.date)
            return date < o.date ? -1 : 1;
        const QTime a = hasTime ? time : QTime(0, 0), b = o.hasTime ? o.time : QTime(0, 0);
        return a < b ? -1 : a > b ? 1 : 0;
    }
};

Stamp asStamp(const QVariant &v);

// A value as a text hole without a format prints it.
QString plainText(const QVariant &v);

} // namespace fb::report::detail
