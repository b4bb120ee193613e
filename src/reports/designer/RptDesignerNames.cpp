/*
 * Returns a fresh list on each call, with six variable names that share one hint text.
 */
#include "reports/designer/RptDesignerNames.h"

fb::report::DesignerNames rptDesignerNames()
{
    fb::report::DesignerNames names;
    const QString hint = QStringLiteral("переменная отчёта");
    for (const char *v : {"vCmpl", "vCurrName", "vFDt", "vLDt", "vMstrLst", "vStsLst"})
        names.variables.push_back({QString::fromLatin1(v), hint});
    return names;
}
