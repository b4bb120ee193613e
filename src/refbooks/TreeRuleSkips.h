#pragma once

#include <utility>

// The rules the tree book puts on its grid's set are for what the user does in the
// grid. A step of the window's own (a folder made from the tree, a folder deleted from
// it, a row dragged onto it) skips the rule it must not meet, for the one operation
// it runs; the rule uses the skip up, and the step drops what it left unused.
class TreeRuleSkips {
public:
    // The next post keeps the values it was given: no folder of the grid's, no checks.
    void skipNextDefaults() { m_defaults = true; }
    // The next delete asks nothing and does not refuse a folder.
    void skipNextDeleteQuestion() { m_deleteQuestion = true; }
    // The next insert is not marked as an item.
    void skipNextItemMark() { m_itemMark = true; }

    // Asked by the rules: whether to skip this once; the skip is used up.
    bool takeDefaults() { return std::exchange(m_defaults, false); }
    bool takeDeleteQuestion() { return std::exchange(m_deleteQuestion, false); }
    bool takeItemMark() { return std::exchange(m_itemMark, false); }

    // Drops the skips of a step that ended before its operation ran.
    void dropDefaults() { m_defaults = false; }
    void dropDeleteQuestion() { m_deleteQuestion = false; }
    void dropItemMark() { m_itemMark = false; }

    // Whether no skip is waiting: every rule applies to what comes next.
    bool none() const { return !m_defaults && !m_deleteQuestion && !m_itemMark; }

private:
    bool m_defaults = false;
    bool m_deleteQuestion = false;
    bool m_itemMark = false;
};
