#pragma once

#include "platform/widgets/DBEdit.h"

namespace fb {

// A number box for integer and real fields: money shows with two decimals and a
// blank between thousands, an empty box is NULL. It writes as the one-line edit
// does; the number is put into its format again when the box is left.
// Unbound (no data field) it keeps its own value: an amount to four decimals,
// shown with two decimals or as many as it has, up to four.
class DBNumberEdit : public DBEdit {
    Q_OBJECT
public:
    explicit DBNumberEdit(QWidget *parent = nullptr);

    // The field's value when bound; else the box's own: a double, or NULL when empty.
    QVariant value() const { return currentValue(); }
    // For an unbound box.
    void setValue(const QVariant &v);

Q_SIGNALS:
    // The user changed the value of an unbound box.
    void valueChanged();

protected:
    QString valueText() const override;
    bool parse(const QString &text, QVariant &out) const override;
    void followField() override;
    void unboundEdited() override { Q_EMIT valueChanged(); }

private:
    bool isInteger() const;
    int m_validatorKind = -1;
};

} // namespace fb
