#pragma once

// The engine's inner parts: a template checked and compiled, and the layout
// that turns it and the data into pages.

#include "platform/report/Expression.h"
#include "platform/report/Report.h"
#include "platform/report/Template.h"

#include <QImage>
#include <memory>
#include <vector>

namespace fb::report {

struct CompiledItem {
    const TemplateItem *src = nullptr;
    std::vector<TextPiece> pieces; // Text
    bool constant = true;          // Text without holes
    int image = -1;                // Image: index into CompiledReport::images
};

struct CompiledBand {
    const TemplateBand *src = nullptr;
    std::vector<CompiledItem> items;
    std::unique_ptr<ExprNode> condition; // GroupHeader
    std::vector<const ExprNode *> aggregates;
};

struct CompiledReport {
    std::vector<CompiledBand> bands;
    std::vector<QImage> images;
    bool usesPages = false; // some text shows PAGES, so the layout runs twice
};

// Checks every expression and picture; null with `error` (file and line) on the first fault.
std::unique_ptr<CompiledReport> compileTemplate(const Template &t, const QString &file, ReportMessage *error);

struct NamedSet {
    QString name;
    std::shared_ptr<const DataSet> set;
};

struct LayoutInput {
    const Template &tmpl;
    CompiledReport &compiled;
    const QString &file;
    const std::vector<NamedSet> &sets;
    int main;
    const ValueHandler &handler;
    const PageReady &pageReady;
};

void layoutReport(const LayoutInput &in, PreparedReport &out, std::vector<ReportMessage> &warnings);

} // namespace fb::report
