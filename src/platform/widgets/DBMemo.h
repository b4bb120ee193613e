#pragma once

#include "platform/widgets/FieldLink.h"

#include <QPlainTextEdit>

namespace fb {

// A multi-line edit of a memo field of the current row. Like the one-line edit it
// writes every change at once (the first one starts editing); a cleared memo is NULL.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget *parent = nullptr);

    void setDialogs(Dialogs *d) { m_link->setDialogs(d); }
    void setDataField(DataSource *ds, const QString &field);
    DataSource *dataSource() const { return m_link->dataSource(); }
    const QString &dataField() const { return m_link->fieldName(); }

private:
    void refresh(bool force = false);
    void userEdited();
    void show(const QString &text);

    FieldLink *m_link;
    QString m_shown;         // the last text taken from the set
    bool m_applying = false; // the text is being set from the set, not typed
};

} // namespace fb
