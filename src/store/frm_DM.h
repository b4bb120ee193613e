#pragma once

#include "platform/dataset/Money.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/ChangeWatcher.h"
#include "platform/db/Connection.h"
#include "store/LoginState.h"

#include <QObject>
#include <exception>

namespace fb {
class Dialogs;
}

// The data module: the connection, every record set and data source of the program,
// and the rules that hang on their events.
class TDM : public QObject {
    Q_OBJECT
public:
    static constexpr const char *DBVersion = "20150418";
    static QString qrDvcSql(const QString &statusList);

    TDM(LoginState &login, fb::Dialogs &dialogs, QObject *parent = nullptr);
    ~TDM() override;

    QString DBPath;

    // Connects to DBPath and opens the record sets that live for the whole run.
    void OpenDatabase();
    // Closes every record set and the connection.
    void CloseDatabase();

    static void PostPending(fb::RecordSet &set);
    static QString VarToText(const QVariant &v);
    static fb::Money VarToMoney(const QVariant &v);
    // NULL, NaN and unreadable text give 0; a fraction rounds half to even; a value past
    // the integer range gives the nearest end of it (there is no way to report it here).
    static qint64 VarToInt(const QVariant &v);

    LoginState &login() const { return m_login; }
    fb::Dialogs &dialogs() const { return m_dialogs; }
    // Every record set, in the order they are declared.
    const std::vector<fb::RecordSet *> &allSets() const { return m_all; }

    fb::Connection DB;
    // Tells when another seat has written to the store; the windows that only browse
    // read their sets again then (TFollowOthers). It looks once a second while connected.
    fb::ChangeWatcher Watcher{DB};

    // Reference books and users.
    fb::RecordSet tbUsr{DB, QStringLiteral("tbUsr")};
    fb::RecordSet tbMvTp{DB, QStringLiteral("tbMvTp")};
    fb::RecordSet tbCmpl{DB, QStringLiteral("tbCmpl")};
    fb::RecordSet tbClnt{DB, QStringLiteral("tbClnt")};
    fb::RecordSet tbSelf{DB, QStringLiteral("tbSelf")};
    fb::RecordSet tbTMC{DB, QStringLiteral("tbTMC")};
    fb::RecordSet tbBrnd{DB, QStringLiteral("tbBrnd")};
    fb::RecordSet tbDmg{DB, QStringLiteral("tbDmg")};
    fb::RecordSet tbDvcTp{DB, QStringLiteral("tbDvcTp")};
    fb::RecordSet tbDvcSts{DB, QStringLiteral("tbDvcSts")};
    fb::RecordSet tbWrk{DB, QStringLiteral("tbWrk")};

    // Repairs and what hangs on them.
    fb::RecordSet qrDvc{DB, QStringLiteral("qrDvc")};
    fb::RecordSet qrDvcStsHst{DB, QStringLiteral("qrDvcStsHst")};
    fb::RecordSet qrLastDvcSts{DB, QStringLiteral("qrLastDvcSts")};
    fb::RecordSet qrDvcWrk{DB, QStringLiteral("qrDvcWrk")};
    fb::RecordSet qrDvc_TMCDoc{DB, QStringLiteral("qrDvc_TMCDoc")};
    fb::RecordSet qrDvc_TmcMv{DB, QStringLiteral("qrDvc_TmcMv")};

    // Warehouse.
    fb::RecordSet qrTMCDocLst{DB, QStringLiteral("qrTMCDocLst")};
    fb::RecordSet qrTMCDoc_Tbl{DB, QStringLiteral("qrTMCDoc_Tbl")};
    fb::RecordSet qrTMCDoc_Dvc{DB, QStringLiteral("qrTMCDoc_Dvc")};
    fb::RecordSet qrTMCSel{DB, QStringLiteral("qrTMCSel")};
    fb::RecordSet qrTMCAvl{DB, QStringLiteral("qrTMCAvl")};
    fb::RecordSet qrTMCLstOpr{DB, QStringLiteral("qrTMCLstOpr")};

    fb::RecordSet qrAuth{DB, QStringLiteral("qrAuth")};

    fb::DataSource dsDvc{&qrDvc};
    fb::DataSource dsDvcSts{&qrDvcStsHst};
    fb::DataSource dsDvcWrk{&qrDvcWrk};
    fb::DataSource dsDvc_TMCDoc{&qrDvc_TMCDoc};
    fb::DataSource dsDvc_TmcMv{&qrDvc_TmcMv};
    fb::DataSource dsTMCDocLst{&qrTMCDocLst};
    fb::DataSource dsTMCDoc_Tbl{&qrTMCDoc_Tbl};
    fb::DataSource dsTMCDoc_Dvc{&qrTMCDoc_Dvc};
    fb::DataSource dsTMCSel{&qrTMCSel};
    fb::DataSource dsTMCAvl{&qrTMCAvl};
    fb::DataSource dsTMCLstOpr{&qrTMCLstOpr};
    fb::DataSource dsDvcTp{&tbDvcTp};
    fb::DataSource dsBrnd{&tbBrnd};
    fb::DataSource dsDmg{&tbDmg};
    fb::DataSource dsCmpl{&tbCmpl};
    fb::DataSource dsMvTp{&tbMvTp};
    fb::DataSource dsUsr{&tbUsr};

Q_SIGNALS:
    // The current stock document is tied to a repair, or not: the warehouse tab's link box follows it.
    void TMCDocLinkShown(bool linked);

private:
    void defineReferenceBooks();
    void defineRepairs();
    void defineWarehouse();
    void attachRules();
    void DBAfterConnect();
    void tbSelfBeforeDelete(fb::RecordSet &set);

    LoginState &m_login;
    fb::Dialogs &m_dialogs;
    std::vector<fb::RecordSet *> m_all;
};
