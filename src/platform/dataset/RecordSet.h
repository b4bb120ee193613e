#pragma once

#include "platform/dataset/Field.h"
#include "platform/dataset/RowStore.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace fb {

class Connection;
class DataSource;
class RecordSet;
class Statement;
struct FilterNode;

// Reads the fields of one row by name.
class FieldReader {
public:
    virtual ~FieldReader() = default;
    virtual QVariant value(const QString &name) const = 0;
};

// One row of a record set as a calculate or filter rule sees it: its values are
// read from the row itself, so the set's current row and state are untouched.
// Inside a calculate rule the calculated fields take values; nothing else does.
class RowView : public FieldReader {
public:
    QVariant value(const QString &name) const override;
    QVariant value(int field) const;
    bool isNull(const QString &name) const { return value(name).isNull(); }
    QString text(const QString &name) const;
    void setValue(const QString &name, const QVariant &v);
    const RecordSet &set() const { return m_set; }

private:
    friend class RecordSet;
    RowView(const RecordSet &set, const char *row, const std::vector<QVariant> *edit, const std::vector<QVariant> *calc,
            std::vector<QVariant> *calcOut = nullptr)
        : m_set(set), m_row(row), m_edit(edit), m_calc(calcOut ? calcOut : calc), m_calcOut(calcOut)
    {
    }

    const RecordSet &m_set;
    const char *m_row;                   // the stored row, or null
    const std::vector<QVariant> *m_edit; // the row being edited or inserted, or null
    const std::vector<QVariant> *m_calc; // calculated values to read, or null
    std::vector<QVariant> *m_calcOut;    // where a calculate rule writes, or null
};

// A named, ordered set of rows of one table or one SQL text, with a current row,
// the states browse, edit and insert, and the events the program's rules hang on.
// Rows are read when the set opens and kept compactly; calculated and lookup
// values are worked out when a row is read, never stored.
class RecordSet : public QObject, public FieldReader {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Handler = std::function<void(RecordSet &)>;

    RecordSet(Connection &conn, const QString &name, QObject *parent = nullptr);
    ~RecordSet() override;

    // ----- definition (while closed)
    void setTable(const QString &table);       // all rows of one table, written back to it
    void setSql(const QString &sql);           // rows of an SQL text
    void setUpdateTable(const QString &table); // where an editable query writes its changes
    void setReadOnly(bool ro) { m_readOnly = ro; }
    bool isReadOnly() const { return m_readOnly; }
    FieldDef &addField(const FieldDef &f);
    void setMasterLink(DataSource *master, const QString &masterField, const QString &linkField);
    void setParamSource(DataSource *source);
    // The field that names a row when the set is read again (a set that writes uses its
    // table's key; without either the current row is kept by its position).
    void setRowKey(const QString &field) { m_rowKey = field; }
    void setParam(const QString &name, const QVariant &value);

    const QString &name() const { return m_name; }
    const QString &sql() const { return m_sql; }
    const QString &tableName() const { return m_table; }
    Connection &connection() const { return m_conn; }

    // ----- filter and sort (may change while open)
    void setFilterText(const QString &text);
    const QString &filterText() const { return m_filterText; }
    void setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }
    void setSort(const QString &field, bool descending = false); // empty field: result order
    const QString &sortField() const { return m_sortField; }
    bool sortDescending() const { return m_sortDesc; }
    // Applies filter and sort again (after the filter-record rule's inputs change).
    void refilter();

    // ----- events
    Handler beforeOpen, afterOpen, beforeClose, afterClose;
    Handler beforeInsert, afterInsert, beforeEdit, afterEdit, beforePost, afterPost;
    Handler beforeCancel, afterCancel, beforeDelete, afterDelete, afterScroll;
    std::function<void(RowView &)> onCalcFields;         // sets the calculated fields of the row
    std::function<bool(const RowView &)> onFilterRecord; // accepts the row or not

    // ----- state and operations; each throws Abort or DbError and then leaves the state as it was
    void open();
    void close();
    void reopen(); // close and open, keeping nothing
    // Reads the rows again as the store holds them now (another seat may have written),
    // keeping the filter, the sort and the current row, found again by its key. A set
    // being edited is left alone: false then. The after-scroll event runs only when the
    // current row is gone and another one takes its place; details follow only then.
    bool refresh();
    // True while refresh() tells of its new rows (a grid keeps its scroll position).
    bool isRefreshing() const { return m_refreshing; }
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    bool isModified() const { return m_modified; }
    // What is set so far are the program's defaults: a new row holding only them counts
    // as untouched, so leaving it drops it instead of saving it.
    void keepAsUntouched() { m_modified = false; }
    // Rows can be written back (open, not read-only, with a table to write to).
    bool canModify() const { return isOpen() && !m_readOnly && !m_table.isEmpty(); }
    // The field is a column of the table the set writes to.
    bool isFieldWritable(int field) const
    {
        const int di = field >= 0 && size_t(field) < m_dataIndex.size() ? m_dataIndex[size_t(field)] : -1;
        return di >= 0 && size_t(di) < m_writable.size() && m_writable[size_t(di)];
    }

    void insert(); // a new row before the current one
    void append(); // a new row at the end
    void edit();
    void post();
    void cancel();
    void remove();          // deletes the current row
    void checkBrowseMode(); // posts a changed row, drops an untouched one

    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return recordCount() == 0; }
    int recordCount() const;
    int recNo() const { return m_cur + 1; } // 1-based; 0 without a current row
    void setRecNo(int recNo);
    bool locate(const QString &field, const QVariant &value);
    int find(const QString &field, const QVariant &value) const; // view row or -1; does not move

    // ----- fields of the current row
    int fieldCount() const { return int(m_fields.size()); }
    const FieldDef &field(int i) const { return m_fields[size_t(i)]; }
    // The title a window shows for the field; the set's messages about it use it too.
    void setDisplayLabel(int i, const QString &label) { m_fields[size_t(i)].displayLabel = label; }
    int fieldIndex(const QString &name) const; // -1 when there is none
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    QVariant value(const QString &name) const override { return value(indexOf(name)); }
    QVariant value(int field) const;
    bool isNull(const QString &name) const { return value(name).isNull(); }
    QString text(const QString &name) const { return displayText(indexOf(name), value(name)); }
    void setValue(const QString &name, const QVariant &v) { setValue(indexOf(name), v); }
    // A data field of the current row as it was read, before the edit being made; NULL for a new row.
    QVariant oldValue(const QString &name) const;
    void setValue(int field, const QVariant &v);

    // ----- any row of the view, without moving (for grids); row is 0-based
    QVariant valueAt(int row, int field) const;
    QString displayAt(int row, int field) const { return displayText(field, valueAt(row, field)); }
    // The stored text of a text field's cell in `row`, without a QVariant: for readers
    // of every row (reports). False where valueAt() must answer (no text stored there,
    // not a stored text field, the row being edited).
    bool textAt(int row, int field, QString &out) const;
    QString displayText(int field, const QVariant &typed) const;

    // Value of `resultField` in the row whose `keyField` equals `key`, through a hash index.
    QVariant lookupValue(const QString &keyField, const QVariant &key, const QString &resultField) const;

    const std::vector<RecordSet *> &details() const { return m_details; }

Q_SIGNALS:
    // The rows are about to be read anew, freed, filtered or sorted; `reset` follows
    // once the set is consistent again, also when the work failed.
    void aboutToReset();
    void reset(); // opened, closed, reread, filtered or sorted
    // A row came or went. Both are reported once the set is settled: state, current
    // row and row count already tell the new story, so a listener may read the set
    // (a model keeps its own row count to bracket the change).
    void rowInserted(int row);    // a new row appeared in the view (insert started)
    void rowRemoved(int row);     // a row left the view (cancelled insert, delete)
    void rowChanged(int row);     // values of a row changed
    void currentChanged(int row); // the current row moved
    void stateChanged(RecordSet::State state);
    void fieldChanged(int field); // a value of the current row was set
    void refreshed();             // refresh() has read the rows anew

private:
    friend class RowView;
    struct DataCol {
        int field;      // index into m_fields
        QString column; // column name in the result
    };

    int indexOf(const QString &name) const;
    int dataIndex(int field) const { return m_dataIndex[size_t(field)]; }
    void ensureOpen() const;
    void ensureWritable() const;
    void setState(State s);

    void load(bool keepPosition);
    int rowKeyCell() const; // -1 when rows have no key
    void loadAtFirst();     // reads the rows anew and stands on the first, nothing pending
    void prepareStatement(Statement &st) const;
    void applyFilterAndSort();
    bool passesFilter(const char *row);
    bool lessRows(const char *a, const char *b) const;
    int sortedPosition(const char *row, int exceptViewPos) const;
    void invalidateIndexes() const;

    const char *rowAtView(int viewRow) const; // nullptr for the row being inserted
    QVariant storageOfCurrent(int dataIdx) const;
    QVariant typed(int field, QVariant storage) const; // by value: a decoded cell is moved through
    QVariant toStorage(int field, const QVariant &v) const;
    void computeCalc(const char *row, bool fromEdit, std::vector<QVariant> &out) const;
    RowView currentView() const;
    void checkField(int field) const;
    void recalcCurrent();
    void startNewRow(int viewPos);
    void startInsert(bool atEnd);
    void moveTo(int viewRow, bool fireScroll = true);
    void notifyDetails(bool force);
    void refreshFromMaster(bool force);
    void checkDetailsBrowse();
    QVariant masterLinkValue() const;

    void writeInsert();
    void writeUpdate();
    // The stored row of `key` over `base` (the cells the table does not hold); empty when it is gone.
    std::vector<QVariant> rereadRow(const QVariant &key, std::vector<QVariant> base) const;
    std::vector<QVariant> rereadCurrent() const; // the current row as the store has it now
    std::vector<size_t> changedCells() const;    // written cells the edit changed
    QString typedChangesText(const std::vector<size_t> &cells) const;
    [[noreturn]] void resolveConflict();
    [[noreturn]] void refreshAfterLostDelete();
    void dropCurrentRow();
    void dropEdit(); // cancel() without its events
    void dropEditOnRollback();
    // What a post changed in the set, so that a rolled-back transaction puts it back.
    struct PostUndo {
        bool inserting = false;
        int from = -1; // the row's view position before the post, and after it
        int to = -1;
        uint32_t slot = 0;
        const char *rowBefore = nullptr;
        std::vector<QVariant> edit; // the edit buffer as it was
        bool modified = false;
    };
    void undoPost(const PostUndo &u);

    Connection &m_conn;
    QString m_name;
    QString m_sql;
    QString m_table;     // the table written back to (empty: not writable)
    QString m_keyColumn; // its integer key
    bool m_isTable = false;
    bool m_readOnly = false;
    bool m_refreshing = false;
    QString m_rowKey;
    std::vector<FieldDef> m_fields;
    std::vector<int> m_dataIndex;  // field -> cell index, or -1
    std::vector<int> m_calcIndex;  // field -> calc slot, or -1
    std::vector<int> m_dataFields; // cell index -> field
    std::vector<int> m_calcFields; // calc slot -> field
    std::vector<bool> m_writable;  // cell index -> column of the written table
    int m_keyCell = -1;

    DataSource *m_master = nullptr;
    QString m_masterField, m_linkField;
    QVariant m_loadedLink;
    DataSource *m_paramSource = nullptr;
    QHash<QString, QVariant> m_params;
    std::vector<RecordSet *> m_details;
    RecordSet *m_masterSet = nullptr;

    QString m_filterText;
    bool m_filtered = false;
    std::shared_ptr<FilterNode> m_filter;
    QString m_sortField;
    bool m_sortDesc = false;

    RowStore m_rows;
    std::vector<const char *> m_slots; // every row read or posted; nullptr once deleted
    std::vector<uint32_t> m_view;      // slots in view order (filtered, sorted)

    State m_state = State::Inactive;
    int m_cur = -1;
    bool m_eof = true, m_bof = true;
    bool m_modified = false;
    std::vector<QVariant> m_edit; // storage values of the row being edited or inserted
    std::vector<QVariant> m_calc; // calculated values of the current row
    // The calculated values of the other row read last: a grid reads a row's cells
    // one by one, and each would run the handler again. Valid while no set changed.
    mutable const char *m_calcRow = nullptr;
    mutable quint64 m_calcRowGeneration = 0;
    mutable std::vector<QVariant> m_calcRowValues;
    int m_insPos = -1; // view position of the row being inserted

    mutable QHash<QString, std::shared_ptr<QHash<QString, int>>> m_indexes; // key field -> value -> view row
};

// What grids and bound controls attach to: a name for a record set.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(RecordSet *set = nullptr, QObject *parent = nullptr) : QObject(parent), m_set(set) {}
    RecordSet *dataSet() const { return m_set; }
    void setDataSet(RecordSet *set)
    {
        if (m_set == set)
            return;
        m_set = set;
        Q_EMIT dataSetReplaced(set);
    }

Q_SIGNALS:
    void dataSetReplaced(RecordSet *set);

private:
    RecordSet *m_set;
};

// A value as the text an index keys it by: 5, 5.0 and "5" meet.
QString variantKey(const QVariant &v);

// A date-time as the program shows it: "dd.MM.yyyy", and " hh:mm:ss" after it
// unless the time is midnight.
QString shownDateTime(const QDateTime &dt);

} // namespace fb
