// The bands put on pages: a page's header and footer, a band cut between its lines
// where the page ends, the groups of each section and the summary.

#include "platform/report/LayoutEngine.h"

namespace fb::report::detail {

namespace {

// Where the band can be cut above `limit` without cutting a text line or a picture.
double findCut(const Instance &inst, double limit)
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

void split(const Instance &inst, double cut, Instance &head, Instance &tail)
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

} // namespace

// Puts the band's items on the page; `inst` is spent.
void LayoutEngine::put(Instance &inst, double y)
{
    for (PreparedItem &p : inst.items) {
        p.rect.translate(0, y);
        if (m_notify) // the counting pass keeps no pages
            m_target->addItem(p);
    }
    inst.items.clear();
}

void LayoutEngine::finishPage()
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

void LayoutEngine::newPage()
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

// Puts a band at the cursor, starting a new page or cutting the band between
// lines where it does not fit. `keepNext` is room to leave for what must follow.
void LayoutEngine::emitBand(Instance inst, bool header, double keepNext)
{
    for (int guard = 0; guard < 100000; ++guard) {
        const double avail = m_limit - m_y;
        if (inst.height <= avail + kEps && (keepNext <= 0 || inst.height + keepNext <= avail + kEps || !m_hasBody)) {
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

void LayoutEngine::runSection(Section &s)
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

void LayoutEngine::closeGroups(const Section &s, int downTo)
{
    for (int l = int(s.headers.size()) - 1; l >= downTo; --l)
        if (s.footers[size_t(l)] >= 0)
            emitBand(layoutBand(s.footers[size_t(l)]));
}

void LayoutEngine::runLayout(PreparedReport &target, bool notify)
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

} // namespace fb::report::detail
