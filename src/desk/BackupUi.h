#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

namespace fb {
class Dialogs;
class WaitWindow;
} // namespace fb
class QWidget;
class TDM;

// Copies of the store from inside the program: one made on request, a store put back
// from a copy, and the automatic copy made when the program closes.
class TBackupUi : public QObject {
    Q_OBJECT
public:
    // The automatic copies, kept in the [backup] group of the settings file.
    struct Settings {
        bool enabled = true;
        QString folder; // empty: the `backup` folder beside the executable
        int keep = 14;
        QDate last; // the day of the last automatic copy
    };

    TBackupUi(TDM &dm, fb::Dialogs &dialogs, fb::WaitWindow &wait, QWidget *window);

    // The settings file; fixbench.ini beside the executable unless set.
    void setSettingsFile(const QString &file) { m_settingsFile = file; }
    QString settingsFile() const;
    // The clock the automatic copy reads the day from.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    Settings settings() const;
    void saveSettings(const Settings &s) const;
    QString autoFolder(const Settings &s) const;

    // Asks for a folder and makes a checked copy there.
    void saveCopy();
    // Asks for a copy and puts it in place of the store. `leave` posts or leaves
    // whatever is being edited and says whether that worked.
    void restoreCopy(const std::function<bool()> &leave);
    // The automatic copies' settings, in a small dialog.
    void editSettings();
    // The automatic copy of a closing program: at most once a day; a failure is said
    // and nothing more.
    void closingCopy();

private:
    bool onServer() const;
    // A checked copy of the store, the file's or the server's.
    QString storePath() const;
    QString storeBackupFolder() const;
    QString chooseCopy(); // the copy asked for, empty when none was chosen
    void restoreFileCopy(const QString &chosen, const std::function<bool()> &leave);
    void replaceStore(const QString &chosen, const QString &store, const QString &before, QString &failure);
    void restoreServerCopy(const QString &chosen, const std::function<bool()> &leave);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    QWidget *m_window;
    fb::WaitWindow &m_wait;
    QString m_settingsFile;
    std::function<QDateTime()> m_clock;
};
