#pragma once

#include "platform/report/designer/TemplateDesigner.h"

// The names the program's report templates can use, for the designer's list:
// the variables the report data module answers. The data sets are added by the
// caller where it wants them listed.
fb::report::DesignerNames rptDesignerNames();
