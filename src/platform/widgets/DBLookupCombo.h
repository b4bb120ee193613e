#pragma once

#include "platform/widgets/FieldLink.h"

#include <QComboBox>

namespace fb {

class RecordSetModel;

// A lookup combo box. Its list is the rows of a list source (as filtered and
// sorted), shown by a display field and keyed by a key field; it reads them
// through a model over the set, so a long list costs nothing until it is shown.
//
// With a data field, the value is that field of the current row of the data
// source: the box shows the display text of the list row whose key equals it
// (empty for NULL or an unknown key), and choosing an entry starts editing and
// writes the entry's key into the field.
// Without a data field the box keeps its own value (keyValue / setKeyValue), and
// choosing an entry, or setting the value, makes that row the list source's
// current row; windows use it to find or pick a row.
//
// Typing offers the entries whose display text starts with the typed text, in
// any letter case. Text that matches no entry is dropped when the box is left.
// The lists shown are as wide as their widest entry, so that no name is cut.
class DBLookupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DBLookupCombo(QWidget *parent = nullptr);

    void setDialogs(Dialogs *d) { m_link->setDialogs(d); }

    // A null source empties the list.
    void setListSource(DataSource *ds, const QString &keyField, const QString &displayField);
    RecordSet *listSet() const;
    const QString &keyField() const { return m_keyField; }
    const QString &displayField() const { return m_displayField; }

    // A null source leaves the box with a value of its own.
    void setDataField(DataSource *ds, const QString &field);
    DataSource *dataSource() const { return m_link->dataSource(); }
    const QString &dataField() const { return m_link->fieldName(); }

    QVariant keyValue() const;
    // Called by code, not by the user: with a data field it starts editing and sets the
    // field; without one it moves the list source to the key's row. Throws as the set does.
    void setKeyValue(const QVariant &key);

    bool isReadOnly() const { return m_readOnly; }

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    // The user chose an entry (from the list, by typing, or with the arrow keys).
    void chosen(const QVariant &key);
    // The drop-down list closed; after a choice made in it, this comes after `chosen`.
    void closeUp();
    // The value shown changed: by a choice, by code, or because the data field's row changed.
    void valueChanged(const QVariant &key);

protected:
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    void showKey(bool restoreText = false);
    int rowOfKey(const QVariant &key) const;
    bool rowHasKey(int row, const QVariant &key) const;
    void userChose(int row);
    void updateReadOnly();
    void emitCloseUp();
    void forgetTyping();
    void fitListWidth();

    RecordSetModel *m_model;
    FieldLink *m_link;
    QString m_keyField;
    QString m_displayField;
    QVariant m_key;      // the value without a data field
    QVariant m_shownKey; // the value last shown, to tell a change
    bool m_readOnly = false;
    bool m_closeUpPending = false;
    bool m_listWidthKnown = false; // the lists' width fits the entries as they are
};

} // namespace fb
