#include "app/frm_Auth.h"
#include "ui_frm_Auth.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Guard.h"
#include "store/frm_DM.h"
#include "users/core/Auth.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <vector>

namespace {
const QString AppTitle = QStringLiteral("Fixbench");
constexpr int kWidth = 320;
constexpr int kHeight = 106;

// Keeps the names offered while typing above the name box. Below it the list would lie
// over the password box, and a click meant for the password would take a name instead.
class PopupAbove : public QObject {
public:
    PopupAbove(QWidget *anchor, QObject *parent) : QObject(parent), m_anchor(anchor) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize)
            place(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void place(QWidget *popup) const
    {
        const QPoint top = m_anchor->mapToGlobal(QPoint(0, 0));
        QRect room;
        if (const QScreen *screen = m_anchor->screen())
            room = screen->availableGeometry();
        int height = popup->height();
        // Fewer names at a time where the screen above is short (the list scrolls).
        if (room.isValid() && top.y() - height < room.top())
            height = qMax(0, top.y() - room.top());
        const QRect wanted(popup->x(), top.y() - height, popup->width(), height);
        if (height > 0 && popup->geometry() != wanted)
            popup->setGeometry(wanted); // sends Move and Resize again, which then find it in place
    }

    QWidget *m_anchor;
};

} // namespace

TfrmAuth::TfrmAuth(TDM &dm, fb::Dialogs &dialogs, LoginState &login, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmAuth>()), m_dm(dm), m_dialogs(dialogs), m_login(login)
{
    ui->setupUi(this);
    setFixedSize(kWidth, kHeight);
    // The name is typed (the list only offers the names) and compared exactly: completion
    // offers names in a list of its own and never rewrites what was typed, not even its case.
    QCompleter *names = ui->lcbNm->completer();
    names->setCaseSensitivity(Qt::CaseSensitive);
    names->setCompletionMode(QCompleter::PopupCompletion);
    names->popup()->installEventFilter(new PopupAbove(ui->lcbNm, this));
    // Every character of the password shows as "*", whatever the style would draw.
    ui->edPwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    ui->Image1->setPixmap(fb::ImgLst::loginPicture().pixmap(ui->Image1->size(), devicePixelRatioF()));
    ui->btOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->btCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    connect(ui->btOk, &QPushButton::clicked, this, &TfrmAuth::btOkClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &TfrmAuth::btCancelClick);
}

TfrmAuth::~TfrmAuth() = default;

QString TfrmAuth::ShowLogin()
{
    setWindowTitle(QStringLiteral("Авторизация - ") + AppTitle);
    m_result.clear();
    ui->edPwd->clear();
    fillNames();
    if (!ui->lcbNm->currentText().isEmpty())
        ui->edPwd->setFocus();
    else
        ui->lcbNm->setFocus();
    exec();
    return m_result;
}

// The list follows the current rows of tbUsr, so it is read again at every
// login. The name of the last login stays: the entry chosen before (by its key,
// else by its name), or the name as it was typed.
void TfrmAuth::fillNames()
{
    QComboBox *cb = ui->lcbNm;
    const QString keptName = cb->currentText();
    const QVariant keptKey =
        cb->currentIndex() >= 0 && cb->itemText(cb->currentIndex()) == keptName ? cb->currentData() : QVariant();

    struct Entry {
        QString name;
        QVariant key;
    };
    std::vector<Entry> entries;
    const fb::RecordSet &set = m_dm.tbUsr;
    if (set.isOpen()) {
        const int nameField = set.fieldIndex(QStringLiteral("UsrNm"));
        const int keyField = set.fieldIndex(QStringLiteral("UsrID"));
        for (int row = 0, n = set.recordCount(); row < n; ++row)
            entries.push_back({set.valueAt(row, nameField).toString(), set.valueAt(row, keyField)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.name.localeAwareCompare(b.name) < 0; });

    cb->clear();
    for (const Entry &e : entries)
        cb->addItem(e.name, e.key);

    // At the first login offer the name the login state starts with.
    const QString name = keptName.isEmpty() ? m_login.CurUsrNm : keptName;
    int index = keptKey.isValid() ? cb->findData(keptKey) : -1;
    if (index < 0)
        index = cb->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    cb->setCurrentIndex(index);
    if (index < 0)
        cb->setEditText(keptName);
}

void TfrmAuth::btOkClick()
{
    fb::guard(m_dialogs, [this] {
        const LoginResult r = checkLogin(m_dm, ui->lcbNm->currentText(), ui->edPwd->text());
        if (!r.ok) {
            m_dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("Неверное имя пользователя или пароль."),
                                 fb::MsgButtons::Ok);
            return;
        }
        m_login.CurUsrPrm.LoadFromStream(r.prm);
        m_result = r.name;
        accept();
    });
}

void TfrmAuth::btCancelClick()
{
    m_result.clear();
    reject();
}
