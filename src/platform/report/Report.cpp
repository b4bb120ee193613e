/*
 * Takes a template from XML to prepared pages and keeps the state between the steps. Loading
 * parses the template and compiles it; prepare() then passes both, with the data sets and the
 * value handler, to layoutReport(). A template must be loaded before prepare(), which may be
 * repeated and starts from empty pages each time. Data sets and the handler outlive a new load and
 * go only with clear().
 */
#include "platform/report/Report.h"

#include "platform/report/Expression.h"
#include "platform/report/Layout.h"
#include "platform/report/Template.h"

#include <QFile>
#include <QFileInfo>

namespace fb::report {

QString ReportMessage::toString() const
{
    if (text.isEmpty())
        return {};
    QString where = file;
    if (line > 0)
        where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromUtf8("строка %1").arg(line);
    return where.isEmpty() ? text : where + QStringLiteral(": ") + text;
}

// `tmpl` and `compiled` are set and dropped together. `main` is an index into `sets`, -1 while
// there is no main set.
struct Report::Private {
    QString file;
    std::unique_ptr<Template> tmpl;
    std::unique_ptr<CompiledReport> compiled;
    std::vector<NamedSet> sets;
    int main = -1;
    ValueHandler handler;
    PreparedReport prepared;
    ReportMessage error;
    std::vector<ReportMessage> warnings;
};

Report::Report() : d(std::make_unique<Private>()) {}
// Defined here, where Private is complete, because the unique_ptr must be able to delete it.
Report::~Report() = default;

// A failure here drops the template loaded before, so isLoaded() does not answer for an old one.
// Messages name the file without its folder, except that a missing file is given with its full
// path.
bool Report::loadFromFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile f(path);
    if (!f.exists()) {
        d->tmpl.reset();
        d->compiled.reset();
        d->error = {name, 0, QString::fromUtf8("файл шаблона не найден: %1").arg(QFileInfo(path).absoluteFilePath())};
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        d->tmpl.reset();
        d->compiled.reset();
        d->error = {name, 0, QString::fromUtf8("файл шаблона не читается: %1").arg(f.errorString())};
        return false;
    }
    // A template is a page of XML; anything huge is not one of ours.
    if (f.size() > 64 * 1024 * 1024) {
        d->tmpl.reset();
        d->compiled.reset();
        d->error = {name, 0, QString::fromUtf8("файл шаблона слишком велик")};
        return false;
    }
    return loadFromData(f.readAll(), name);
}

// Clears the old template, pages and messages first, then works on locals. They are stored once
// both reading and compiling succeed, so a half-loaded template cannot be prepared.
bool Report::loadFromData(const QByteArray &xml, const QString &fileName)
{
    d->tmpl.reset();
    d->compiled.reset();
    d->prepared = PreparedReport();
    d->warnings.clear();
    d->error = {};
    d->file = fileName;
    auto t = std::make_unique<Template>();
    if (!readTemplate(xml, fileName, *t, &d->error))
        return false;
    auto c = compileTemplate(*t, fileName, &d->error);
    if (!c)
        return false;
    d->tmpl = std::move(t);
    d->compiled = std::move(c);
    return true;
}

bool Report::isLoaded() const
{
    return d->tmpl != nullptr;
}

// The Report owns the template: the pointer is good until the next load, even a failed one, or
// clear().
const Template *Report::templ() const
{
    return d->tmpl.get();
}

void Report::clear()
{
    d->tmpl.reset();
    d->compiled.reset();
    d->sets.clear();
    d->main = -1;
    d->handler = nullptr;
    d->prepared = PreparedReport();
    d->error = {};
    d->warnings.clear();
    d->file.clear();
}

// The main set goes first and replaces the earlier one, while the others keep their order: main,
// a, b becomes new, a, b.
void Report::setMainDataSet(const QString &name, std::shared_ptr<const DataSet> set)
{
    if (d->main >= 0)
        d->sets.erase(d->sets.begin() + d->main);
    d->sets.insert(d->sets.begin(), NamedSet{name, std::move(set)});
    d->main = 0;
}

// Added at the end, which leaves the index of the main set right. Names are not compared, so a
// repeated one is kept as a second entry.
void Report::addDataSet(const QString &name, std::shared_ptr<const DataSet> set)
{
    d->sets.push_back(NamedSet{name, std::move(set)});
}

void Report::setValueHandler(ValueHandler handler)
{
    d->handler = std::move(handler);
}

bool Report::prepare(const PageReady &pageReady)
{
    // Dropped before the check below, so prepared() is empty after a failure instead of showing
    // the last run.
    d->prepared = PreparedReport();
    d->warnings.clear();
    if (!d->compiled) {
        d->error = {d->file, 0, QString::fromUtf8("шаблон отчета не загружен")};
        return false;
    }
    d->error = {};
    LayoutInput in{*d->tmpl, *d->compiled, d->file, d->sets, d->main, d->handler, pageReady};
    // What the layout finds amiss goes to the warnings; the result is still true.
    layoutReport(in, d->prepared, d->warnings);
    // Shares ownership, so a copy of the prepared report keeps the set object alive after clear().
    if (d->main >= 0)
        d->prepared.data = d->sets[size_t(d->main)].set;
    return true;
}

// Refers to the one report kept here, which the next prepare() or clear() overwrites; copy it to
// keep it longer.
const PreparedReport &Report::prepared() const
{
    return d->prepared;
}

const ReportMessage &Report::error() const
{
    return d->error;
}

const std::vector<ReportMessage> &Report::warnings() const
{
    return d->warnings;
}

} // namespace fb::report
