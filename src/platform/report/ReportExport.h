#pragma once

#include "platform/report/PreparedReport.h"

#include <QString>

namespace fb::report {

enum class ExportFormat { Pdf, Text, Html, Csv, Prepared };

// Pages in the page size of the report, every font embedded (DejaVu Sans for Cyrillic),
// text selectable. False with `error` set when the file cannot be written.
bool exportPdf(const PreparedReport &report, const QString &path, QString *error = nullptr);

// Plain text: each page's lines in reading order, columns kept by blanks, pages
// separated by a form feed.
QString toPlainText(const PreparedReport &report);
// One HTML document; each page a block of its own size with the items placed in millimetres.
QString toHtml(const PreparedReport &report);
// The main data set's rows as stored, one CSV row each under a row of field names:
// every column present, amounts with a dot, dates in ISO form, fields separated by
// ';' (what spreadsheets in a Russian locale expect) and quoted as RFC 4180 says.
// A report without its data (read back from a file) gives its printed rows instead.
QString toCsv(const PreparedReport &report);

// The program's own file of a prepared report (".fbp"): its pages as laid out, to be
// opened again in the preview without the store. Reading checks everything and
// leaves `report` alone on failure; `error` says why, in the user's words.
bool writePrepared(const PreparedReport &report, const QString &path, QString *error = nullptr);
bool readPrepared(const QString &path, PreparedReport &report, QString *error = nullptr);

// Writes the report in `format` to `path` (text formats as UTF-8).
bool exportTo(const PreparedReport &report, ExportFormat format, const QString &path, QString *error = nullptr);

// The format a file name asks for by its extension (.pdf, .txt, .html/.htm, .csv, .fbp); Pdf when unknown.
ExportFormat formatForFile(const QString &path, bool *known = nullptr);

} // namespace fb::report
