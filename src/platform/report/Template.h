#pragma once

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportMessage.h"

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <vector>

namespace fb::report {

// The template model: what an .lrf file holds, and what a designer edits.
// All positions and sizes are millimetres; item positions are relative to their band.
//
// The file (UTF-8 XML):
//   <report version="1" title="Акт приемки">
//     <page width="210" height="297" left="15" top="10" right="10" bottom="10" orientation="portrait"/>
//     <font family="DejaVu Sans" size="10"/>
//     <band kind="title" height="20">
//       <text x="0" y="0" width="180" height="6" size="14" bold="1" align="center">Заказ № ${N}</text>
//       <line x1="0" y1="8" x2="180" y2="8" pen="0.3"/>
//       <rect x="0" y="0" width="180" height="20" pen="0.2" fill="#f0f0f0"/>
//       <image x="150" y="0" width="30" height="15">(base64 of a PNG or JPEG)</image>
//       <qr x="160" y="0" size="20">${N}</qr>
//     </band>
//     <band kind="columnHeader" height="6" dataset="qrRpt2">...</band>
//     <band kind="groupHeader" group="g" condition="Tp" height="6" dataset="qrRpt2">...</band>
//     <band kind="detail" height="6" dataset="qrRpt2">...</band>
//     <band kind="groupFooter" group="g" height="6" dataset="qrRpt2">...</band>
//   </report>
// Band kinds: title, pageHeader, columnHeader, groupHeader, detail, groupFooter,
// summary, pageFooter. Text attributes: size, bold, italic, underline, family
// (a comma-separated list, DejaVu Sans added last), align (left, center, right),
// wrap ("0" keeps one line), border, color, fill.
//
// Text holds ${expr} or ${expr|format} holes; "$$" is a literal "$". Formats:
// money (two decimals, a blank between thousands), number(n), date (dd.MM.yyyy),
// datetime (dd.MM.yyyy hh:mm). Expressions: numbers, 'text' or "text", names
// (Field, ds.Field, variables, PAGE, PAGES, ROW: the detail row's number within its
// innermost group, TODAY), + - * /, & (joins text),
// = <> < <= > >=, and, or, not, if(cond, a, b), and sum/count/avg/min/max(expr)
// over the rows of the band's data set (within the group in group bands).
//
// A qr item is a QR code of its text (holes filled in as in a text item) drawn as
// dark squares in a square box of `size` millimetres; an empty text draws nothing.
// Scanners want a free margin of about four of its squares round it.

struct TemplateItem {
    enum class Kind { Text, Line, Rect, Image, Qr };
    Kind kind = Kind::Text;
    QRectF rect;              // a line runs from rect.topLeft() to rect.bottomRight(); a QR's is square
    QString text;             // Text and Qr: literal text with ${expr} or ${expr|format} holes
    FontSpec font;            // Text
    int align = 0x1;          // Text: Qt::AlignLeft, AlignHCenter or AlignRight
    bool wrap = true;         // Text: wrap words to the width; the item (and its band) grows
    bool border = false;      // Text: a frame round the item
    QColor color = Qt::black; // text, pen and QR colour
    QColor fill;              // Rect (and a framed text): invalid means none
    double penMm = 0.2;       // Line, Rect and frames
    QByteArray image;         // Image: the picture file's bytes (PNG, JPEG), stored as base64
    int line = 0;             // where the item starts in its file, for messages
};

enum class BandKind { Title, PageHeader, ColumnHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

struct TemplateBand {
    BandKind kind = BandKind::Detail;
    double heightMm = 10;
    QString dataSet;      // Detail, ColumnHeader, group bands: the data set; empty means the main one
    QString group;        // GroupHeader/GroupFooter: the name that pairs a header with its footer
    QString condition;    // GroupHeader: the expression whose change starts a new group
    bool newPage = false; // GroupHeader: each group after the first starts on a new page
    std::vector<TemplateItem> items;
    int line = 0;
};

struct PageSetup {
    double widthMm = 210; // of the sheet as it is printed (a landscape A4 is 297 wide)
    double heightMm = 297;
    double leftMm = 15, topMm = 10, rightMm = 10, bottomMm = 10;
    bool landscape = false;
};

struct Template {
    QString title;
    PageSetup page;
    FontSpec font; // the default of every text item
    std::vector<TemplateBand> bands;
};

// Reads an .lrf file's bytes. On failure `error` names the file and the line.
// Expressions are not checked here; Report::load does that.
bool readTemplate(const QByteArray &xml, const QString &fileName, Template &out, ReportMessage *error);
// Writes the template; the output depends only on the model, so reading a file
// and writing it back without a change gives the same bytes.
QByteArray writeTemplate(const Template &t);

const char *bandKindName(BandKind kind);

} // namespace fb::report
