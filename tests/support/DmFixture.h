#pragma once

#include "TestStore.h"

#include "platform/ui/Dialogs.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include "platform/db/postgresql/PgEngine.h"

#include <memory>

// A data module of one seat on a store file that already exists, with its own
// scripted dialogs and login (Admin's rights), on the engine given, else on the run's
// engine (the file, or the server in a run on the server).
struct Seat {
    explicit Seat(const QString &path, std::unique_ptr<fb::Engine> engine = {})
    {
        login.applyAdminRule();
        dm = std::make_unique<TDM>(login, dialogs);
        if (!engine && TestStore::onServer())
            engine = fb::makePostgresEngine();
        if (engine)
            dm->DB.setEngine(std::move(engine));
        dm->DBPath = path;
        dm->OpenDatabase();
    }
    LoginState login;
    fb::ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
};

// A data module opened on a fresh test store, with scripted dialogs and a login state.
struct DmFixture {
    explicit DmFixture(const QString &extraSql = {}, bool withDemo = false)
        : store(extraSql, withDemo), dm(std::make_unique<TDM>(login, dialogs))
    {
        store.attach(*dm);
        dm->OpenDatabase();
    }

    TestStore store;
    LoginState login;
    fb::ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
};
