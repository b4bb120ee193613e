#pragma once

#include <QString>

namespace fb::report {

// A problem found in a template, or while preparing: where and what.
struct ReportMessage {
    QString file; // the template's file name as given to load
    int line = 0; // 1-based line in the file; 0 when not tied to a line
    QString text; // what is wrong, in the user's language
    // "fbrp1.lrf, строка 12: <text>", the form the user sees.
    QString toString() const;
    bool isNull() const { return text.isEmpty(); }
};

} // namespace fb::report
