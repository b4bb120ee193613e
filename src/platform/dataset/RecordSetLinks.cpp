#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetInternal.h"

namespace fb {

using detail::isNullish;
using detail::ResetScope;

// ---------------------------------------------------------------- master and detail

void RecordSet::notifyDetails(bool force)
{
    // A copy: a rule run by a detail may add or drop links.
    const std::vector<RecordSet *> details = m_details;
    for (RecordSet *d : details)
        if (d->isOpen())
            d->refreshFromMaster(force);
}

void RecordSet::refreshFromMaster(bool force)
{
    const QVariant link = masterLinkValue();
    if (!force && variantKey(link) == variantKey(m_loadedLink) && isNullish(link) == isNullish(m_loadedLink))
        return;
    if (isEditing()) {
        if (m_masterSet && m_masterSet->isOpen())
            checkBrowseMode();
        else
            cancel(); // the master is gone: nothing to attach the row to
    }
    {
        ResetScope scope(*this);
        loadAtFirst();
        recalcCurrent();
    }
    if (afterScroll)
        afterScroll(*this);
    notifyDetails(true);
}

} // namespace fb
