#pragma once

#include "platform/report/DataSet.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportMessage.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace fb::report {

struct Template;

// Asked for a variable the template names and neither the data sets nor the
// built-ins know. Sets `value` and returns true for a name it knows; leaves it
// alone and returns false otherwise. Names are compared exactly.
using ValueHandler = std::function<bool(const QString &name, QVariant &value)>;

// Told while preparing each time a page is complete (the report so far, its page
// count), so a preview can show the first page of a long report early. Until the
// last page is done, a plain ${PAGES} on those pages holds U+E000 in its place.
using PageReady = std::function<void(const PreparedReport &report, int pages)>;

// The report engine: a template (our own XML, ".lrf"), named data sets, a value
// handler, and the pages it prepares.
//
// Names in expressions resolve in this order: a field of the band's data set,
// a field of the main data set, a field of the other data sets (in the order
// they were added), the built-ins PAGE, PAGES, ROW, TODAY, then the value
// handler. `ds.field` names one set. What stays unknown prints blank and is
// listed once in warnings().
//
// A template reaches nothing but the data it is given: no files, processes or
// network. Nothing here throws or crashes on a bad template: load and prepare
// return false and error() says what and where.
class Report {
public:
    Report();
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    // ----- template
    // Reads and checks the template (XML and every expression). On failure no
    // template is loaded and error() names the file and the line.
    bool loadFromFile(const QString &path);
    // The same from bytes; `fileName` is what messages call the template.
    bool loadFromData(const QByteArray &xml, const QString &fileName);
    bool isLoaded() const;
    // The template model, for a designer and for tests; null when none is loaded.
    const Template *templ() const;
    // Forgets the template, the data sets, the handler, the prepared pages and the messages.
    void clear();

    // ----- data
    // The report's main data set; it is also reachable as "main". A detail band
    // without a data set of its own runs over it.
    void setMainDataSet(const QString &name, std::shared_ptr<const DataSet> set);
    // Another open data set, reached by `name.field` or, after the main set, by bare names.
    void addDataSet(const QString &name, std::shared_ptr<const DataSet> set);
    void setValueHandler(ValueHandler handler);

    // ----- preparing
    // Lays the report out into pages. False (with error()) only when nothing can
    // be prepared: no template. Empty data gives a report without detail rows.
    bool prepare(const PageReady &pageReady = {});
    const PreparedReport &prepared() const;

    // The last failure of load or prepare.
    const ReportMessage &error() const;
    QString errorString() const { return error().toString(); }
    // Names that stayed unknown and other things worth a look, each once.
    const std::vector<ReportMessage> &warnings() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace fb::report
