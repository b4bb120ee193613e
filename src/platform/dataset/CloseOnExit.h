#pragma once

#include "platform/dataset/RecordSet.h"

#include <initializer_list>
#include <vector>

namespace fb {

// Closes record sets however a scope is left, in the order given (details first). With
// `KeepIfOpen` a set that was already open when the guard was made is left open.
// A destructor must not throw (it may run while an exception is on its way out), so a
// close that fails here is dropped: the set stays as the failed close left it.
class CloseOnExit {
public:
    enum Mode { Always, KeepIfOpen };

    CloseOnExit(std::initializer_list<RecordSet *> sets, Mode mode = Always)
    {
        for (RecordSet *set : sets)
            if (mode == Always || !set->isOpen())
                m_sets.push_back(set);
    }
    explicit CloseOnExit(RecordSet &set, Mode mode = Always) : CloseOnExit({&set}, mode) {}
    ~CloseOnExit()
    {
        for (RecordSet *set : m_sets) {
            try {
                if (set->isOpen())
                    set->close();
            } catch (...) {
            }
        }
    }
    CloseOnExit(const CloseOnExit &) = delete;
    CloseOnExit &operator=(const CloseOnExit &) = delete;

private:
    std::vector<RecordSet *> m_sets;
};

} // namespace fb
