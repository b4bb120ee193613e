#pragma once

#include "platform/report/PreparedReport.h"

#include <QString>

namespace fb::report {

enum class ExportFormat { Pdf, Text, Html, Csv };

// Pages in the page size of the report, every font embedded (DejaVu Sans for Cyrillic),
// text selectable. False with `error` set when the file cannot be written.
bool exportPdf(const PreparedReport &report, const QString &path, QString *error = nullptr);

// Plain text: each page's lines in reading order, columns kept by blanks, pages
// separated by a form feed.
QString toPlainText(const PreparedReport &report);
// One HTML document; each page a block of its own size with the items placed in millimetres.
QString toHtml(const PreparedReport &report);
// One CSV row per printed band, its text items left to right, separated by ';' and
// quoted where needed (the separator spreadsheets in a Russian locale expect).
QString toCsv(const PreparedReport &report);

// Writes the report in `format` to `path` (text formats as UTF-8).
bool exportTo(const PreparedReport &report, ExportFormat format, const QString &path, QString *error = nullptr);

// The format a file name asks for by its extension (.pdf, .txt, .html/.htm, .csv); Pdf when unknown.
ExportFormat formatForFile(const QString &path, bool *known = nullptr);

} // namespace fb::report
