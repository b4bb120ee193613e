#pragma once

#include "platform/widgets/DBEdit.h"

#include <QDate>

class QCalendarWidget;

namespace fb {

// A date box (dd.MM.yyyy) with a calendar that drops down from its button. An
// empty box is NULL. A date typed or picked replaces the date and keeps the time
// of day the field already had (midnight for a field that was NULL). Writing
// follows the one-line edit: a complete date is written as it is typed.
class DBDateEdit : public DBEdit {
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget *parent = nullptr);

    // The date shown; a null date when the box is empty.
    QDate date() const;
    // For an unbound box; a null date empties it.
    void setDate(const QDate &d);
    QCalendarWidget *calendar() const { return m_calendar; }

public Q_SLOTS:
    void showCalendar();

Q_SIGNALS:
    // The user changed the date of an unbound box.
    void dateChanged(const QDate &d);

protected:
    QString valueText() const override;
    bool parse(const QString &text, QVariant &out) const override;
    void followField() override;
    void unboundEdited() override { Q_EMIT dateChanged(date()); }

private:
    void picked(const QDate &d);
    QVariant withKeptTime(const QDate &d) const;

    QAction *m_button = nullptr;
    QCalendarWidget *m_calendar;
};

} // namespace fb
