// The template compiled, and the layout's engine set up: names bound to the data
// sets, the sections of detail bands and their groups found, the totals worked out.
// The bands themselves are laid out in LayoutBand.cpp and put on pages in LayoutPages.cpp.

#include "platform/report/LayoutEngine.h"
#include "platform/ui/Clock.h"

#include <QDate>

namespace fb::report {

namespace {

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// Bound nodes carry these values in bindSet, and bindNode takes them from positions in its
// builtins array. The two lists must keep the same order, or a name would show another one's
// value.
enum Builtin { Page, Pages, Row, Today };

} // namespace

// Such a hole needs no number while the text is laid out: pieceText can put a mark in its place. A
// format or any arithmetic needs the real number, so those holes do not qualify.
bool detail::isPlainPages(const TextPiece &p)
{
    return p.expr && p.expr->op == ExprNode::Op::Name && p.expr->dataSet.isEmpty() && p.expr->name == u"PAGES" &&
           p.format.kind == ValueFormat::Kind::None;
}

// The result points into `t` (each src) and does not copy it, so `t` must stay alive and unmoved
// for as long as the compiled report is used.
std::unique_ptr<CompiledReport> compileTemplate(const Template &t, const QString &file, ReportMessage *error)
{
    auto c = std::make_unique<CompiledReport>();
    auto fail = [&](int line, const QString &text) {
        if (error)
            *error = {file, line, text};
        return nullptr;
    };
    // Header names are gathered during the loop and footers checked after it, so a footer may
    // stand before its header in the template.
    QSet<QString> headerGroups;
    for (const TemplateBand &b : t.bands) {
        CompiledBand cb;
        cb.src = &b;
        if (b.kind == BandKind::GroupHeader) {
            QString err;
            cb.condition = parseExpression(b.condition, &err);
            if (!cb.condition)
                return fail(b.line, u8("ошибка в условии группы «%1»: %2").arg(b.condition, err));
            // Groups are found by evaluating the conditions, and totals are then summed over those
            // groups, so a total inside a condition would have no value yet. The walk cannot
            // return from this function, hence the message travels out through err.
            forEachNode(*cb.condition, [&](const ExprNode &n) {
                if (n.op == ExprNode::Op::Aggregate)
                    err = u8("в условии группы не может быть итога");
            });
            if (!err.isEmpty())
                return fail(b.line, err);
            headerGroups.insert(b.group);
        }
        for (const TemplateItem &it : b.items) {
            CompiledItem ci;
            ci.src = &it;
            if (it.kind == TemplateItem::Kind::Text || it.kind == TemplateItem::Kind::Qr) {
                QString err;
                if (!parseTextHoles(it.text, ci.pieces, &err))
                    return fail(it.line, err);
                for (const TextPiece &p : ci.pieces) {
                    if (!p.expr)
                        continue;
                    // One hole is enough, even a plain PAGES: itemLines wraps a constant text once
                    // and reuses its lines for every instance of the band.
                    ci.constant = false;
                    // A plain ${PAGES} is filled in once the pages are counted; anything
                    // that computes with it needs a counting pass first.
                    if (detail::isPlainPages(p))
                        continue;
                    // The collected pointers stay valid when ci and cb are moved below, because
                    // each node lives on the heap behind a unique_ptr and only the owner moves.
                    forEachNode(*p.expr, [&](const ExprNode &n) {
                        if (n.op == ExprNode::Op::Aggregate)
                            cb.aggregates.push_back(&n);
                        if (n.op == ExprNode::Op::Name && n.dataSet.isEmpty() && n.name == u"PAGES")
                            c->usesPages = true;
                    });
                }
            } else if (it.kind == TemplateItem::Kind::Image) {
                QImage img;
                // An item with no picture data is not an error: a null QImage is stored for it, so
                // that its index still counts.
                if (!it.image.isEmpty() && !img.loadFromData(it.image))
                    return fail(it.line, u8("картинку не удалось прочитать (нужен PNG или JPEG)"));
                ci.image = int(c->images.size());
                c->images.push_back(img);
            }
            cb.items.push_back(std::move(ci));
        }
        c->bands.push_back(std::move(cb));
    }
    for (const TemplateBand &b : t.bands)
        if (b.kind == BandKind::GroupFooter && !b.group.isEmpty() && !headerGroups.contains(b.group))
            return fail(b.line, u8("у итога группы «%1» нет заголовка группы").arg(b.group));
    return c;
}

namespace detail {

LayoutEngine::LayoutEngine(const LayoutInput &in, PreparedReport &out, std::vector<ReportMessage> &warnings)
    : m_in(in), m_t(in.tmpl), m_out(out), m_warnings(warnings)
{
}

void LayoutEngine::run()
{
    // The order matters: the pre-pass evaluates names that must already be bound, and the layout
    // looks up totals that the pre-pass stored. Both layout runs share one set of totals.
    bindAll();
    prePass();
    if (m_in.compiled.usesPages) {
        // First pass only counts the pages that PAGES then shows.
        PreparedReport counting;
        runLayout(counting, false);
        m_pages = m_pagesDone;
        // From here pieceText writes the counted number even for a plain PAGES. Without a counting
        // pass this stays false, and the marks left in the text are filled in at the end of run.
        m_pagesCounted = true;
    }
    runLayout(m_out, true);
    if (m_pagesMarked)
        m_out.setPagesText(QString::number(m_out.pageCount()));
}

// The row a field name reads: the detail's own row, or the set's current one; -1 for none.
int LayoutEngine::fieldRow(const ExprNode &n) const
{
    // Only for nodes bound as Field: bindField has then made sure that the index is valid and the
    // set is not null.
    const DataSet &s = *m_in.sets[size_t(n.bindSet)].set;
    int row = m_iterRow[size_t(n.bindSet)];
    if (row < 0)
        row = s.currentRow();
    return row < 0 || row >= s.rowCount() ? -1 : row;
}

QVariant LayoutEngine::nameValue(const ExprNode &n)
{
    switch (n.bind) {
    case ExprNode::Bind::Field: {
        const int row = fieldRow(n);
        if (row < 0)
            return QVariant();
        // A row's field is often read by several items and totals in a row.
        FieldCache &c = m_fieldCache[size_t(n.bindSet)];
        // The cache grows to the highest field read so far: reading field 3 first makes four
        // entries, all with row -1, so that row 0 is not taken for cached. An entry is renewed
        // only when the row number changes, so a set's values must not change during the layout.
        if (c.row.size() <= size_t(n.bindField)) {
            c.row.resize(size_t(n.bindField) + 1, -1);
            c.value.resize(size_t(n.bindField) + 1);
        }
        if (c.row[size_t(n.bindField)] != row) {
            c.value[size_t(n.bindField)] = m_in.sets[size_t(n.bindSet)].set->value(row, n.bindField);
            c.row[size_t(n.bindField)] = row;
        }
        return c.value[size_t(n.bindField)];
    }
    case ExprNode::Bind::Builtin:
        switch (n.bindSet) {
        case Page:
            return qlonglong(m_page);
        case Pages:
            return qlonglong(m_pages);
        case Row:
            return qlonglong(m_row);
        default:
            return fb::Clock::today();
        }
    case ExprNode::Bind::Handler:
    case ExprNode::Bind::None:
        break;
    }
    // Names that matched no field or builtin end here. The handler gets them as `ds.name` or the
    // bare name; if it declines, the value is NULL and a warning is given once for that name, not
    // once per row.
    const QString full = n.dataSet.isEmpty() ? n.name : n.dataSet + u'.' + n.name;
    QVariant v;
    if (m_in.handler && m_in.handler(full, v))
        return v;
    warn(m_curLine, u8("неизвестное имя «%1»").arg(full), full);
    return {};
}

QVariant LayoutEngine::aggregateValue(const ExprNode &n)
{
    // The key pairs the node with the first row of its group, or -1 for a band outside groups.
    // layoutBand sets m_aggKey before the band's texts are evaluated; a pair that was never stored
    // reads as NULL.
    const auto it = m_aggValues.constFind(qMakePair(&n, m_aggKey));
    return it == m_aggValues.constEnd() ? QVariant() : *it;
}

// ----- names

int LayoutEngine::setIndex(const QString &name) const
{
    // An empty name and `main` are settled before the search, so a set listed under the name
    // `main` is not looked up by it.
    if (name.isEmpty() || name.compare(u"main", Qt::CaseInsensitive) == 0)
        return m_in.main;
    for (size_t i = 0; i < m_in.sets.size(); ++i)
        if (m_in.sets[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void LayoutEngine::warn(int line, const QString &text, const QString &key)
{
    // Repeats are judged by the key, not by the text or line, so only the first line that met the
    // problem is reported.
    if (m_warned.contains(key))
        return;
    m_warned.insert(key);
    m_warnings.push_back({m_in.file, line, text});
}

bool LayoutEngine::bindField(const ExprNode &n, int set) const
{
    if (set < 0 || !m_in.sets[size_t(set)].set)
        return false;
    const int f = m_in.sets[size_t(set)].set->fieldIndex(n.name);
    if (f < 0)
        return false;
    // The node is written only on success, so a failed try leaves the earlier binding alone and
    // bindNode can try one set after another.
    n.bind = ExprNode::Bind::Field;
    n.bindSet = set;
    n.bindField = f;
    return true;
}

void LayoutEngine::bindNode(const ExprNode &n, int bandSet) const
{
    // Handler is the fallback that stays when nothing below matches.
    n.bind = ExprNode::Bind::Handler;
    // A qualified name is looked up in its own set alone. If the set or field is unknown, it goes
    // to the handler and never to another set's field of the same name.
    if (!n.dataSet.isEmpty()) {
        bindField(n, setIndex(n.dataSet));
        return;
    }
    // A bare name means the band's set first, then the main set, then the first set that has such
    // a field, and only then a builtin. A data field called PAGE therefore hides the page number.
    if (bindField(n, bandSet) || bindField(n, m_in.main))
        return;
    for (size_t i = 0; i < m_in.sets.size(); ++i)
        if (bindField(n, int(i)))
            return;
    static const char *const builtins[] = {"PAGE", "PAGES", "ROW", "TODAY"};
    for (int b = 0; b < 4; ++b) {
        if (n.name == QLatin1String(builtins[b])) {
            n.bind = ExprNode::Bind::Builtin;
            n.bindSet = b;
        }
    }
}

void LayoutEngine::bindExpr(const ExprNode &e, int bandSet) const
{
    // The walk reaches aggregate arguments too, so the names inside sum(...) resolve against the
    // band's set like those outside it.
    forEachNode(e, [&](const ExprNode &n) {
        if (n.op == ExprNode::Op::Name)
            bindNode(n, bandSet);
    });
}

int LayoutEngine::bandSet(const TemplateBand &b)
{
    const int s = setIndex(b.dataSet);
    // The prefix keeps this key apart from those of unknown names: a missing set and an unknown
    // name spelled alike are both reported.
    if (s < 0 && !b.dataSet.isEmpty())
        warn(b.line, u8("нет набора данных «%1»").arg(b.dataSet), QStringLiteral("\x01") + b.dataSet);
    return s;
}

void LayoutEngine::bindAll()
{
    // -1 means that no row is forced, and fieldRow then follows the set's own current row.
    m_iterRow.assign(m_in.sets.size(), -1);
    m_fieldCache.assign(m_in.sets.size(), {});
    const auto &bands = m_in.compiled.bands;
    m_bandSet.resize(bands.size());
    // Items of all bands share one flat numbering. Bands with 3, 0 and 2 items start at slots 0, 3
    // and 3, with 5 slots in all; measureItems adds the item's index to its band's start.
    size_t slots = 0;
    for (const CompiledBand &cb : bands) {
        m_itemSlot.push_back(slots);
        slots += cb.items.size();
    }
    m_itemFont.assign(slots, -1);
    m_constLines.assign(slots, std::nullopt);
    for (size_t i = 0; i < bands.size(); ++i) {
        const CompiledBand &cb = bands[i];
        m_bandSet[i] = bandSet(*cb.src);
        if (cb.condition)
            bindExpr(*cb.condition, m_bandSet[i]);
        for (const CompiledItem &ci : cb.items)
            for (const TextPiece &p : ci.pieces)
                if (p.expr)
                    bindExpr(*p.expr, m_bandSet[i]);
        // If a template has several bands of one of these kinds, the last one is used.
        switch (cb.src->kind) {
        case BandKind::Title:
            m_title = int(i);
            break;
        case BandKind::PageHeader:
            m_pageHeader = int(i);
            break;
        case BandKind::PageFooter:
            m_pageFooter = int(i);
            break;
        case BandKind::Summary:
            m_summary = int(i);
            break;
        default:
            break;
        }
    }
    // Needs m_bandSet filled for all bands, since a section gathers bands from anywhere in the
    // template by their set.
    buildSections();
}

void LayoutEngine::buildSections()
{
    const auto &bands = m_in.compiled.bands;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].src->kind != BandKind::Detail)
            continue;
        // The first detail band of a set claims the set's group headers; a later detail on the
        // same set finds them in m_sectionOf and skips them. Headers are kept in template order,
        // so level 0 is the outermost group.
        Section s;
        s.detail = int(i);
        s.set = m_bandSet[i];
        for (size_t j = 0; j < bands.size(); ++j) {
            if (m_bandSet[j] != s.set || m_sectionOf.contains(int(j)))
                continue;
            if (bands[j].src->kind == BandKind::ColumnHeader && s.columnHeader < 0)
                s.columnHeader = int(j);
            if (bands[j].src->kind == BandKind::GroupHeader)
                s.headers.push_back(int(j));
        }
        s.footers.assign(s.headers.size(), -1);
        for (size_t j = 0; j < bands.size(); ++j) {
            if (bands[j].src->kind != BandKind::GroupFooter || m_bandSet[j] != s.set || m_sectionOf.contains(int(j)))
                continue;
            // A named footer closes the header of its name; an unnamed one the innermost header still open.
            int level = -1;
            // Searched from the innermost level outwards. With headers A and B, a first unnamed
            // footer takes B and the next one A, while a footer named A goes straight to level 0.
            // A footer that finds no open header joins no section.
            for (int l = int(s.headers.size()) - 1; l >= 0; --l) {
                const QString &g = bands[size_t(s.headers[size_t(l)])].src->group;
                if (s.footers[size_t(l)] < 0 && (bands[j].src->group.isEmpty() || bands[j].src->group == g)) {
                    level = l;
                    break;
                }
            }
            if (level >= 0)
                s.footers[size_t(level)] = int(j);
        }
        // The section is not pushed yet, so the current size is the index it will get. These
        // inserts must stay ahead of the push_back.
        for (int b : s.headers)
            m_sectionOf.insert(b, int(m_sections.size()));
        for (int b : s.footers)
            if (b >= 0)
                m_sectionOf.insert(b, int(m_sections.size()));
        if (s.columnHeader >= 0)
            m_sectionOf.insert(s.columnHeader, int(m_sections.size()));
        m_sectionOf.insert(s.detail, int(m_sections.size()));
        m_sections.push_back(std::move(s));
    }
    // A header and its footer share a level and so use the same group start as the key of their
    // totals. Other bands keep -1.
    for (int l = 0; l < int(bands.size()); ++l)
        m_level.push_back(-1);
    for (const Section &s : m_sections) {
        for (size_t l = 0; l < s.headers.size(); ++l) {
            m_level[size_t(s.headers[l])] = int(l);
            if (s.footers[l] >= 0)
                m_level[size_t(s.footers[l])] = int(l);
        }
    }
}

int LayoutEngine::rowCount(int set) const
{
    return set >= 0 && m_in.sets[size_t(set)].set ? m_in.sets[size_t(set)].set->rowCount() : 0;
}

// ----- totals, worked out before anything is laid out

void LayoutEngine::accumulate(const CompiledBand &cb, int set, int from, int to, int key)
{
    // Covers rows from `from` up to but not including `to`; `key` is what aggregateValue later
    // looks the results up by.
    if (cb.aggregates.empty())
        return;
    // Row by row, all of the band's totals at once: a field read for one is at hand for the next.
    std::vector<Accumulator> accs;
    accs.reserve(cb.aggregates.size());
    for (const ExprNode *agg : cb.aggregates)
        accs.emplace_back(agg->agg);
    for (int r = from; r < to; ++r) {
        // Forces the row that fieldRow reads for this set. Fields of other sets still come from
        // their own current rows.
        if (set >= 0)
            m_iterRow[size_t(set)] = r;
        for (size_t a = 0; a < accs.size(); ++a) {
            const ExprNode *agg = cb.aggregates[a];
            if (agg->args.empty())
                accs[a].addRow();
            else
                accs[a].add(evaluate(*agg->args[0], *this));
        }
    }
    for (size_t a = 0; a < accs.size(); ++a)
        m_aggValues.insert(qMakePair(cb.aggregates[a], key), accs[a].result());
    // Released again, or later reads would stay on the last row summed.
    if (set >= 0)
        m_iterRow[size_t(set)] = -1;
}

void LayoutEngine::prePass()
{
    for (Section &s : m_sections) {
        const int n = rowCount(s.set);
        s.starts.assign(s.headers.size(), {});
        std::vector<QVariant> prev(s.headers.size());
        // With no data set n is 0, so the loop never uses the -1 index.
        for (int r = 0; r < n; ++r) {
            m_iterRow[size_t(s.set)] = r;
            // A break at one level also breaks all levels inside it. For rows (N,A), (N,B), (S,B),
            // level 0 starts at 0 and 2, and level 1 at 0, 1 and 2: the last row opens a new inner
            // group although B did not change.
            bool broken = r == 0;
            for (size_t l = 0; l < s.headers.size(); ++l) {
                const QVariant v = evaluate(*m_in.compiled.bands[size_t(s.headers[l])].condition, *this);
                // Nullness is compared on its own, so a step between NULL and a value starts a
                // group whatever compareValues makes of the pair.
                if (!broken && (v.isNull() != prev[l].isNull() || compareValues(v, prev[l]) != 0))
                    broken = true;
                if (broken)
                    s.starts[l].push_back(r);
                prev[l] = v;
            }
        }
        if (s.set >= 0)
            m_iterRow[size_t(s.set)] = -1;
        for (size_t l = 0; l < s.headers.size(); ++l) {
            const auto &st = s.starts[l];
            for (size_t g = 0; g < st.size(); ++g) {
                // A group ends where the next one of its level starts, the last at the end of the
                // data: starts 0, 4, 7 with 9 rows give 0-3, 4-6 and 7-8. Groups of two levels may
                // share a first row; their totals stay apart because the node is part of the key.
                const int to = g + 1 < st.size() ? st[g + 1] : n;
                accumulate(m_in.compiled.bands[size_t(s.headers[l])], s.set, st[g], to, st[g]);
                if (s.footers[l] >= 0)
                    accumulate(m_in.compiled.bands[size_t(s.footers[l])], s.set, st[g], to, st[g]);
            }
        }
    }
    // Every other band sums over all rows of its data set.
    const auto &bands = m_in.compiled.bands;
    // Key -1 matches the m_aggKey that layoutBand uses for bands without a level.
    for (size_t i = 0; i < bands.size(); ++i)
        if (m_level[i] < 0 && !bands[i].aggregates.empty())
            accumulate(bands[i], m_bandSet[i], 0, rowCount(m_bandSet[i]), -1);
}

} // namespace detail

void layoutReport(const LayoutInput &in, PreparedReport &out, std::vector<ReportMessage> &warnings)
{
    // One engine serves one report: binding appends to its tables, so run is called once. It holds
    // references to all three arguments, which must outlive it.
    detail::LayoutEngine e(in, out, warnings);
    e.run();
}

} // namespace fb::report
