#pragma once

#include "platform/dataset/RecordSet.h"
#include "platform/ui/Dialogs.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

namespace fb {

// Ties a control to one field of the record set behind a data source. It tells
// the control when the field may show something else (a move, a state change,
// a value set elsewhere, open, close, another set behind the source) and does
// the control's writes through the guard, so no exception leaves a slot.
class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QObject *parent = nullptr);

    void setDialogs(Dialogs *d) { m_dialogs = d; }
    Dialogs *dialogs() const { return m_dialogs; }

    // A null source or an empty field name unbinds.
    void setField(DataSource *ds, const QString &field);
    DataSource *dataSource() const { return m_ds; }
    const QString &fieldName() const { return m_fieldName; }
    bool isBound() const { return m_ds && !m_fieldName.isEmpty(); }
    RecordSet *recordSet() const { return m_set; }

    // The field's number, or -1 when there is no set or the set has no such field.
    int fieldIndex() const;
    const FieldDef *field() const;
    // A set is open and has the field.
    bool isActive() const;
    // The user may change the field: an open, writable set and a plain data field that is not read-only.
    bool canModify() const;

    QVariant value() const;
    QString text() const;

    // Puts the set into edit state unless it already is; false when refused.
    bool startEdit();
    // Starts editing and sets the field; false when refused (the message has been shown).
    bool write(const QVariant &v);
    // Runs a user action's work through the guard (quietly when no dialogs are given).
    bool run(const std::function<void()> &work);

    // True while this link is writing: the control knows the change is its own.
    bool isWriting() const { return m_writing; }

Q_SIGNALS:
    void changed();

private:
    void attach(RecordSet *set);

    QPointer<DataSource> m_ds;
    QPointer<RecordSet> m_set;
    QString m_fieldName;
    Dialogs *m_dialogs = nullptr;
    bool m_writing = false;
    QList<QMetaObject::Connection> m_conns;
    QMetaObject::Connection m_dsConn;
};

// How a control's text becomes a field value. Empty text is NULL for every type,
// so a cleared box leaves no empty string behind. False when the text is not
// (yet) a value of that type: "-", "12.0" for an integer, "31.02.2024".
bool textToValue(const FieldDef &f, const QString &text, QVariant &out);

} // namespace fb
