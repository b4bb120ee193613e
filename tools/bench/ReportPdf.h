#pragma once

class BareSide;
class QDate;
class QString;
class TDM;

// `report_pdf`: the period report (report 7) from `first` to `last` through the report
// data module and written to a PDF file, against the bare engine `bare` stepping the report's SQL.
// Prints its figures as the other operations do.
void reportPdf(TDM &dm, BareSide &bare, const QString &templates, const QDate &first, const QDate &last);
