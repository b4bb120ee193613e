/*
 * Shows a date value as text and lets the user type it or pick it from a drop-down calendar. Typed
 * text reaches parse through DBEdit, while a picked day goes from picked to writeValue; both pass
 * through withKeptTime, so a bound field keeps its time of day. Reading goes the other way, from
 * currentValue through date to valueText.
 */
#include "platform/widgets/DBDateEdit.h"
#include "platform/ui/Clock.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDateTime>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScreen>

namespace fb {

namespace {

const QString DateFormat = QStringLiteral("dd.MM.yyyy");

// A small sheet of a wall calendar: a red top and a grid of days.
QIcon calendarIcon(const QPalette &pal)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(pal.color(QPalette::Text));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRect(1, 2, 13, 12);
    // Starts one pixel in, so the outline drawn before stays visible.
    p.fillRect(2, 3, 12, 3, QColor(200, 60, 50));
    for (int y = 8; y <= 12; y += 2)
        for (int x = 3; x <= 12; x += 3)
            p.fillRect(x, y, 2, 1, pal.color(QPalette::Text));
    return QIcon(pm);
}

// The second pattern takes short days and months such as "5.3.2024". A half-typed year matches
// neither, and the null date tells parse() to wait.
QDate parseDate(const QString &text)
{
    for (const QString &fmt : {DateFormat, QStringLiteral("d.M.yyyy")}) {
        const QDate d = QDate::fromString(text, fmt);
        if (d.isValid())
            return d;
    }
    return {};
}

} // namespace

DBDateEdit::DBDateEdit(QWidget *parent) : DBEdit(parent), m_calendar(new QCalendarWidget(this))
{
    // Limits only the characters and the length; whether they make a real date is decided in
    // parse().
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\d.]{0,10}")), this));
    m_button = addAction(calendarIcon(palette()), QLineEdit::TrailingPosition);
    connect(m_button, &QAction::triggered, this, &DBDateEdit::showCalendar);

    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->setGridVisible(true);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->hide();
    connect(m_calendar, &QCalendarWidget::clicked, this, &DBDateEdit::picked);
    connect(m_calendar, &QCalendarWidget::activated, this, &DBDateEdit::picked);
    refresh(true);
}

// DBEdit::refresh calls this before its early returns, so the button follows the row even when the
// text is unchanged.
void DBDateEdit::followField()
{
    // The button goes with the box: no picking into what cannot be changed.
    if (m_button)
        m_button->setEnabled(!m_link->isBound() || m_link->canModify());
}

QDate DBDateEdit::date() const
{
    const QVariant v = currentValue();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    // A value of another type, such as text, counts as no date.
    return {};
}

// Does not emit dateChanged, which is kept for the user's own changes.
void DBDateEdit::setDate(const QDate &d)
{
    setUnboundValue(d.isValid() ? QVariant(d) : QVariant());
}

QString DBDateEdit::valueText() const
{
    const QVariant v = currentValue();
    if (v.isNull() || !v.isValid())
        return QString();
    const QDate d = date();
    return d.isValid() ? d.toString(DateFormat) : v.toString(); // an unreadable stored text shows as it is
}

// A field holding 05.03.2024 14:30 becomes 06.03.2024 14:30 when the 6th is chosen. An unbound box
// keeps a plain date.
QVariant DBDateEdit::withKeptTime(const QDate &d) const
{
    if (!m_link->isBound())
        return d;
    const QVariant old = currentValue();
    const QTime t = old.metaType().id() == QMetaType::QDateTime ? old.toDateTime().time() : QTime(0, 0);
    return QDateTime(d, t);
}

bool DBDateEdit::parse(const QString &text, QVariant &out) const
{
    // Cleared first, so empty text succeeds with NULL.
    out = QVariant();
    if (text.trimmed().isEmpty())
        return true;
    const QDate d = parseDate(text.trimmed());
    if (!d.isValid())
        return false;
    out = withKeptTime(d);
    return true;
}

void DBDateEdit::showCalendar()
{
    if (isReadOnly() || !m_button->isEnabled())
        return;
    // Reads the value, not the text, so a half-typed date is not considered.
    const QDate d = date();
    m_calendar->setSelectedDate(d.isValid() ? d : fb::Clock::today());
    m_calendar->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        if (at.y() + m_calendar->height() > avail.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_calendar->height());
        at.setX(qBound(avail.left(), at.x(), avail.right() - m_calendar->width()));
    }
    m_calendar->move(at);
    m_calendar->show();
    // For this reason DBEdit::focusOutEvent does not run finishEditing.
    m_calendar->setFocus(Qt::PopupFocusReason);
}

// If the write is refused, writeValue shows the stored date again.
void DBDateEdit::picked(const QDate &d)
{
    m_calendar->hide();
    if (d.isValid())
        writeValue(withKeptTime(d));
}

} // namespace fb
