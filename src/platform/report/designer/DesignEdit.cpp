/*
 * Edits a DesignDoc::State by value: the selection says which items to touch, the current band
 * says where bands and pasted items go. Each edit that shifts positions also corrects or clears
 * the selection, so the state can go back through DesignDoc::change() as one step. Copy and paste
 * exchange items as the bytes of a small one-band template.
 */
#include "platform/report/designer/DesignEdit.h"

namespace fb::report {

namespace {

// Does no range check: the reference must point at an existing item, as those kept by
// DesignDoc::clampSelection() do.
TemplateItem &at(Template &t, ItemRef r)
{
    return t.bands[size_t(r.band)].items[size_t(r.item)];
}

} // namespace

DesignDoc::State alignItems(DesignDoc::State s, AlignHow how)
{
    if (s.sel.size() < 2)
        return s;
    // DesignDoc::setSelection() sorts, so for its selections the reference is the item with the
    // lowest band and position, not the one picked first.
    const QRectF ref = at(s.t, s.sel.front()).rect.normalized();
    for (size_t i = 1; i < s.sel.size(); ++i) {
        TemplateItem &it = at(s.t, s.sel[i]);
        // Edges are measured on the normalized rectangle but the raw one is moved, so a line drawn
        // backwards keeps its direction. With right edges at 50 and 42 the item moves by 8.
        const QRectF n = it.rect.normalized();
        const bool line = it.kind == TemplateItem::Kind::Line;
        switch (how) {
        case AlignHow::Left:
            it.rect.translate(ref.left() - n.left(), 0);
            break;
        case AlignHow::Right:
            it.rect.translate(ref.right() - n.right(), 0);
            break;
        case AlignHow::Top:
            it.rect.translate(0, ref.top() - n.top());
            break;
        case AlignHow::Bottom:
            it.rect.translate(0, ref.bottom() - n.bottom());
            break;
        case AlignHow::SameWidth:
        case AlignHow::SameHeight:
        case AlignHow::SameSize:
            // A line's width and height set its slope, so resizing would turn it.
            if (line)
                break;
            if (how != AlignHow::SameHeight)
                it.rect.setWidth(ref.width());
            if (how != AlignHow::SameWidth)
                it.rect.setHeight(ref.height());
            break;
        }
    }
    return s;
}

DesignDoc::State deleteItems(DesignDoc::State s)
{
    std::vector<ItemRef> sel = s.sel;
    // Deletes from the highest position down: with items 1 and 3 selected, erasing 1 first would
    // shift 3 to 2. A repeated reference would erase a neighbour.
    std::sort(sel.begin(), sel.end(), [](ItemRef a, ItemRef b) { return b < a; });
    for (ItemRef r : sel) {
        auto &items = s.t.bands[size_t(r.band)].items;
        items.erase(items.begin() + r.item);
    }
    s.sel.clear();
    return s;
}

QByteArray copyItems(const DesignDoc::State &s)
{
    if (s.sel.empty())
        return {};
    Template t;
    t.font = s.t.font;
    TemplateBand b;
    // pasteItems() reads only the items of this band, so its kind has no effect there.
    b.kind = BandKind::Title;
    for (ItemRef r : s.sel)
        b.items.push_back(s.t.bands[size_t(r.band)].items[size_t(r.item)]);
    t.bands.push_back(std::move(b));
    return writeTemplate(t);
}

bool pasteItems(DesignDoc::State &s, const QByteArray &bytes)
{
    Template t;
    // Every check comes before the first write, so a failed paste leaves the state untouched.
    if (bytes.isEmpty() || !readTemplate(bytes, QString(), t, nullptr) || t.bands.empty() ||
        t.bands.front().items.empty() || s.band < 0 || s.band >= int(s.t.bands.size()))
        return false;
    auto &items = s.t.bands[size_t(s.band)].items;
    // A copy put where its original lies would hide it: it lands a little lower and to the right.
    bool covers = false;
    for (const TemplateItem &n : t.bands.front().items)
        for (const TemplateItem &o : items)
            covers = covers || (o.kind == n.kind && o.rect == n.rect);
    s.sel.clear();
    for (TemplateItem it : t.bands.front().items) {
        // One match shifts the whole group by 2 mm each way, which keeps the distances between the
        // pasted items.
        if (covers)
            it.rect.translate(2, 2);
        items.push_back(std::move(it));
        s.sel.push_back({s.band, int(items.size()) - 1});
    }
    return true;
}

DesignDoc::State addBand(DesignDoc::State s, BandKind kind)
{
    TemplateBand b;
    b.kind = kind;
    b.heightMm = kind == BandKind::Title ? 20 : 8;
    if (kind == BandKind::GroupHeader || kind == BandKind::GroupFooter)
        b.group = QStringLiteral("g");
    // After the current band, so it appears where the user is working.
    const int at = s.band < 0 ? int(s.t.bands.size()) : s.band + 1;
    // With band 0 current the new band goes in at 1, and selected items of old band 1 are
    // renumbered to 2.
    s.t.bands.insert(s.t.bands.begin() + at, std::move(b));
    for (ItemRef &r : s.sel)
        if (r.band >= at)
            ++r.band;
    s.band = at;
    return s;
}

DesignDoc::State removeBand(DesignDoc::State s)
{
    if (s.band < 0 || s.band >= int(s.t.bands.size()))
        return s;
    s.t.bands.erase(s.t.bands.begin() + s.band);
    s.sel.clear();
    // Removing the last of three bands selects band 1; removing the only one gives -1.
    s.band = std::min(s.band, int(s.t.bands.size()) - 1);
    return s;
}

DesignDoc::State moveBand(DesignDoc::State s, int by)
{
    const int to = s.band + by;
    if (s.band < 0 || to < 0 || to >= int(s.t.bands.size()))
        return s;
    // The two bands trade places and those between stay, so a step of 2 swaps rather than shifts.
    // Selected items follow their band.
    std::swap(s.t.bands[size_t(s.band)], s.t.bands[size_t(to)]);
    for (ItemRef &r : s.sel) {
        if (r.band == s.band)
            r.band = to;
        else if (r.band == to)
            r.band = s.band;
    }
    s.band = to;
    return s;
}

} // namespace fb::report
