// The connection of a MariaDB/MySQL --db URL (db/mariadb_url.h), with the
// TLS its ssl-mode asks for.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "db/dialects.h"
#include "db/mariadb_url.h"

namespace qxencode {

struct MariadbClose {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MariadbConnection = std::unique_ptr<MYSQL, MariadbClose>;

// Connects as u says, the password taken from MYSQL_PWD (then wiped from
// the environment) or from an option file. The option files ([client] of
// the usual ones, or u.optionFile alone) are read before the tool's own
// settings are made, so that they can add to the TLS of the mode (a CA
// where u names none, a client certificate, the check of the server's name)
// but never take from it. Failed with the reason (never the password), or
// Usage for a URL whose parameters do not go together.
OpenStatus ConnectMariadb(const MariadbUrl& u, MariadbConnection& out, std::string& why);

// A message of the client library on one line, any secret in it cut.
std::string MariadbMessage(std::string m, const std::string& secret = {});

}  // namespace qxencode
