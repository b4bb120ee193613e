#pragma once

#include "platform/report/Template.h"

#include <QObject>
#include <QUndoStack>
#include <vector>

namespace fb::report {

// One item of a template, by band and position in the band.
struct ItemRef {
    int band = -1;
    int item = -1;
    bool operator==(const ItemRef &) const = default;
    auto operator<=>(const ItemRef &) const = default;
};

// The template being edited: the model, its file, the selection and the undo
// history. Every change goes through change(), so each one can be undone; the
// selection travels with the snapshots, so undo shows what it put back.
class DesignDoc : public QObject {
    Q_OBJECT
public:
    explicit DesignDoc(QObject *parent = nullptr);
    // The undo stack empties itself as it goes and would tell its listeners of a
    // document whose other members are gone already.
    ~DesignDoc() override { m_undo.blockSignals(true); }

    const Template &templ() const { return m_t; }
    QUndoStack &undoStack() { return m_undo; }

    // Replaces the model with `t` as one undoable step named `what`. Steps with
    // the same non-empty `mergeKey` that follow each other become one (typing).
    void change(const Template &t, const QString &what, const QString &mergeKey = {});
    struct State;
    // The same with the selection and current band the step leaves behind.
    void change(const State &after, const QString &what, const QString &mergeKey = {});
    // Starts afresh with `t`, forgetting the history (a new or opened file).
    void reset(const Template &t, const QString &path, const QByteArray &fileBytes = {});

    const QString &path() const { return m_path; }
    // The bytes to write: the file as it was read while the model is what was
    // read from it (a file nobody changed is never rewritten differently).
    QByteArray bytesToSave() const;
    void markSaved(const QString &path);
    bool isModified() const { return !m_undo.isClean(); }

    const std::vector<ItemRef> &selection() const { return m_sel; }
    void setSelection(std::vector<ItemRef> sel);
    const TemplateItem *item(ItemRef r) const;
    // The band new items and band commands work on.
    int currentBand() const { return m_band; }
    void setCurrentBand(int band);

    // Snapshot of what undo restores.
    struct State {
        Template t;
        std::vector<ItemRef> sel;
        int band = -1;
    };
    State state() const { return {m_t, m_sel, m_band}; }
    void restore(const State &s);

Q_SIGNALS:
    void templateChanged();
    void selectionChanged();

private:
    void clampSelection();

    Template m_t;
    QUndoStack m_undo;
    QString m_path;
    QByteArray m_fileBytes;
    QByteArray m_fileCanonical;
    std::vector<ItemRef> m_sel;
    int m_band = -1;
};

// A new template: an A4 sheet with a title, a detail and a page footer band.
Template blankTemplate();
// Russian name of a band kind, as the designer shows it.
QString bandKindTitle(BandKind kind);

} // namespace fb::report
