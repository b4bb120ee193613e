#pragma once

class QString;

namespace fb {

// The "please wait" window as the windows that show it around slow work see it.
// Windows receive it in their constructors.
class WaitWindow {
public:
    virtual ~WaitWindow() = default;

    // Shows `text` without blocking and paints at once.
    virtual void ShowWait(const QString &text) = 0;
    virtual void HideWait() = 0;
};

// A wait window that shows nothing: for work that nobody watches (a benchmark).
class NoWait final : public WaitWindow {
public:
    void ShowWait(const QString &) override {}
    void HideWait() override {}
};

} // namespace fb

// Shows the wait window for the length of a scope and hides it at the end, however
// the scope is left. A null window shows nothing.
class WaitScope {
public:
    WaitScope(fb::WaitWindow *wait, const QString &text) : m_wait(wait) { setText(text); }
    ~WaitScope()
    {
        if (m_wait)
            m_wait->HideWait();
    }
    WaitScope(const WaitScope &) = delete;
    WaitScope &operator=(const WaitScope &) = delete;
    void setText(const QString &text)
    {
        if (m_wait)
            m_wait->ShowWait(text);
    }

private:
    fb::WaitWindow *m_wait;
};
