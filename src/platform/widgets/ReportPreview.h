#pragma once

#include "platform/report/PreparedReport.h"

#include <QDialog>
#include <memory>

class QPrinter;

namespace Ui {
class ReportPreview;
}

namespace fb {

namespace report {
class Report;
}
class Dialogs;

// The preview of a prepared report: its pages at a zoom, page by page, with
// find, print (through the printer dialog), save as PDF, text, HTML, CSV or the
// program's own prepared-report file, and open such a file again.
// It shows the report as prepared; nothing in it can be edited.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    enum class Zoom { FitWidth, FitPage, Percent };

    // The report must outlive the window.
    ReportPreview(const report::PreparedReport &report, Dialogs &dialogs, QWidget *parent = nullptr);
    ~ReportPreview() override;

    int currentPage() const; // 0-based
    void setCurrentPage(int page);
    double zoomPercent() const;
    void setZoom(Zoom mode, double percent = 100);
    // Looks for `text` (letter case ignored) from the current match onwards; false when not found.
    bool findNext(const QString &text);
    // Writes the report in the format the file's extension names; a failure is shown.
    bool saveTo(const QString &path);
    // Shows a report saved in the program's own format (".fbp") instead; a failure is shown.
    bool openFrom(const QString &path);
    // Prints the pages the printer's range asks for (all when none).
    void printTo(QPrinter &printer);
    // Catches up with pages prepared since the window was made.
    void refresh();

    // Prepares `report` and shows it modally. The window comes up as soon as the
    // first page is laid out, so a long report is there at once while the rest follows.
    // False, with nothing shown, when the report cannot be prepared (see report.error()).
    static bool prepareAndExec(report::Report &report, Dialogs &dialogs, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private Q_SLOTS:
    void btFirstClick();
    void btPriorClick();
    void btNextClick();
    void btLastClick();
    void sbPageChange(int page);
    void cbZoomChange(int index);
    void btZoomInClick();
    void btZoomOutClick();
    void btFindClick();
    void btPrintClick();
    void btSaveClick();
    void btOpenClick();
    void btHelpClick();

private:
    void showPage();
    void applyZoom();
    struct Private;
    std::unique_ptr<Ui::ReportPreview> ui;
    std::unique_ptr<Private> d;
};

} // namespace fb
