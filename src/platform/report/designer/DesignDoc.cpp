/*
 * Keeps the edited template together with its selection, current band and undo history. An edit
 * enters through change(), which pushes a snapshot pair; QUndoStack calls redo() on push, and
 * redo, undo and reset() all end in restore(), where the model is assigned and the signals go out.
 * reset() and markSaved() also record the file bytes that bytesToSave() compares the model with.
 */
#include "platform/report/designer/DesignDoc.h"

#include <QUndoCommand>

namespace fb::report {

namespace {

// One step: the whole model before and after. Templates are small and their
// strings and pictures are shared, so a snapshot costs little and cannot miss a field.
class SnapshotCommand : public QUndoCommand {
public:
    SnapshotCommand(DesignDoc &doc, DesignDoc::State before, DesignDoc::State after, const QString &what,
                    const QString &mergeKey)
        : QUndoCommand(what), m_doc(doc), m_before(std::move(before)), m_after(std::move(after)), m_key(mergeKey)
    {
    }
    void undo() override { m_doc.restore(m_before); }
    void redo() override { m_doc.restore(m_after); }
    // QUndoStack does not merge commands with id -1, so an empty key keeps a step separate; with
    // id 1 the keys decide in mergeWith().
    int id() const override { return m_key.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *o = static_cast<const SnapshotCommand *>(other);
        if (o->m_key != m_key)
            return false;
        // m_before stays as it was, so typing "a", "ab", "abc" under one key undoes straight to
        // the text before "a".
        m_after = o->m_after;
        return true;
    }

private:
    DesignDoc &m_doc;
    DesignDoc::State m_before, m_after;
    QString m_key;
};

} // namespace

DesignDoc::DesignDoc(QObject *parent) : QObject(parent)
{
    reset(blankTemplate(), {});
}

void DesignDoc::change(const Template &t, const QString &what, const QString &mergeKey)
{
    State after = state();
    after.t = t;
    change(after, what, mergeKey);
}

void DesignDoc::change(const State &after, const QString &what, const QString &mergeKey)
{
    // push() runs redo() at once, so this line also applies the new state; state() is evaluated
    // before that and holds the old one.
    m_undo.push(new SnapshotCommand(*this, state(), after, what, mergeKey));
}

void DesignDoc::reset(const Template &t, const QString &path, const QByteArray &fileBytes)
{
    m_undo.clear();
    m_path = path;
    m_fileBytes = fileBytes;
    m_fileCanonical = fileBytes.isEmpty() ? QByteArray() : writeTemplate(t);
    // Path and file bytes are set first because restore() emits signals, and a listener may read
    // them.
    restore({t, {}, t.bands.empty() ? -1 : 0});
    m_undo.setClean();
}

QByteArray DesignDoc::bytesToSave() const
{
    const QByteArray now = writeTemplate(m_t);
    // The written forms are compared, not the undo position, so an edit put back by hand also
    // yields the file's own bytes.
    return !m_fileBytes.isEmpty() && now == m_fileCanonical ? m_fileBytes : now;
}

void DesignDoc::markSaved(const QString &path)
{
    m_path = path;
    // Must run before m_fileCanonical is replaced, because bytesToSave() compares the model with
    // the old value.
    m_fileBytes = bytesToSave();
    m_fileCanonical = writeTemplate(m_t);
    m_undo.setClean();
}

void DesignDoc::setSelection(std::vector<ItemRef> sel)
{
    // Sorted and without repeats, {2,0}, {0,1}, {0,1} becomes {0,1}, {2,0}, and the current band
    // below follows the front one, 0.
    std::sort(sel.begin(), sel.end());
    sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
    if (sel == m_sel)
        return;
    m_sel = std::move(sel);
    clampSelection();
    if (!m_sel.empty())
        m_band = m_sel.front().band;
    Q_EMIT selectionChanged();
}

// The pointer leads into m_t, so it must not be kept across a restore().
const TemplateItem *DesignDoc::item(ItemRef r) const
{
    if (r.band < 0 || r.band >= int(m_t.bands.size()))
        return nullptr;
    const auto &items = m_t.bands[size_t(r.band)].items;
    return r.item >= 0 && r.item < int(items.size()) ? &items[size_t(r.item)] : nullptr;
}

void DesignDoc::setCurrentBand(int band)
{
    if (band == m_band)
        return;
    m_band = band;
    Q_EMIT selectionChanged();
}

void DesignDoc::restore(const State &s)
{
    m_t = s.t;
    m_sel = s.sel;
    m_band = s.band;
    clampSelection();
    Q_EMIT templateChanged();
    Q_EMIT selectionChanged();
}

void DesignDoc::clampSelection()
{
    std::erase_if(m_sel, [this](ItemRef r) { return !item(r); });
    // With two bands left, band 3 becomes 1; with none it becomes -1.
    if (m_band >= int(m_t.bands.size()))
        m_band = int(m_t.bands.size()) - 1;
    if (m_band < 0 && !m_t.bands.empty())
        m_band = 0;
}

Template blankTemplate()
{
    Template t;
    TemplateBand title;
    title.kind = BandKind::Title;
    title.heightMm = 20;
    TemplateBand detail;
    detail.kind = BandKind::Detail;
    detail.heightMm = 8;
    TemplateBand footer;
    footer.kind = BandKind::PageFooter;
    footer.heightMm = 10;
    t.bands = {title, detail, footer};
    return t;
}

QString bandKindTitle(BandKind kind)
{
    switch (kind) {
    case BandKind::Title:
        return QStringLiteral("Заголовок отчёта");
    case BandKind::PageHeader:
        return QStringLiteral("Верх страницы");
    case BandKind::ColumnHeader:
        return QStringLiteral("Заголовок колонок");
    case BandKind::GroupHeader:
        return QStringLiteral("Заголовок группы");
    case BandKind::Detail:
        return QStringLiteral("Данные");
    case BandKind::GroupFooter:
        return QStringLiteral("Итог группы");
    case BandKind::Summary:
        return QStringLiteral("Итог отчёта");
    case BandKind::PageFooter:
        return QStringLiteral("Низ страницы");
    }
    return {};
}

} // namespace fb::report
