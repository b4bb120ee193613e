#pragma once

#include <QDate>
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmPrn;
}
namespace fb {
class Dialogs;
class ImgLst;
} // namespace fb
class QButtonGroup;
class TRDM;

// The print dialog: the user picks a report and, for the period reports, the
// period, and "Просмотр" runs the report's routine. Created once; the chosen
// report and the dates stay as they were left between showings.
class TfrmPrn : public QDialog {
    Q_OBJECT
public:
    TfrmPrn(TRDM &rdm, fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *parent = nullptr);
    ~TfrmPrn() override;

    // The first day of the default period ending on `last`: the same day a month
    // earlier, or that month's last day when it has no such day.
    static QDate periodStart(const QDate &last);

    // The selected item of rgRpt, -1 when none is.
    int selectedReport() const;

protected:
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void rgRptClick();
    void btPrewievClick();

private:
    void FormCreate();
    void FormShow();

    std::unique_ptr<Ui::TfrmPrn> ui;
    TRDM &m_rdm;
    fb::Dialogs &m_dialogs;
    QButtonGroup *m_items;
};
