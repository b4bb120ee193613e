/*
 * Shows prepared pages in a modal preview, parented to the open modal dialog if any, else the
 * active window.
 */
#include "reports/PreviewViewer.h"

#include "platform/widgets/ReportPreview.h"

#include <QApplication>

void PreviewViewer::preview(const fb::report::PreparedReport &report)
{
    QWidget *over = QApplication::activeModalWidget();
    fb::ReportPreview dlg(report, m_dialogs, over ? over : QApplication::activeWindow());
    dlg.exec();
}
