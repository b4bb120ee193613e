#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ui {
class TfrmSelRecInHB;
}
namespace fb {
class RecordSet;
}

// The keys of the ticked records.
using IntDim = std::vector<int32_t>;

// A small check list of the records of a book: the user ticks any number of
// them and gets their keys and names back. Created once and reused.
class TfrmSelRecInHB : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSelRecInHB(QWidget *parent = nullptr);
    ~TfrmSelRecInHB() override;

    // Offers every record of DataSet (open) with the text of DisplayField. A row's key
    // is the integer value of KeyField, or its record number when KeyField is "!RecNo!".
    // Keys and Names are filled from the ticks however the dialog closes (Names joined
    // with ", "); returns 1 after "Ok", 2 after "Отмена" or the close box. DataSet is
    // left after its last record.
    int ShowSelRec(fb::RecordSet &DataSet, const QString &KeyField, const QString &DisplayField, const QString &Caption,
                   IntDim &Keys, QString &Names);

private Q_SLOTS:
    void cbAllClick();

private:
    std::unique_ptr<Ui::TfrmSelRecInHB> ui;
    IntDim m_keys; // one per row of the list, for the time of one call
};
