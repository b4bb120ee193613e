#include "platform/report/Layout.h"
#include "platform/ui/Clock.h"

#include <QDate>
#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <QTextLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <optional>
#include <qrencode.h>

namespace fb::report {

namespace {

constexpr double kEps = 0.001;
constexpr double kUnitsPerMm = 100; // the layout measures text in hundredths of a millimetre
constexpr double kPadMm = 0.5;      // inside a framed text

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

enum Builtin { Page, Pages, Row, Today };

} // namespace

namespace {
bool isPlainPages(const TextPiece &p)
{
    return p.expr && p.expr->op == ExprNode::Op::Name && p.expr->dataSet.isEmpty() && p.expr->name == u"PAGES" &&
           p.format.kind == ValueFormat::Kind::None;
}
} // namespace

std::unique_ptr<CompiledReport> compileTemplate(const Template &t, const QString &file, ReportMessage *error)
{
    auto c = std::make_unique<CompiledReport>();
    auto fail = [&](int line, const QString &text) {
        if (error)
            *error = {file, line, text};
        return nullptr;
    };
    QSet<QString> headerGroups;
    for (const TemplateBand &b : t.bands) {
        CompiledBand cb;
        cb.src = &b;
        if (b.kind == BandKind::GroupHeader) {
            QString err;
            cb.condition = parseExpression(b.condition, &err);
            if (!cb.condition)
                return fail(b.line, u8("ошибка в условии группы «%1»: %2").arg(b.condition, err));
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
                    ci.constant = false;
                    // A plain ${PAGES} is filled in once the pages are counted; anything
                    // that computes with it needs a counting pass first.
                    if (isPlainPages(p))
                        continue;
                    forEachNode(*p.expr, [&](const ExprNode &n) {
                        if (n.op == ExprNode::Op::Aggregate)
                            cb.aggregates.push_back(&n);
                        if (n.op == ExprNode::Op::Name && n.dataSet.isEmpty() && n.name == u"PAGES")
                            c->usesPages = true;
                    });
                }
            } else if (it.kind == TemplateItem::Kind::Image) {
                QImage img;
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

namespace {

// One printed band before it is put on a page: items relative to its top.
struct Instance {
    double height = 0;
    std::vector<PreparedItem> items;
    std::vector<QRectF> whole; // what a page break must not cut besides texts and pictures (QR codes)
};

class Engine : public EvalContext {
public:
    Engine(const LayoutInput &in, PreparedReport &out, std::vector<ReportMessage> &warnings)
        : m_in(in), m_t(in.tmpl), m_out(out), m_warnings(warnings)
    {
    }

    void run()
    {
        bindAll();
        prePass();
        if (m_in.compiled.usesPages) {
            // First pass only counts the pages that PAGES then shows.
            PreparedReport counting;
            runLayout(counting, false);
            m_pages = m_pagesDone;
            m_pagesCounted = true;
        }
        runLayout(m_out, true);
        if (m_pagesMarked)
            m_out.setPagesText(QString::number(m_out.pageCount()));
    }

    // ----- EvalContext
    // The row a field name reads: the detail's own row, or the set's current one; -1 for none.
    int fieldRow(const ExprNode &n) const
    {
        const DataSet &s = *m_in.sets[size_t(n.bindSet)].set;
        int row = m_iterRow[size_t(n.bindSet)];
        if (row < 0)
            row = s.currentRow();
        return row < 0 || row >= s.rowCount() ? -1 : row;
    }

    QVariant nameValue(const ExprNode &n) override
    {
        switch (n.bind) {
        case ExprNode::Bind::Field: {
            const int row = fieldRow(n);
            if (row < 0)
                return QVariant();
            // A row's field is often read by several items and totals in a row.
            FieldCache &c = m_fieldCache[size_t(n.bindSet)];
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
        const QString full = n.dataSet.isEmpty() ? n.name : n.dataSet + u'.' + n.name;
        QVariant v;
        if (m_in.handler && m_in.handler(full, v))
            return v;
        warn(m_curLine, u8("неизвестное имя «%1»").arg(full), full);
        return {};
    }

    QVariant aggregateValue(const ExprNode &n) override
    {
        const auto it = m_aggValues.constFind(qMakePair(&n, m_aggKey));
        return it == m_aggValues.constEnd() ? QVariant() : *it;
    }

private:
    struct Section {
        int detail = -1; // band index
        int set = -1;
        int columnHeader = -1;
        std::vector<int> headers;             // group header bands, outer first
        std::vector<int> footers;             // footer band of each level, or -1
        std::vector<std::vector<int>> starts; // per level: the first row of each group
    };

    // ----- names
    int setIndex(const QString &name) const
    {
        if (name.isEmpty() || name.compare(u"main", Qt::CaseInsensitive) == 0)
            return m_in.main;
        for (size_t i = 0; i < m_in.sets.size(); ++i)
            if (m_in.sets[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }

    void warn(int line, const QString &text, const QString &key)
    {
        if (m_warned.contains(key))
            return;
        m_warned.insert(key);
        m_warnings.push_back({m_in.file, line, text});
    }

    bool bindField(const ExprNode &n, int set) const
    {
        if (set < 0 || !m_in.sets[size_t(set)].set)
            return false;
        const int f = m_in.sets[size_t(set)].set->fieldIndex(n.name);
        if (f < 0)
            return false;
        n.bind = ExprNode::Bind::Field;
        n.bindSet = set;
        n.bindField = f;
        return true;
    }

    void bindNode(const ExprNode &n, int bandSet) const
    {
        n.bind = ExprNode::Bind::Handler;
        if (!n.dataSet.isEmpty()) {
            bindField(n, setIndex(n.dataSet));
            return;
        }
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

    void bindExpr(const ExprNode &e, int bandSet) const
    {
        forEachNode(e, [&](const ExprNode &n) {
            if (n.op == ExprNode::Op::Name)
                bindNode(n, bandSet);
        });
    }

    int bandSet(const TemplateBand &b)
    {
        const int s = setIndex(b.dataSet);
        if (s < 0 && !b.dataSet.isEmpty())
            warn(b.line, u8("нет набора данных «%1»").arg(b.dataSet), QStringLiteral("\x01") + b.dataSet);
        return s;
    }

    void bindAll()
    {
        m_iterRow.assign(m_in.sets.size(), -1);
        m_fieldCache.assign(m_in.sets.size(), {});
        const auto &bands = m_in.compiled.bands;
        m_bandSet.resize(bands.size());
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
        buildSections();
    }

    void buildSections()
    {
        const auto &bands = m_in.compiled.bands;
        for (size_t i = 0; i < bands.size(); ++i) {
            if (bands[i].src->kind != BandKind::Detail)
                continue;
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
                if (bands[j].src->kind != BandKind::GroupFooter || m_bandSet[j] != s.set ||
                    m_sectionOf.contains(int(j)))
                    continue;
                // A named footer closes the header of its name; an unnamed one the innermost header still open.
                int level = -1;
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

    int rowCount(int set) const
    {
        return set >= 0 && m_in.sets[size_t(set)].set ? m_in.sets[size_t(set)].set->rowCount() : 0;
    }

    // ----- totals, worked out before anything is laid out
    void accumulate(const CompiledBand &cb, int set, int from, int to, int key)
    {
        if (cb.aggregates.empty())
            return;
        // Row by row, all of the band's totals at once: a field read for one is at hand for the next.
        std::vector<Accumulator> accs;
        accs.reserve(cb.aggregates.size());
        for (const ExprNode *agg : cb.aggregates)
            accs.emplace_back(agg->agg);
        for (int r = from; r < to; ++r) {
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
        if (set >= 0)
            m_iterRow[size_t(set)] = -1;
    }

    void prePass()
    {
        for (Section &s : m_sections) {
            const int n = rowCount(s.set);
            s.starts.assign(s.headers.size(), {});
            std::vector<QVariant> prev(s.headers.size());
            for (int r = 0; r < n; ++r) {
                m_iterRow[size_t(s.set)] = r;
                bool broken = r == 0;
                for (size_t l = 0; l < s.headers.size(); ++l) {
                    const QVariant v = evaluate(*m_in.compiled.bands[size_t(s.headers[l])].condition, *this);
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
                    const int to = g + 1 < st.size() ? st[g + 1] : n;
                    accumulate(m_in.compiled.bands[size_t(s.headers[l])], s.set, st[g], to, st[g]);
                    if (s.footers[l] >= 0)
                        accumulate(m_in.compiled.bands[size_t(s.footers[l])], s.set, st[g], to, st[g]);
                }
            }
        }
        // Every other band sums over all rows of its data set.
        const auto &bands = m_in.compiled.bands;
        for (size_t i = 0; i < bands.size(); ++i)
            if (m_level[i] < 0 && !bands[i].aggregates.empty())
                accumulate(bands[i], m_bandSet[i], 0, rowCount(m_bandSet[i]), -1);
    }

    // ----- text measuring
    int fontIndex(const FontSpec &fontSpec)
    {
        for (size_t i = 0; i < m_target->fonts.size(); ++i)
            if (m_target->fonts[i] == fontSpec)
                return int(i);
        m_target->fonts.push_back(fontSpec);
        return int(m_target->fonts.size() - 1);
    }
    // Advances of the characters most texts are made of (Latin, Cyrillic) sit in a
    // table; the rest in a hash. kShaped marks a character QTextLayout must measure.
    static constexpr size_t kTableChars = 0x800;
    static constexpr double kUnknown = -1, kShaped = -2, kBreakChar = -3;
    struct Metrics {
        QFont font;
        double lineMm;
        QFontMetricsF fm;
        std::vector<double> table;       // of single characters, in layout units
        QHash<char16_t, double> advance; // beyond the table
    };
    Metrics &metrics(int font)
    {
        while (m_metrics.size() <= size_t(font)) {
            const QFont f = layoutFont(m_target->fonts[m_metrics.size()]);
            const QFontMetricsF fm(f);
            m_metrics.push_back(
                {f, fm.lineSpacing() / kUnitsPerMm, fm, std::vector<double>(kTableChars, kUnknown), {}});
        }
        return m_metrics[size_t(font)];
    }

    static double advanceOf(Metrics &m, QChar c)
    {
        if (c == u'\n' || c == u'\r')
            return kBreakChar;
        if (c.isSurrogate() || c.isMark())
            return kShaped;
        return m.fm.horizontalAdvance(c);
    }

    // The width of a line from its characters' advances; kNeedsLayout when a character
    // needs shaping (outside the basic plane, combining marks), so QTextLayout must measure;
    // kHasBreak when the text holds a line break.
    static constexpr double kNeedsLayout = -1, kHasBreak = -2;
    static double quickWidth(Metrics &m, QStringView s)
    {
        double *const table = m.table.data();
        double w = 0;
        bool shaped = false;
        for (const QChar c : s) {
            const char16_t u = c.unicode();
            if (u < kTableChars && table[u] >= 0) { // known, ordinary: the common case
                w += table[u];
                continue;
            }
            double a;
            if (u < kTableChars) {
                if (table[u] == kUnknown)
                    table[u] = advanceOf(m, c);
                a = table[u];
            } else {
                auto it = m.advance.constFind(u);
                if (it == m.advance.constEnd())
                    it = m.advance.insert(u, advanceOf(m, c));
                a = *it;
            }
            if (a == kBreakChar)
                return kHasBreak;
            if (a < 0) {
                shaped = true; // still looking for a break
                continue;
            }
            w += a;
        }
        return shaped ? kNeedsLayout : w;
    }

    static bool hasBreak(const QString &text)
    {
        for (const QChar c : text)
            if (c == u'\n' || c == u'\r')
                return true;
        return false;
    }

    static double paragraphWidth(Metrics &m, const QString &p, bool wrapWords)
    {
        return wrapWords && !p.isEmpty() ? quickWidth(m, p) : 0; // unused when not wrapping
    }

    void wrap(const QString &text, Metrics &m, double widthMm, bool wrapWords, QStringList &out)
    {
        out.clear();
        if (text.isEmpty())
            return;
        // Most cells have no line break: measured once, not split into paragraphs.
        const double quick = wrapWords ? quickWidth(m, text) : hasBreak(text) ? kHasBreak : 0;
        if (quick != kHasBreak) {
            wrapParagraph(text, quick, m, widthMm, wrapWords, out);
            return;
        }
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.remove(u'\r'); // a lone CR (a CR LF list joined by its LFs) breaks nothing
        if (t.isEmpty())
            return;
        const QStringList paragraphs = t.split(u'\n');
        for (const QString &p : paragraphs)
            wrapParagraph(p, paragraphWidth(m, p, wrapWords), m, widthMm, wrapWords, out);
    }

    // Read through a const view: a non-const back() would copy a shared string on every cell.
    static QString withoutTrailingSpace(const QString &s)
    {
        qsizetype n = s.size();
        while (n > 0 && s[n - 1].isSpace())
            --n;
        return n == s.size() ? s : s.left(n);
    }

    static bool isWordChar(QChar c) { return c.isLetterOrNumber(); }

    // Breaks a paragraph of plain characters (their advances all in the table) into lines
    // as QTextLayout would, without shaping: after blanks, after a hyphen inside a word,
    // and inside a word only when the word alone is wider than the line. Blanks at a
    // line's end hang beyond it.
    static void breakLines(const QString &p, Metrics &m, double room, QStringList &out)
    {
        const qsizetype n = p.size();
        const QChar *s = p.constData();
        qsizetype pos = 0;
        while (pos < n) {
            const qsizetype start = pos;
            qsizetype lastBreak = -1, end = n;
            double w = 0;
            for (qsizetype i = start; i < n; ++i) {
                const QChar c = s[i];
                const double a = quickWidth(m, QStringView(s + i, 1));
                if (c.isSpace()) {
                    w += a;
                    lastBreak = i + 1;
                    continue;
                }
                if (w + a > room + kEps && i > start) {
                    end = lastBreak > start ? lastBreak : i;
                    break;
                }
                w += a;
                if (c == u'-' && i > start && i + 1 < n && isWordChar(s[i - 1]) && isWordChar(s[i + 1]))
                    lastBreak = i + 1;
            }
            // A line never starts with the blanks that ended the previous one.
            qsizetype next = end;
            while (next < n && s[next].isSpace() && next > start)
                ++next;
            out << withoutTrailingSpace(p.mid(start, end - start));
            pos = next;
        }
    }

    // `quick` is the paragraph's quickWidth.
    static void wrapParagraph(const QString &p, double quick, Metrics &m, double widthMm, bool wrapWords,
                              QStringList &out)
    {
        if (!wrapWords || p.isEmpty()) {
            out << p;
            return;
        }
        // Most cells fit on one line; only those that do not are broken by QTextLayout.
        if (quick >= 0 && quick <= widthMm * kUnitsPerMm) {
            out << withoutTrailingSpace(p);
            return;
        }
        if (quick >= 0) {
            breakLines(p, m, widthMm * kUnitsPerMm, out);
            return;
        }
        const QFont &font = m.font;
        QTextLayout tl(p, font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(std::max(1.0, widthMm * kUnitsPerMm));
            out << withoutTrailingSpace(p.mid(line.textStart(), line.textLength()));
        }
        tl.endLayout();
    }

    QString pieceText(const TextPiece &p)
    {
        if (!p.expr)
            return p.literal;
        if (!m_pagesCounted && isPlainPages(p) && p.expr->bind == ExprNode::Bind::Builtin) {
            m_pagesMarked = true;
            return QString(QChar(PagesMark));
        }
        // Most holes are a field shown as it is stored: read as text, it needs no QVariant.
        if (p.format.kind == ValueFormat::Kind::None && p.expr->op == ExprNode::Op::Name &&
            p.expr->bind == ExprNode::Bind::Field) {
            QString text;
            const int row = fieldRow(*p.expr);
            if (row >= 0 && m_in.sets[size_t(p.expr->bindSet)].set->textValue(row, p.expr->bindField, text))
                return text;
        }
        return formatValue(evaluate(*p.expr, *this), p.format);
    }

    QString itemText(const CompiledItem &ci)
    {
        if (ci.pieces.size() == 1) // a text that is one hole needs no joining
            return pieceText(ci.pieces.front());
        QVarLengthArray<QString, 8> parts;
        qsizetype size = 0;
        for (const TextPiece &p : ci.pieces) {
            parts.push_back(pieceText(p));
            size += parts.back().size();
        }
        QString s;
        s.reserve(size);
        for (const QString &part : parts)
            s += part;
        return s;
    }

    // A figure: an amount, a count, a date or a phone number. It is read as a whole,
    // so it is never broken over two lines.
    static bool isFigure(const QString &text)
    {
        bool digit = false;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= u'0' && u <= u'9')
                digit = true;
            else if (u != u' ' && u != u'.' && u != u',' && u != u'-' && u != u'+' && u != u'%' && u != 0x00A0 &&
                     u != u'(' && u != u')')
                return false;
        }
        return digit;
    }

    // The lines of a text item; a text without holes is the same every time and is wrapped once.
    // `figure` tells that the text is one figure, kept on one line.
    void itemLines(const CompiledItem &ci, size_t slot, Metrics &m, double widthMm, QStringList &out, bool &figure)
    {
        figure = false;
        if (!ci.constant) {
            QString text = itemText(ci);
            if (isFigure(text)) {
                figure = true;
                out.clear();
                out << std::move(text);
                return;
            }
            wrap(text, m, widthMm, ci.src->wrap, out);
            return;
        }
        std::optional<QStringList> &cached = m_constLines[slot];
        if (!cached) {
            cached.emplace();
            wrap(itemText(ci), m, widthMm, ci.src->wrap, *cached);
        }
        out = *cached;
    }

    // A line that may not wrap and is wider than its cell never runs over its
    // neighbour: a figure is printed smaller until it fits, as printed forms do; other
    // text is printed up to a quarter smaller and then cut with an ellipsis.
    void fitLine(QString &text, int &lineFont, double widthMm, bool figure)
    {
        const double room = std::max(0.0, widthMm) * kUnitsPerMm;
        auto widthOf = [this](int font, const QString &line) {
            Metrics &m = metrics(font);
            const double w = quickWidth(m, line);
            return w >= 0 ? w : m.fm.horizontalAdvance(line);
        };
        const double w = widthOf(lineFont, text);
        if (w <= room + kEps || room <= 0)
            return;
        FontSpec shrunk = m_target->fonts[size_t(lineFont)];
        const double full = shrunk.sizePt;
        const double floorPt = figure ? 1.0 : std::max(1.0, full * 0.75);
        shrunk.sizePt = std::max(floorPt, std::floor(full * room / w * 10) / 10);
        int font = fontIndex(shrunk);
        // Widths do not scale exactly with the size (hinting): step down until it fits.
        while (widthOf(font, text) > room + kEps && shrunk.sizePt > floorPt) {
            shrunk.sizePt = std::max(floorPt, shrunk.sizePt - 0.1);
            font = fontIndex(shrunk);
        }
        lineFont = font;
        if (!figure && widthOf(font, text) > room + kEps)
            text = metrics(font).fm.elidedText(text, Qt::ElideRight, room);
    }

    // ----- a band laid out on its own
    Instance layoutBand(int bandIndex)
    {
        CompiledBand &cb = m_in.compiled.bands[size_t(bandIndex)];
        const TemplateBand &b = *cb.src;
        m_aggKey = -1;
        if (m_level[size_t(bandIndex)] >= 0 && m_section)
            m_aggKey = m_groupStart[size_t(m_level[size_t(bandIndex)])];
        const int bandId = m_bandCounter++;
        const size_t n = cb.items.size();
        // Scratch kept between bands, so that a band's lines cost no allocation.
        std::vector<Laid> &laid = m_laid;
        if (laid.size() < n)
            laid.resize(n);
        const size_t firstSlot = m_itemSlot[size_t(bandIndex)];
        bool anyGrowth = false;
        for (size_t i = 0; i < n; ++i) {
            const CompiledItem &ci = cb.items[i];
            const TemplateItem &it = *ci.src;
            laid[i].height = it.rect.height();
            laid[i].growth = laid[i].shift = 0;
            laid[i].font = 0;
            laid[i].lines.clear();
            if (it.kind != TemplateItem::Kind::Text)
                continue;
            m_curLine = it.line;
            int &font = m_itemFont[firstSlot + i];
            if (font < 0)
                font = fontIndex(it.font);
            laid[i].font = font;
            Metrics &m = metrics(laid[i].font);
            const double pad = it.border ? kPadMm : 0;
            bool figure = false;
            const double avail = it.rect.width() - 2 * pad;
            itemLines(ci, firstSlot + i, m, avail, laid[i].lines, figure);
            if (laid[i].lines.size() == 1 && (figure || !it.wrap))
                fitLine(laid[i].lines.first(), laid[i].font, avail, figure);
            else if (it.wrap) {
                const double need = laid[i].lines.size() * m.lineMm + 2 * pad;
                if (need > laid[i].height + kEps) {
                    laid[i].growth = need - laid[i].height;
                    laid[i].height = need;
                    anyGrowth = true;
                }
            }
        }
        // Items below a grown item move down with it.
        double bandGrowth = 0;
        for (size_t i = 0; i < n && anyGrowth; ++i) {
            const QRectF &ri = cb.items[i].src->rect;
            const double top = std::min(ri.top(), ri.bottom());
            for (size_t j = 0; j < n; ++j) {
                if (j == i || laid[j].growth <= 0)
                    continue;
                const QRectF &rj = cb.items[j].src->rect;
                if (rj.top() + rj.height() <= top + kEps && rj.top() < top)
                    laid[i].shift = std::max(laid[i].shift, laid[j].shift + laid[j].growth);
            }
        }
        // Shifts may chain; a second round settles items below items that moved.
        for (size_t i = 0; i < n && anyGrowth; ++i) {
            const QRectF &ri = cb.items[i].src->rect;
            const double top = std::min(ri.top(), ri.bottom());
            for (size_t j = 0; j < n; ++j) {
                const QRectF &rj = cb.items[j].src->rect;
                if (j != i && laid[j].growth + laid[j].shift > 0 && rj.top() + rj.height() <= top + kEps &&
                    rj.top() < top)
                    laid[i].shift = std::max(laid[i].shift, laid[j].shift + laid[j].growth);
            }
            bandGrowth = std::max(bandGrowth, laid[i].shift + laid[i].growth);
        }

        Instance inst;
        inst.height = b.heightMm + bandGrowth;
        inst.items.reserve(n);
        const double left = m_t.page.leftMm;
        for (size_t i = 0; i < n; ++i) {
            const CompiledItem &ci = cb.items[i];
            const TemplateItem &it = *ci.src;
            // Lines and frames that reach the band's bottom edge stretch with it (table rulings).
            const bool toBottom =
                it.kind != TemplateItem::Kind::Text && std::max(it.rect.top(), it.rect.bottom()) >= b.heightMm - kEps;
            PreparedItem p;
            p.band = bandId;
            p.cell = int(i);
            p.color = it.color;
            p.penMm = it.penMm;
            switch (it.kind) {
            case TemplateItem::Kind::Line: {
                p.kind = PreparedItem::Kind::Line;
                QPointF a = it.rect.topLeft(), z = it.rect.bottomRight();
                a += QPointF(left, laid[i].shift);
                z += QPointF(left, laid[i].shift);
                if (toBottom) {
                    // A rule along the bottom moves down level; a ruling down to it stretches.
                    const double more = bandGrowth - laid[i].shift;
                    if (qAbs(a.y() - z.y()) < kEps) {
                        a.ry() += more;
                        z.ry() += more;
                    } else if (a.y() > z.y()) {
                        a.ry() += more;
                    } else {
                        z.ry() += more;
                    }
                }
                p.rect = QRectF(a, z);
                inst.items.push_back(p);
                break;
            }
            case TemplateItem::Kind::Rect:
            case TemplateItem::Kind::Image: {
                p.kind = it.kind == TemplateItem::Kind::Rect ? PreparedItem::Kind::Rect : PreparedItem::Kind::Image;
                p.fill = it.fill;
                p.rect = it.rect.translated(left, laid[i].shift);
                if (toBottom && it.kind == TemplateItem::Kind::Rect)
                    p.rect.setBottom(p.rect.bottom() + bandGrowth - laid[i].shift);
                if (p.kind == PreparedItem::Kind::Image)
                    p.image = imageIndex(ci.image);
                inst.items.push_back(p);
                break;
            }
            case TemplateItem::Kind::Qr:
                m_curLine = it.line;
                qrSquares(itemText(ci), it.rect.translated(left, laid[i].shift), p, inst.items);
                inst.whole.push_back(it.rect.translated(left, laid[i].shift));
                break;
            case TemplateItem::Kind::Text: {
                QRectF box = it.rect.translated(left, laid[i].shift);
                box.setHeight(laid[i].height);
                if (it.border || it.fill.isValid()) {
                    PreparedItem frame = p;
                    frame.kind = PreparedItem::Kind::Rect;
                    frame.rect = box;
                    frame.fill = it.fill;
                    frame.penMm = it.border ? it.penMm : 0;
                    inst.items.push_back(frame);
                }
                const double pad = it.border ? kPadMm : 0;
                const double lineMm = metrics(laid[i].font).lineMm;
                p.kind = PreparedItem::Kind::Text;
                p.font = laid[i].font;
                p.align = it.align;
                for (qsizetype k = 0; k < laid[i].lines.size(); ++k) {
                    p.text = std::move(laid[i].lines[k]); // the lines are scratch
                    p.rect =
                        QRectF(box.left() + pad, box.top() + pad + double(k) * lineMm, box.width() - 2 * pad, lineMm);
                    if (!p.text.isEmpty())
                        inst.items.push_back(p);
                }
                break;
            }
            }
        }
        return inst;
    }

    // A QR code of `text` as filled squares in `box`: the dark modules of each row joined
    // into runs, and a run that repeats in the rows below into one rectangle, so that a
    // viewer draws few shapes and no seams show between them.
    static void qrSquares(const QString &text, const QRectF &box, const PreparedItem &proto,
                          std::vector<PreparedItem> &out)
    {
        const double side = std::min(box.width(), box.height());
        if (text.isEmpty() || side <= 0)
            return;
        const QByteArray utf8 = text.toUtf8();
        QRinput *input = QRinput_new2(0, QR_ECLEVEL_M);
        if (!input)
            return;
        // Beyond ASCII the code says it holds UTF-8 (ECI 26), or readers take Cyrillic for Japanese.
        const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; });
        QRcode *code = nullptr;
        if ((ascii || QRinput_appendECIheader(input, 26) == 0) &&
            QRinput_append(input, QR_MODE_8, int(utf8.size()),
                           reinterpret_cast<const unsigned char *>(utf8.constData())) == 0)
            code = QRcode_encodeInput(input);
        QRinput_free(input);
        if (!code)
            return;
        const int n = code->width;
        const double module = side / n;
        auto dark = [&](int x, int y) { return (code->data[size_t(y) * size_t(n) + size_t(x)] & 1) != 0; };
        std::vector<bool> done(size_t(n) * size_t(n), false);
        PreparedItem sq = proto;
        sq.kind = PreparedItem::Kind::Rect;
        sq.fill = proto.color;
        sq.penMm = 0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n;) {
                if (!dark(x, y) || done[size_t(y) * size_t(n) + size_t(x)]) {
                    ++x;
                    continue;
                }
                int w = 1;
                while (x + w < n && dark(x + w, y) && !done[size_t(y) * size_t(n) + size_t(x + w)])
                    ++w;
                // The same run in the rows below, with dark modules just beyond neither end.
                auto sameRun = [&](int row) {
                    for (int k = 0; k < w; ++k)
                        if (!dark(x + k, row) || done[size_t(row) * size_t(n) + size_t(x + k)])
                            return false;
                    return (x == 0 || !dark(x - 1, row)) && (x + w == n || !dark(x + w, row));
                };
                int h = 1;
                while (y + h < n && sameRun(y + h))
                    ++h;
                for (int r = y; r < y + h; ++r)
                    for (int k = 0; k < w; ++k)
                        done[size_t(r) * size_t(n) + size_t(x + k)] = true;
                sq.rect = QRectF(box.left() + x * module, box.top() + y * module, w * module, h * module);
                out.push_back(sq);
                x += w;
            }
        }
        QRcode_free(code);
    }

    int imageIndex(int compiledImage)
    {
        if (compiledImage < 0)
            return -1;
        auto it = m_imageMap.constFind(compiledImage);
        if (it != m_imageMap.constEnd())
            return *it;
        m_target->images.push_back(m_in.compiled.images[size_t(compiledImage)]);
        const int idx = int(m_target->images.size() - 1);
        m_imageMap.insert(compiledImage, idx);
        return idx;
    }

    // ----- pages

    // Puts the band's items on the page; `inst` is spent.
    void put(Instance &inst, double y)
    {
        for (PreparedItem &p : inst.items) {
            p.rect.translate(0, y);
            if (m_notify) // the counting pass keeps no pages
                m_target->addItem(p);
        }
        inst.items.clear();
    }

    void finishPage()
    {
        if (m_footer.height > 0 || !m_footer.items.empty())
            put(m_footer, m_t.page.heightMm - m_t.page.bottomMm - m_footer.height);
        m_footer = Instance();
        if (m_notify)
            m_target->endPage();
        m_hasOpen = false;
        ++m_pagesDone;
        if (m_notify && m_in.pageReady)
            m_in.pageReady(*m_target, m_target->pageCount());
    }

    void newPage()
    {
        if (m_hasOpen)
            finishPage();
        if (m_notify)
            m_target->beginPage(QSizeF(m_t.page.widthMm, m_t.page.heightMm));
        m_hasOpen = true;
        m_page = m_pagesDone + 1;
        m_y = m_t.page.topMm;
        m_limit = m_t.page.heightMm - m_t.page.bottomMm;
        if (m_pageFooter >= 0) {
            m_footer = layoutBand(m_pageFooter);
            m_limit -= m_footer.height;
        }
        m_hasBody = false;
        if (m_page == 1 && m_title >= 0)
            emitBand(layoutBand(m_title), true);
        if (m_pageHeader >= 0)
            emitBand(layoutBand(m_pageHeader), true);
        if (m_section && m_section->columnHeader >= 0 && m_columnHeaderOn)
            emitBand(layoutBand(m_section->columnHeader), true);
        m_bodyTop = m_y;
    }

    // Where the band can be cut above `limit` without cutting a text line or a picture.
    static double findCut(const Instance &inst, double limit)
    {
        double cut = limit;
        for (bool moved = true; moved;) {
            moved = false;
            for (const PreparedItem &p : inst.items) {
                if (p.kind != PreparedItem::Kind::Text && p.kind != PreparedItem::Kind::Image)
                    continue;
                const QRectF r = p.rect.normalized();
                if (r.top() < cut - kEps && r.bottom() > cut + kEps) {
                    cut = r.top();
                    moved = true;
                }
            }
            for (const QRectF &r : inst.whole) {
                if (r.top() < cut - kEps && r.bottom() > cut + kEps) {
                    cut = r.top();
                    moved = true;
                }
            }
        }
        return cut;
    }

    static void split(const Instance &inst, double cut, Instance &head, Instance &tail)
    {
        head = Instance();
        tail = Instance();
        head.height = cut;
        tail.height = inst.height - cut;
        for (const QRectF &r : inst.whole)
            if (r.top() >= cut - kEps)
                tail.whole.push_back(r.translated(0, -cut));
        for (const PreparedItem &p : inst.items) {
            const QRectF r = p.rect.normalized();
            // The first and third branches both keep the item on the head; they stay
            // apart because the order of the tests decides a slanted line's page.
            if (r.bottom() <= cut + kEps) { // NOLINT(bugprone-branch-clone)
                head.items.push_back(p);
            } else if (r.top() >= cut - kEps) {
                PreparedItem q = p;
                q.rect.translate(0, -cut);
                tail.items.push_back(q);
            } else if (p.kind == PreparedItem::Kind::Line && p.rect.left() != p.rect.right()) {
                head.items.push_back(p); // a slanted line stays whole where it starts
            } else {
                // Frames and vertical rulings continue on the next page.
                PreparedItem a = p, z = p;
                a.rect = QRectF(QPointF(r.left(), r.top()), QPointF(r.right(), cut));
                z.rect = QRectF(QPointF(r.left(), 0), QPointF(r.right(), r.bottom() - cut));
                head.items.push_back(a);
                tail.items.push_back(z);
            }
        }
    }

    // Puts a band at the cursor, starting a new page or cutting the band between
    // lines where it does not fit. `keepNext` is room to leave for what must follow.
    void emitBand(Instance inst, bool header = false, double keepNext = 0)
    {
        for (int guard = 0; guard < 100000; ++guard) {
            const double avail = m_limit - m_y;
            if (inst.height <= avail + kEps &&
                (keepNext <= 0 || inst.height + keepNext <= avail + kEps || !m_hasBody)) {
                put(inst, m_y);
                m_y += inst.height;
                if (!header)
                    m_hasBody = true;
                return;
            }
            const double fresh = m_limit - m_bodyTop;
            if (header || (m_hasBody && inst.height <= fresh + kEps)) {
                if (header) { // headers taller than the page are cut off rather than looping
                    put(inst, m_y);
                    m_y += inst.height;
                    return;
                }
                newPage();
                continue;
            }
            const double cut = findCut(inst, avail);
            if (cut <= kEps) {
                if (m_hasBody) {
                    newPage();
                    continue;
                }
                // One line taller than a page: print it as it is.
                put(inst, m_y);
                m_y += inst.height;
                m_hasBody = true;
                return;
            }
            Instance head, tail;
            split(inst, cut, head, tail);
            put(head, m_y);
            m_y += head.height;
            m_hasBody = true;
            inst = std::move(tail);
            newPage();
        }
    }

    double staticHeight(int band) const { return band >= 0 ? m_in.compiled.bands[size_t(band)].src->heightMm : 0; }

    void runSection(Section &s)
    {
        m_section = &s;
        m_groupStart.assign(s.headers.size(), -1);
        const int n = rowCount(s.set);
        const double detailH = staticHeight(s.detail);
        m_columnHeaderOn = true;
        if (s.columnHeader >= 0)
            emitBand(layoutBand(s.columnHeader), false, detailH);
        std::vector<size_t> nextStart(s.headers.size(), 0);
        m_row = 0;
        for (int r = 0; r < n; ++r) {
            m_iterRow[size_t(s.set)] = r;
            // The outermost group that starts at this row; the ones inside it start too.
            int first = int(s.headers.size());
            for (size_t l = 0; l < s.headers.size(); ++l) {
                if (nextStart[l] < s.starts[l].size() && s.starts[l][nextStart[l]] == r) {
                    first = int(l);
                    break;
                }
            }
            if (r > 0 && first < int(s.headers.size())) {
                m_iterRow[size_t(s.set)] = r - 1;
                closeGroups(s, first);
                m_iterRow[size_t(s.set)] = r;
            }
            for (int l = first; l < int(s.headers.size()); ++l) {
                m_groupStart[size_t(l)] = r;
                ++nextStart[size_t(l)];
                const TemplateBand &hb = *m_in.compiled.bands[size_t(s.headers[size_t(l)])].src;
                if (hb.newPage && r > 0 && m_hasBody)
                    newPage();
                emitBand(layoutBand(s.headers[size_t(l)]), false, detailH);
                m_row = 0;
            }
            ++m_row;
            emitBand(layoutBand(s.detail));
        }
        if (n > 0) {
            m_iterRow[size_t(s.set)] = n - 1;
            closeGroups(s, 0);
        }
        if (s.set >= 0)
            m_iterRow[size_t(s.set)] = -1;
        m_columnHeaderOn = false;
        m_section = nullptr;
    }

    void closeGroups(const Section &s, int downTo)
    {
        for (int l = int(s.headers.size()) - 1; l >= downTo; --l)
            if (s.footers[size_t(l)] >= 0)
                emitBand(layoutBand(s.footers[size_t(l)]));
    }

    void runLayout(PreparedReport &target, bool notify)
    {
        m_target = &target;
        m_notify = notify;
        m_metrics.clear();
        m_imageMap.clear();
        m_itemFont.assign(m_itemFont.size(), -1); // the target's font list starts afresh
        m_bandCounter = 0;
        m_section = nullptr;
        m_columnHeaderOn = false;
        m_hasOpen = false;
        m_pagesDone = 0;
        target = PreparedReport();
        target.title = m_t.title;
        newPage();
        for (Section &s : m_sections)
            runSection(s);
        if (m_summary >= 0) {
            // A summary pushed onto a page of its own carries the last table's captions,
            // so its totals never stand there without saying what they add up.
            if (!m_sections.empty()) {
                m_section = &m_sections.back();
                m_columnHeaderOn = true;
            }
            emitBand(layoutBand(m_summary));
            m_columnHeaderOn = false;
            m_section = nullptr;
        }
        finishPage();
    }

    const LayoutInput &m_in;
    const Template &m_t;
    PreparedReport &m_out;
    std::vector<ReportMessage> &m_warnings;
    QSet<QString> m_warned;

    std::vector<int> m_iterRow; // per data set: the row a detail is on, or -1
    struct FieldCache {
        std::vector<int> row; // per field: the row its value is of, -1 for none
        std::vector<QVariant> value;
    };
    std::vector<FieldCache> m_fieldCache; // per data set
    std::vector<int> m_bandSet;           // per band: its data set
    std::vector<int> m_level;             // per band: group level, or -1
    QHash<int, int> m_sectionOf;
    std::vector<Section> m_sections;
    int m_title = -1, m_pageHeader = -1, m_pageFooter = -1, m_summary = -1;
    QHash<QPair<const ExprNode *, int>, QVariant> m_aggValues;
    int m_aggKey = -1;
    std::vector<int> m_groupStart;

    PreparedReport *m_target = nullptr;
    bool m_notify = false;
    bool m_hasOpen = false;
    int m_pagesDone = 0;
    std::vector<Metrics> m_metrics;
    struct Laid {
        QStringList lines;
        int font = 0;
        double height = 0, growth = 0, shift = 0;
    };
    std::vector<Laid> m_laid;
    std::vector<size_t> m_itemSlot;                       // per band: where its items start in the two below
    std::vector<int> m_itemFont;                          // per item: its font in the target, -1 until looked up
    std::vector<std::optional<QStringList>> m_constLines; // per item without holes: its lines once wrapped
    QHash<int, int> m_imageMap;
    Section *m_section = nullptr;
    bool m_columnHeaderOn = false;
    int m_page = 0, m_pages = 0, m_row = 0, m_curLine = 0, m_bandCounter = 0;
    double m_y = 0, m_limit = 0, m_bodyTop = 0;
    bool m_hasBody = false;
    Instance m_footer;
    bool m_pagesCounted = false, m_pagesMarked = false;
};

} // namespace

void layoutReport(const LayoutInput &in, PreparedReport &out, std::vector<ReportMessage> &warnings)
{
    Engine e(in, out, warnings);
    e.run();
}

} // namespace fb::report
