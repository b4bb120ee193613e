#pragma once

// The operations both runs measure, on the store file or on a server store: ours through
// the data module, the windows and the program's own code, against the bare engine of
// the store's kind reading the same SQL.

#include <QString>
#include <functional>
#include <memory>

class BareSide;
class TDM;
namespace fb {
class ScriptedDialogs;
}

struct StoreOps {
    TDM &dm; // on the store measured, not yet open
    fb::ScriptedDialogs &dialogs;
    // A bare connection of its own for an operation, so that each starts as the others do.
    std::function<std::unique_ptr<BareSide>()> bare;
    QString templates; // the report templates
    std::function<bool(const char *)> wanted;
    // report_prepare_rpt2 on a store of its own, made as the store's kind allows.
    std::function<void()> actReport;
};

// The repair list's payload, open_database (the store left open), the repair lists, the
// books' tree window, the warehouse, the material picker, the card, and the reports.
void storeOps(const StoreOps &ops);
