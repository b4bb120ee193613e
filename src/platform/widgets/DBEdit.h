#pragma once

#include "platform/widgets/FieldLink.h"

#include <QLineEdit>

namespace fb {

// A one-line edit of a field of the current row. Every change the user makes is
// written to the set at once (the first one starts editing), so what the box
// shows and what the set would post are never apart, and a tool button that
// posts without taking the focus loses nothing. Text that is not yet a value of
// the field's type ("-" in a number) waits for Enter or the focus leaving; if it
// is still no value then, the stored value shows again. A cleared box is NULL.
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);

    void setDialogs(Dialogs *d) { m_link->setDialogs(d); }
    void setDataField(DataSource *ds, const QString &field);
    DataSource *dataSource() const { return m_link->dataSource(); }
    const QString &dataField() const { return m_link->fieldName(); }

protected:
    void focusOutEvent(QFocusEvent *e) override;

    // The value shown: the field's when bound, else the one the box keeps itself.
    QVariant currentValue() const { return m_link->isBound() ? m_link->value() : m_value; }
    // The text a value shows as.
    virtual QString valueText() const;
    // Converts the user's text; false while it is not a value yet.
    virtual bool parse(const QString &text, QVariant &out) const;
    // Runs before each refresh, for what depends on the field's type.
    virtual void followField() {}
    // The value of an unbound box changed.
    virtual void unboundEdited() {}

    void setUnboundValue(const QVariant &v);
    // Shows the value again; `force` also replaces text the user is typing.
    void refresh(bool force = false);
    void userEdited(const QString &text);
    void finishEditing();
    // Writes a value chosen by other means than typing (a calendar); false when refused.
    bool writeValue(const QVariant &v);

    FieldLink *m_link;

private:
    QVariant m_value;       // the value of an unbound box
    QString m_shown;        // the last text taken from the value
    bool m_pending = false; // typed text that is not a value yet
};

} // namespace fb
