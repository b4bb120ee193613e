#pragma once

#include "desk/DeskWindows.h"
#include "desk/TMCPicker.h"
#include "platform/db/DbError.h"
#include "platform/ui/DesktopShell.h"
#include "platform/widgets/WaitWindow.h"
#include "refbooks/BookOpener.h"
#include "refbooks/frm_TreeHB.h"

#include <QTest>

// The windows a window under test opens, in the shapes it receives them: the desk's
// windows, the books, the material picker, the wait window and the desktop. A test
// derives from it and answers the calls it makes (or gives a wait window); any other
// call fails the test, naming itself.
class TestWindows : public DeskWindows,
                    public BookOpener,
                    public TMCPicker,
                    public fb::WaitWindow,
                    public fb::DesktopShell {
public:
    TestWindows() = default;
    explicit TestWindows(fb::WaitWindow &wait) : m_wait(&wait) {}

    fb::WaitWindow &waitWindow() override { return m_wait ? *m_wait : *this; }
    BookOpener &books() override { return *this; }
    TMCPicker &tmcPicker() override { return *this; }
    fb::DesktopShell &desktopShell() override { return *this; }

    void ShowAbout() override { unexpected("ShowAbout"); }
    QString ShowLogin() override
    {
        unexpected("ShowLogin");
        return {};
    }
    void ShowUsrs(fb::RecordSet &, const QString &) override { unexpected("ShowUsrs"); }
    void ShowPrn() override { unexpected("ShowPrn"); }
    void clearReport() override { unexpected("clearReport"); }
    // Asked inside a guarded handler, which the throw ends quietly.
    fb::report::TemplateDesigner &templateDesigner() override
    {
        unexpected("templateDesigner");
        throw fb::Abort();
    }

    QVariant ShowHdBk(TDM &, const BookDesc &book, BookMode) override
    {
        unexpected("ShowHdBk", book.table);
        return 0;
    }
    int ShowTreeHB(TDM &, const BookDesc &book, int) override
    {
        unexpected("ShowTreeHB", book.table);
        return 0;
    }
    int ShowTMCSel(int &, double &, fb::Money &) override
    {
        unexpected("ShowTMCSel");
        return 0;
    }
    void ShowWait(const QString &text) override { unexpected("ShowWait", text); }
    void HideWait() override {} // its ShowWait has failed the test already
    bool openUrl(const QUrl &url, QString &) override
    {
        unexpected("openUrl", url.toString());
        return false;
    }

protected:
    static void unexpected(const char *call, const QString &what = {})
    {
        const QByteArray text = QByteArray("a call this test does not answer: ") + call +
                                (what.isEmpty() ? QByteArray() : " (" + what.toUtf8() + ")");
        QTest::qFail(text.constData(), __FILE__, __LINE__);
    }

private:
    fb::WaitWindow *m_wait = nullptr;
};

// The same with a wait window that shows nothing, where the windows under test had none.
class QuietTestWindows : public TestWindows {
public:
    fb::WaitWindow &waitWindow() override { return m_noWait; }

private:
    fb::NoWait m_noWait;
};

// Quiet, with the tree book given: the works and materials are picked from it.
class TreeTestWindows : public QuietTestWindows {
public:
    explicit TreeTestWindows(TfrmTreeHB &tree) : m_tree(tree) {}
    int ShowTreeHB(TDM &dm, const BookDesc &book, int CurrentID) override
    {
        return m_tree.ShowTreeHB(dm, book, CurrentID);
    }

private:
    TfrmTreeHB &m_tree;
};
