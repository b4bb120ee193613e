#pragma once

#include "platform/report/PreparedReport.h"
#include "platform/report/Template.h"

#include <QHash>

class QPainter;

namespace fb::report {

// Draws template bands as the engine prints them: every item is laid out by the
// report engine on its own (text with its holes shown as typed) and the band is
// painted by the engine's one paint function.
class DesignRender {
public:
    // A band of `widthMm` painted into `target` (device pixels of the painter).
    void paintBand(QPainter &p, const TemplateBand &band, double widthMm, const QRectF &target);
    // The band as a one-page prepared report, for tests and exporters.
    PreparedReport bandReport(const TemplateBand &band, double widthMm);

private:
    const PreparedReport &itemReport(const TemplateItem &item);

    QHash<QByteArray, PreparedReport> m_cache;
};

} // namespace fb::report
