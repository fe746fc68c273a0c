// The --db URL of MariaDB and MySQL servers, read without connecting:
//
//   mysql://[user@][host][:port]/database[?parameter=value&...]
//   mariadb://...                                   (the same)
//
// An empty host, or localhost, is the server's Unix socket (?socket=PATH, or
// the client library's default); any other host is TCP. Parameters: socket,
// ssl-mode, ssl-ca, ssl-cert with ssl-key (a client certificate), option-file
// (or read_default_file). A password is refused wherever it is given: it
// comes from MYSQL_PWD or an option file.
#pragma once

#include <string>

namespace qxencode {

// The mysql client's --ssl-mode names, from the least to the most checked.
enum class SslMode { Disabled, Preferred, Required, VerifyCa, VerifyIdentity };

struct MariadbUrl {
  std::string user, host, database, socket, sslCa, sslCert, sslKey, optionFile;
  unsigned port = 0;  // 0: the default
  SslMode sslMode = SslMode::VerifyIdentity;
  bool sslModeNamed = false;
  // Whether the connection goes to a Unix socket, where TLS does not apply.
  bool ViaSocket() const { return host.empty() || host == "localhost"; }
};

// "mysql://..." or "mariadb://...".
bool MariadbClaims(const std::string& url);

// Reads url into out; false with the reason when it cannot be read, names
// an unknown parameter, or holds a password (whose value the reason never
// shows).
bool ParseMariadbUrl(const std::string& url, MariadbUrl& out, std::string& why);

const char* SslModeName(SslMode mode);

}  // namespace qxencode
