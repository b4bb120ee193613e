#include "platform/widgets/DBLookupCombo.h"

#include "platform/dataset/RecordSetModel.h"

#include <QCompleter>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <algorithm>

namespace fb {

namespace {

// An editable combo box and its completer read the edit role: give them the display text.
class LookupListModel : public RecordSetModel {
public:
    using RecordSetModel::RecordSetModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        return RecordSetModel::data(index, role == Qt::EditRole ? int(Qt::DisplayRole) : role);
    }
};

bool isNullKey(const QVariant &v)
{
    return v.isNull() || !v.isValid();
}

bool sameKey(const QVariant &a, const QVariant &b)
{
    if (isNullKey(a) || isNullKey(b))
        return isNullKey(a) && isNullKey(b);
    return variantKey(a) == variantKey(b);
}

} // namespace

DBLookupCombo::DBLookupCombo(QWidget *parent)
    : QComboBox(parent), m_model(new LookupListModel(this)), m_link(new FieldLink(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Any policy that sizes the box to its entries would read every row of the list.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setFocusPolicy(Qt::StrongFocus); // the wheel over an unfocused box scrolls the window, not the value
    m_model->setColumns({GridColumn{}});
    setModel(m_model);
    if (auto *lv = qobject_cast<QListView *>(view()))
        lv->setUniformItemSizes(true);

    auto *c = new QCompleter(m_model, this);
    c->setCaseSensitivity(Qt::CaseInsensitive);
    c->setFilterMode(Qt::MatchStartsWith);
    c->setCompletionMode(QCompleter::PopupCompletion);
    c->setCompletionRole(Qt::DisplayRole);
    setCompleter(c);
    if (auto *pv = qobject_cast<QListView *>(c->popup()))
        pv->setUniformItemSizes(true);
    // The combo box's own handler runs first and reports the choice through activated().
    connect(c, qOverload<const QModelIndex &>(&QCompleter::activated), this, [this] { Q_EMIT closeUp(); });

    connect(this, qOverload<int>(&QComboBox::activated), this, &DBLookupCombo::userChose);
    connect(m_link, &FieldLink::changed, this, [this] {
        updateReadOnly();
        if (!m_link->isWriting())
            showKey();
    });
    // The list changed under the box: the entry of the value may have moved, come or gone.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { showKey(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { showKey(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { showKey(); });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { showKey(); });
    // The entries changed: the lists are measured again when next shown.
    const auto remeasure = [this] { m_listWidthKnown = false; };
    connect(m_model, &QAbstractItemModel::modelReset, this, remeasure);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, remeasure);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, remeasure);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, remeasure);
    connect(m_model, &QAbstractItemModel::dataChanged, this, remeasure);
    showKey(true);
}

void DBLookupCombo::setListSource(DataSource *ds, const QString &keyField, const QString &displayField)
{
    m_keyField = keyField;
    m_displayField = displayField;
    GridColumn col;
    col.field = displayField;
    m_model->setColumns({col});
    m_model->setDataSource(ds);
    showKey(true);
}

RecordSet *DBLookupCombo::listSet() const
{
    return m_model->recordSet();
}

void DBLookupCombo::setDataField(DataSource *ds, const QString &field)
{
    m_link->setField(ds, field);
    updateReadOnly();
    showKey(true);
}

QVariant DBLookupCombo::keyValue() const
{
    return m_link->isBound() ? m_link->value() : m_key;
}

void DBLookupCombo::setKeyValue(const QVariant &key)
{
    if (m_link->isBound()) {
        if (sameKey(key, m_link->value()))
            return;
        RecordSet *s = m_link->recordSet();
        if (!s)
            return;
        s->edit();
        s->setValue(m_link->fieldName(), key); // the link shows the new value
        return;
    }
    RecordSet *ls = listSet();
    if (ls && ls->isOpen() && ls->hasField(m_keyField) && !isNullKey(key)) {
        const int row = ls->find(m_keyField, key);
        if (row >= 0 && row != ls->recNo() - 1)
            ls->setRecNo(row + 1);
    }
    m_key = key;
    showKey(true);
}

bool DBLookupCombo::rowHasKey(int row, const QVariant &key) const
{
    RecordSet *ls = listSet();
    if (!ls || !ls->isOpen() || row < 0 || row >= ls->recordCount())
        return false;
    const int kf = ls->fieldIndex(m_keyField);
    return kf >= 0 && sameKey(ls->valueAt(row, kf), key);
}

int DBLookupCombo::rowOfKey(const QVariant &key) const
{
    RecordSet *ls = listSet();
    if (isNullKey(key) || !ls || !ls->isOpen() || !ls->hasField(m_keyField))
        return -1;
    return ls->find(m_keyField, key); // through the set's hash index while it is browsing
}

void DBLookupCombo::showKey(bool restoreText)
{
    const QVariant key = keyValue();
    const bool keyChanged = !sameKey(key, m_shownKey);
    // The entry shown is usually still the right one: checking it is cheap, searching is not.
    int row = currentIndex();
    if (isNullKey(key))
        row = -1;
    else if (!rowHasKey(row, key))
        row = rowOfKey(key);
    if (row != currentIndex())
        setCurrentIndex(row);
    else if (restoreText || keyChanged) {
        const QString t = row < 0 ? QString() : itemText(row);
        if (currentText() != t)
            setEditText(t);
    }
    if (keyChanged) {
        m_shownKey = key;
        Q_EMIT valueChanged(key);
    }
}

void DBLookupCombo::userChose(int row)
{
    RecordSet *ls = listSet();
    const int kf = ls ? ls->fieldIndex(m_keyField) : -1;
    if (m_readOnly || !ls || !ls->isOpen() || kf < 0 || row < 0 || row >= ls->recordCount()) {
        showKey(true);
        return;
    }
    const QVariant key = ls->valueAt(row, kf);
    bool ok;
    if (m_link->isBound()) {
        ok = sameKey(key, m_link->value()) || m_link->write(key);
    } else {
        ok = m_link->run([&] {
            if (ls->recNo() - 1 != row)
                ls->setRecNo(row + 1);
        });
        if (ok)
            m_key = key;
    }
    showKey(true); // a refused choice shows the value that stayed
    forgetTyping();
    if (ok)
        Q_EMIT chosen(key);
    if (m_closeUpPending)
        emitCloseUp();
}

void DBLookupCombo::forgetTyping()
{
    // The completer filters the list again on every change of it; with the typed
    // text forgotten that is free, not a pass over every row.
    if (QCompleter *c = completer(); c && !c->popup()->isVisible())
        c->setCompletionPrefix(QString());
}

void DBLookupCombo::emitCloseUp()
{
    if (!m_closeUpPending)
        return;
    m_closeUpPending = false;
    Q_EMIT closeUp();
}

// The drop-down list and the list that typing offers are as wide as the widest entry
// (the box itself may be narrow). A list longer than a person scrolls through, such as a
// search over every order, is measured by its first entries only.
void DBLookupCombo::fitListWidth()
{
    if (m_listWidthKnown)
        return;
    constexpr int MeasuredRows = 10000;
    QAbstractItemView *v = view();
    const QFontMetrics fm(v->font());
    int widest = 0;
    for (int row = 0, n = std::min(m_model->rowCount(), MeasuredRows); row < n; ++row)
        widest = std::max(widest, fm.horizontalAdvance(m_model->index(row, 0).data().toString()));
    const QStyle *st = v->style();
    const int itemMargins = 2 * (st->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
    const int scrollBar = st->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, v);
    const int width = widest + itemMargins + 2 * v->frameWidth() + scrollBar;
    v->setMinimumWidth(width);
    if (QCompleter *c = completer())
        c->popup()->setMinimumWidth(width);
    m_listWidthKnown = true;
}

void DBLookupCombo::showPopup()
{
    if (m_readOnly)
        return;
    fitListWidth();
    QComboBox::showPopup();
}

void DBLookupCombo::hidePopup()
{
    const bool wasShown = view()->isVisible();
    QComboBox::hidePopup();
    if (!wasShown)
        return;
    // The combo box closes its list before it reports the entry clicked: the close-up
    // waits for that choice, and comes by itself when the list closed without one.
    m_closeUpPending = true;
    QMetaObject::invokeMethod(this, &DBLookupCombo::emitCloseUp, Qt::QueuedConnection);
}

void DBLookupCombo::updateReadOnly()
{
    m_readOnly = m_link->isBound() && !m_link->canModify();
    lineEdit()->setReadOnly(m_readOnly);
}

void DBLookupCombo::focusOutEvent(QFocusEvent *e)
{
    QComboBox::focusOutEvent(e);
    // Typed text that chose nothing goes; a pop-up list takes the focus only for a moment.
    if (e->reason() != Qt::PopupFocusReason) {
        showKey(true);
        forgetTyping();
    }
}

void DBLookupCombo::keyPressEvent(QKeyEvent *e)
{
    if (m_readOnly) {
        // Past QComboBox on purpose: its keys would change the choice.
        QWidget::keyPressEvent(e); // NOLINT(bugprone-parent-virtual-call)
        return;
    }
    fitListWidth(); // typing may offer the entries in a list of their own
    QComboBox::keyPressEvent(e);
}

void DBLookupCombo::wheelEvent(QWheelEvent *e)
{
    if (m_readOnly || !hasFocus()) {
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

} // namespace fb
