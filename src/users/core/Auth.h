#pragma once

#include <QByteArray>
#include <QString>

class TDM;

// The outcome of one login try.
struct LoginResult {
    bool ok = false;
    QString name;   // the row's UsrNm as stored (NULL reads as empty text)
    QByteArray prm; // the row's UsrPrm as stored, for TUsrPrm::LoadFromStream
};

// Checks a name and a password against Usr through the data module's qrAuth:
// the first row of that exact name, in the query's order, whose stored password
// accepts the typed one. Shows nothing; a store error is thrown as fb::DbError,
// and qrAuth is closed afterwards either way.
LoginResult checkLogin(TDM &dm, const QString &name, const QString &password);
