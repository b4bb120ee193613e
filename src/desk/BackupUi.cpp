/*
 * Runs the backup commands of the desktop program: a copy made by hand, a restore, the settings of
 * the automatic copies and the copy made at closing. Copying and restoring branch on onServer(),
 * working either with a store file or with a dump of a server database, while StoreBackup makes
 * and checks the copies. The settings live in the backup group of the ini file, which the dialog
 * and the closing copy both read and write. A restore checks the chosen copy, asks the user, calls
 * leave(), keeps the present store under a new name and only then replaces it.
 */
#include "desk/BackupUi.h"

#include "platform/ui/Dialogs.h"
#include "platform/widgets/Guard.h"
#include "platform/widgets/WaitWindow.h"
#include "store/Backup.h"
#include "store/ServerBackup.h"
#include "store/frm_DM.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QToolButton>

namespace {

const QString AppTitle = QStringLiteral("Fixbench");
const QString TimeFormat = QStringLiteral("dd.MM.yyyy HH:mm");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The moment a copy was made: from its name when it is one of ours, else the file's time.
QDateTime madeAt(const QString &file)
{
    // fxbn-2024-03-05-181530.sdb gives 5 March 2024, 18:15:30. The digits must follow fxbn-
    // directly, so a store kept as fxbn-before-restore-... does not match and gets its file time,
    // as does a name whose digits are no real date.
    static const QRegularExpression re(QStringLiteral("^fxbn-(\\d{4}-\\d{2}-\\d{2}-\\d{6})"));
    const QRegularExpressionMatch m = re.match(QFileInfo(file).fileName());
    if (m.hasMatch()) {
        const QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd-HHmmss"));
        if (t.isValid())
            return t;
    }
    return QFileInfo(file).lastModified();
}

// The function returned holds wait by reference, so it must not be called after that WaitScope has
// ended; the text is copied. With 200 in total and 50 remaining it shows 75%. A total of 0 is
// skipped, which also avoids dividing by it.
std::function<void(int, int)> progressIn(WaitScope &wait, const QString &text)
{
    return [&wait, text](int remaining, int total) {
        if (total > 0)
            wait.setText(QStringLiteral("%1 %2%").arg(text).arg((total - remaining) * 100 / total));
    };
}

} // namespace

TBackupUi::TBackupUi(TDM &dm, fb::Dialogs &dialogs, fb::WaitWindow &wait, QWidget *window)
    : QObject(window), m_dm(dm), m_dialogs(dialogs), m_window(window), m_wait(wait)
{
}

QString TBackupUi::settingsFile() const
{
    if (!m_settingsFile.isEmpty())
        return m_settingsFile;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fixbench.ini"));
}

TBackupUi::Settings TBackupUi::settings() const
{
    QSettings ini(settingsFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("backup"));
    Settings s;
    s.enabled = ini.value(QStringLiteral("Auto"), s.enabled).toBool();
    s.folder = ini.value(QStringLiteral("Folder")).toString();
    // A stored 0, a negative number or text that toInt() cannot read, which gives 0, becomes 1.
    s.keep = qMax(1, ini.value(QStringLiteral("Keep"), s.keep).toInt());
    // A missing or unreadable date gives an invalid QDate, which equals no real day, so
    // closingCopy treats the copy as due.
    s.last = QDate::fromString(ini.value(QStringLiteral("Last")).toString(), Qt::ISODate);
    return s;
}

void TBackupUi::saveSettings(const Settings &s) const
{
    QSettings ini(settingsFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("backup"));
    ini.setValue(QStringLiteral("Auto"), s.enabled);
    ini.setValue(QStringLiteral("Folder"), s.folder);
    ini.setValue(QStringLiteral("Keep"), s.keep);
    // An invalid date is not written, so the entry already in the file, if there is one, stays.
    if (s.last.isValid())
        ini.setValue(QStringLiteral("Last"), s.last.toString(Qt::ISODate));
    ini.endGroup();
    ini.sync();
}

// A folder of blanks counts as none. editSettings calls this with a fresh Settings to learn the
// default.
QString TBackupUi::autoFolder(const Settings &s) const
{
    if (!s.folder.trimmed().isEmpty())
        return s.folder.trimmed();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("backup"));
}

bool TBackupUi::onServer() const
{
    return m_dm.DB.engine().isServer();
}

// Meaningful for a file store only: on a server DBPath holds the service name, which
// restoreServerCopy passes on as it is.
QString TBackupUi::storePath() const
{
    return QFileInfo(m_dm.DBPath).absoluteFilePath();
}

QString TBackupUi::storeBackupFolder() const
{
    // A server's store has no folder of its own here: its copies go where the automatic ones do.
    if (onServer())
        return autoFolder(settings());
    return QFileInfo(storePath()).dir().filePath(QStringLiteral("backup"));
}

void TBackupUi::saveCopy()
{
    QFileDialog dlg(m_window, QStringLiteral("Папка для резервной копии"));
    dlg.setObjectName(QStringLiteral("dlgBackupDir"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    const QString folder = storeBackupFolder();
    if (QFileInfo(folder).isDir()) {
        dlg.setDirectory(folder);
    } else {
        dlg.setDirectory(QFileInfo(folder).absolutePath());
        dlg.selectFile(QFileInfo(folder).fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString to = dlg.selectedFiles().constFirst();

    // Declared outside the guard because the outcome is told after the wait scope has closed. If
    // the body throws, r is never assigned, and with neither ok nor an error text nothing more is
    // shown here.
    StoreBackup::Result r;
    fb::guard(m_dialogs, [&] {
        WaitScope wait(&m_wait, QStringLiteral("Резервная копия..."));
        StoreBackup::Options o;
        o.progress = progressIn(wait, QStringLiteral("Резервная копия..."));
        o.now = now();
        r = onServer() ? StoreBackup::makeDump(m_dm.DBPath, to, o) : StoreBackup::make(storePath(), to, o);
    });
    if (r.ok)
        m_dialogs.messageBox(
            fb::MsgKind::Information,
            QStringLiteral("Резервная копия сохранена:\n%1\n(заказов: %2)").arg(shown(r.file)).arg(r.orders),
            fb::MsgButtons::Ok, AppTitle);
    else if (!r.error.isEmpty())
        m_dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("Резервная копия не сохранена.\n%1").arg(r.error),
                             fb::MsgButtons::Ok, AppTitle);
}

// leave is called once the user has confirmed and before the store is touched; false stops the
// restore with nothing changed. Both branches keep to this.
void TBackupUi::restoreCopy(const std::function<bool()> &leave)
{
    const QString chosen = chooseCopy();
    if (chosen.isEmpty())
        return;
    if (onServer())
        restoreServerCopy(chosen, leave);
    else
        restoreFileCopy(chosen, leave);
}

QString TBackupUi::chooseCopy()
{
    QFileDialog dlg(m_window, QStringLiteral("Восстановить из копии"));
    dlg.setObjectName(QStringLiteral("dlgRestoreFile"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // The second filter admits any file, so the choice says nothing about its content; both
    // restore paths check it before they go on.
    dlg.setNameFilters(
        {onServer() ? QStringLiteral("Копии базы сервера (*.dump)") : QStringLiteral("Копии базы (*.sdb)"),
         QStringLiteral("Все файлы (*)")});
    const QString folder = storeBackupFolder();
    dlg.setDirectory(QFileInfo(folder).isDir() ? folder
                     : onServer()              ? QCoreApplication::applicationDirPath()
                                               : QFileInfo(storePath()).absolutePath());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return QFileInfo(dlg.selectedFiles().constFirst()).absoluteFilePath();
}

void TBackupUi::restoreFileCopy(const QString &chosen, const std::function<bool()> &leave)
{
    const QString store = storePath();
    const auto refuse = [this](const QString &why) {
        m_dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("База не восстановлена.\n%1").arg(why),
                             fb::MsgButtons::Ok, AppTitle);
    };
    if (chosen == store) {
        refuse(QStringLiteral("Выбран файл самой рабочей базы."));
        return;
    }

    // Checked before the question so that a bad file is refused at once, and because the question
    // shows the order count found by the check.
    const StoreBackup::Result copy = StoreBackup::check(chosen);
    if (!copy.ok) {
        refuse(copy.error);
        return;
    }
    const QDir storeDir = QFileInfo(store).dir();
    // A second restore within the same second keeps both stores it replaced.
    const QString stem = QStringLiteral("fxbn-before-restore-") + now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    // The name has to be free, as QFile::rename does not replace an existing file. At 18:15:30 on
    // 5 March 2024 it is fxbn-before-restore-2024-03-05-181530.sdb, and if that exists, the same
    // with -2 before the extension, then -3.
    QString before = storeDir.filePath(stem + QStringLiteral(".sdb"));
    for (int n = 2; QFileInfo::exists(before); ++n)
        before = storeDir.filePath(QStringLiteral("%1-%2.sdb").arg(stem).arg(n));
    if (!m_dialogs.ask(fb::MsgKind::Confirmation,
                       QStringLiteral("Восстановить базу из копии от %1 (заказов: %2)? Текущая база будет сохранена "
                                      "как %3.")
                           .arg(madeAt(chosen).toString(TimeFormat))
                           .arg(copy.orders)
                           .arg(QFileInfo(before).fileName()),
                       AppTitle))
        return;
    if (!leave())
        return;

    // An expected failure comes back as text in this variable; success is reported only if it
    // stayed empty and the guard returned true.
    QString failure;
    const bool ran = fb::guard(m_dialogs, [&] { replaceStore(chosen, store, before, failure); });
    if (!failure.isEmpty()) {
        refuse(failure);
        return;
    }
    if (ran)
        m_dialogs.messageBox(fb::MsgKind::Information,
                             QStringLiteral("База восстановлена из копии от %1 (заказов: %2).\nПрежняя база сохранена "
                                            "как %3.")
                                 .arg(madeAt(chosen).toString(TimeFormat))
                                 .arg(copy.orders)
                                 .arg(shown(before)),
                             fb::MsgButtons::Ok, AppTitle);
}

// Puts the copy in place of the store, which is kept as `before`; what went wrong is left in
// `failure`. The store is open again afterwards: the old one when the copy does not open.
void TBackupUi::replaceStore(const QString &chosen, const QString &store, const QString &before, QString &failure)
{
    WaitScope wait(&m_wait, QStringLiteral("Восстановление базы из копии..."));
    const QDir storeDir = QFileInfo(store).dir();
    // The copy is brought beside the store and checked there, so the rename that
    // puts it in place cannot leave a half-written store.
    QString tmp;
    {
        // Used only to get a name not yet taken in the store's folder. Auto-removal is off because
        // the name outlives this object, and the file is removed below since QFile::copy refuses
        // an existing target.
        QTemporaryFile t(storeDir.filePath(QStringLiteral("fxbn-restore-XXXXXX.tmp")));
        t.setAutoRemove(false);
        if (!t.open()) {
            failure = QStringLiteral("Не удалось создать временный файл в папке %1.").arg(shown(storeDir.path()));
            return;
        }
        tmp = t.fileName();
    }
    QFile::remove(tmp);
    if (!QFile::copy(chosen, tmp)) {
        QFile::remove(tmp);
        failure = QStringLiteral("Не удалось скопировать %1 в папку %2.").arg(shown(chosen), shown(storeDir.path()));
        return;
    }
    // Checks the very file that will become the store; the earlier check read the source, before
    // the copying.
    const StoreBackup::Result placed = StoreBackup::check(tmp);
    if (!placed.ok) {
        QFile::remove(tmp);
        failure = placed.error;
        return;
    }
    // Has to come before the renames: otherwise a power cut could leave the store's name on data
    // that never reached the disk.
    if (!StoreBackup::syncToDisk(tmp)) {
        QFile::remove(tmp);
        failure = QStringLiteral("Не удалось записать копию на диск в папке %1.").arg(shown(storeDir.path()));
        return;
    }
    // Tells the handler below which file OpenDatabase() failed on: the restored copy or the old
    // store.
    bool replaced = false;
    // From here the store is closed, so every branch below runs on to OpenDatabase(); the returns
    // above came while it was still open.
    m_dm.CloseDatabase();
    // With our connection closed, a journal or WAL file still there holds changes that belong to
    // the store under its present name. SQLite finds such files by name, so renaming the store
    // would part them from it.
    if (QFileInfo::exists(store + QStringLiteral("-journal")) || QFileInfo::exists(store + QStringLiteral("-wal"))) {
        QFile::remove(tmp);
        failure = QStringLiteral("База занята другой программой.");
    } else if (!QFile::rename(store, before)) {
        QFile::remove(tmp);
        failure = QStringLiteral("Не удалось сохранить текущую базу как %1.").arg(shown(before));
    } else if (!QFile::rename(tmp, store)) {
        QFile::remove(tmp);
        QFile::rename(before, store);
        failure = QStringLiteral("Не удалось поставить копию на место базы %1.").arg(shown(store));
    } else {
        replaced = true;
        StoreBackup::syncToDisk(storeDir.path()); // the new names, as the copy's data already is
    }
    try {
        m_dm.OpenDatabase();
    } catch (...) {
        // The old store itself did not open, so there is nothing to put back and the caller's
        // guard gets the exception.
        if (!replaced)
            throw;
        // The copy passed its check but does not open: the old store goes back.
        m_dm.CloseDatabase();
        // The copy must go first, as rename does not overwrite. The failure text is set last: if
        // the old store does not open either, that exception goes to the guard instead.
        QFile::remove(store);
        QFile::rename(before, store);
        m_dm.OpenDatabase();
        failure = QStringLiteral("Копия не открылась; прежняя база оставлена на месте.");
    }
}

// Takes the same course as restoreFileCopy, but the copy is a dump and the store is replaced
// inside the server, so no files change places; the present state is saved as a dump first.
void TBackupUi::restoreServerCopy(const QString &chosen, const std::function<bool()> &leave)
{
    const auto refuse = [this](const QString &why) {
        m_dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("База не восстановлена.\n%1").arg(why),
                             fb::MsgButtons::Ok, AppTitle);
    };
    const QString service = m_dm.DBPath;
    StoreBackup::Result copy;
    fb::guard(m_dialogs, [&] {
        WaitScope wait(&m_wait, QStringLiteral("Проверка копии..."));
        copy = StoreBackup::checkDump(chosen, service);
    });
    if (!copy.ok) {
        if (!copy.error.isEmpty())
            refuse(copy.error);
        return;
    }
    // The store being replaced is kept as a checked dump of its own, as a file store is kept beside.
    const QString folder = autoFolder(settings());
    const QString stem = QStringLiteral("fxbn-before-restore-") + now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString beforeName = stem + QStringLiteral(".dump");
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(beforeName)); ++n)
        beforeName = QStringLiteral("%1-%2.dump").arg(stem).arg(n);
    const QString before = QDir(folder).filePath(beforeName);
    if (!m_dialogs.ask(fb::MsgKind::Confirmation,
                       QStringLiteral("Восстановить базу из копии от %1 (заказов: %2)? Текущая база будет сохранена "
                                      "как %3.")
                           .arg(madeAt(chosen).toString(TimeFormat))
                           .arg(copy.orders)
                           .arg(shown(before)),
                       AppTitle))
        return;
    if (!leave())
        return;

    QString failure;
    const bool ran = fb::guard(m_dialogs, [&] {
        WaitScope wait(&m_wait, QStringLiteral("Восстановление базы из копии..."));
        StoreBackup::Options o;
        o.fileName = beforeName;
        // The restore does not start unless this dump was made; a failure here returns while the
        // database is still open and unchanged.
        const StoreBackup::Result kept = StoreBackup::makeDump(service, folder, o);
        if (!kept.ok) {
            failure = QStringLiteral("Текущую базу не удалось сохранить: %1").arg(kept.error);
            return;
        }
        m_dm.CloseDatabase();
        const StoreBackup::Result restored = StoreBackup::restoreDump(chosen, service);
        // A failed result is noted but does not return, so the database is opened again in that
        // case too.
        if (!restored.ok)
            failure = restored.error;
        m_dm.OpenDatabase();
    });
    if (!failure.isEmpty()) {
        refuse(failure);
        return;
    }
    if (ran)
        m_dialogs.messageBox(fb::MsgKind::Information,
                             QStringLiteral("База восстановлена из копии от %1 (заказов: %2).\nПрежняя база сохранена "
                                            "как %3.")
                                 .arg(madeAt(chosen).toString(TimeFormat))
                                 .arg(copy.orders)
                                 .arg(shown(before)),
                             fb::MsgButtons::Ok, AppTitle);
}

void TBackupUi::editSettings()
{
    // Starts from the stored settings, so the date of the last copy, which the dialog does not
    // show, is carried through the save.
    Settings s = settings();
    QDialog dlg(m_window);
    dlg.setObjectName(QStringLiteral("dlgBackupSettings"));
    dlg.setWindowTitle(QStringLiteral("Автоматические копии"));
    auto *form = new QFormLayout(&dlg);
    auto *cbAuto = new QCheckBox(QStringLiteral("Делать копию при закрытии программы (раз в день)"), &dlg);
    cbAuto->setObjectName(QStringLiteral("cbAuto"));
    cbAuto->setChecked(s.enabled);
    form->addRow(cbAuto);
    auto *edFolder = new QLineEdit(QDir::toNativeSeparators(autoFolder(s)), &dlg);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    edFolder->setMinimumWidth(320);
    auto *btFolder = new QToolButton(&dlg);
    btFolder->setObjectName(QStringLiteral("btFolder"));
    btFolder->setText(QStringLiteral("..."));
    auto *row = new QHBoxLayout;
    row->addWidget(edFolder);
    row->addWidget(btFolder);
    form->addRow(QStringLiteral("Папка:"), row);
    auto *seKeep = new QSpinBox(&dlg);
    seKeep->setObjectName(QStringLiteral("seKeep"));
    // The lower end agrees with settings(), which gives at least 1. A larger number written in the
    // ini file, say 1500, is shown as 999 and saved so on OK.
    seKeep->setRange(1, 999);
    seKeep->setValue(s.keep);
    form->addRow(QStringLiteral("Хранить копий:"), seKeep);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    connect(btFolder, &QToolButton::clicked, &dlg, [&dlg, edFolder] {
        QFileDialog pick(&dlg, QStringLiteral("Папка для автоматических копий"));
        pick.setObjectName(QStringLiteral("dlgAutoBackupDir"));
        pick.setOption(QFileDialog::DontUseNativeDialog);
        pick.setOption(QFileDialog::ShowDirsOnly);
        pick.setFileMode(QFileDialog::Directory);
        pick.setDirectory(QDir::fromNativeSeparators(edFolder->text()));
        if (pick.exec() == QDialog::Accepted && !pick.selectedFiles().isEmpty())
            edFolder->setText(QDir::toNativeSeparators(pick.selectedFiles().constFirst()));
    });
    if (dlg.exec() != QDialog::Accepted)
        return;
    s.enabled = cbAuto->isChecked();
    // Turned back to forward slashes, the form autoFolder returns for the default, or the
    // comparison below would miss it on Windows. An emptied field gives an empty folder, which
    // means the default too.
    const QString folder = QDir::fromNativeSeparators(edFolder->text().trimmed());
    // The default folder is kept as "no folder", so it follows the executable.
    s.folder = folder == autoFolder(Settings{}) ? QString() : folder;
    s.keep = seKeep->value();
    saveSettings(s);
}

void TBackupUi::closingCopy()
{
    // Whatever happens here, the program goes on closing.
    try {
        Settings s = settings();
        // One moment serves the whole run. A copy begun at 23:59:58 and finished after midnight is
        // recorded for the day it began, so the next day still gets its own.
        const QDateTime t = now();
        if (!s.enabled || s.last == t.date())
            return;
        const QString folder = autoFolder(s);
        StoreBackup::Result r;
        {
            WaitScope wait(&m_wait, QStringLiteral("Автоматическая резервная копия..."));
            StoreBackup::Options o;
            o.keep = s.keep;
            o.now = t;
            o.progress = progressIn(wait, QStringLiteral("Автоматическая резервная копия..."));
            r = onServer() ? StoreBackup::makeDump(m_dm.DBPath, folder, o) : StoreBackup::make(storePath(), folder, o);
        }
        if (r.ok) {
            // Recorded only after success, so a failed copy is tried again at the next closing,
            // even on the same day.
            s.last = t.date();
            saveSettings(s);
            return;
        }
        m_dialogs.messageBox(fb::MsgKind::Warning,
                             QStringLiteral("Автоматическая резервная копия не сделана.\n%1").arg(r.error),
                             fb::MsgButtons::Ok, AppTitle);
    } catch (...) {
        // Showing the message may throw as well, and that must not stop the closing either.
        try {
            m_dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("Автоматическая резервная копия не сделана."),
                                 fb::MsgButtons::Ok, AppTitle);
        } catch (...) {
        }
    }
}
