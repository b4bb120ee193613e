#pragma once

#include "platform/db/Engine.h"

namespace fb {

// A PostgreSQL server store through libpq. The database a connection is given is a
// libpq service name (host, port, database and TLS settings in the service file, the
// password in ~/.pgpass or a client certificate) or a connection text of such keys.
std::unique_ptr<Engine> makePostgresEngine();

} // namespace fb
