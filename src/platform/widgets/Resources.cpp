#include "platform/widgets/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares a global function, so it must be used outside a namespace.
static void initFixbenchResources()
{
    Q_INIT_RESOURCE(fixbench);
}

namespace fb {

void initResources()
{
    initFixbenchResources();
}

} // namespace fb
