#include "db/mariadb_connect.h"

#include <errmsg.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/secret.h"
#include "report/messages.h"

namespace qxencode {

namespace {

// MYSQL_PWD, taken once so that it can be cut out of messages, and wiped
// from the environment where other processes of the user could read it
// (and where the client library would read it again).
SecretBytes TakePassword() {
  SecretBytes copy;
  char* value = std::getenv("MYSQL_PWD");
  if (value != nullptr) {
    Append(copy, value, std::strlen(value));
    Wipe(value, std::strlen(value));
    unsetenv("MYSQL_PWD");
  }
  copy.push_back('\0');
  return copy;
}

bool IsTlsFailure(unsigned code, const std::string& message) {
  return code == CR_SSL_CONNECTION_ERROR || message.find("SSL") != std::string::npos ||
         message.find("TLS") != std::string::npos ||
         message.find("certificate") != std::string::npos;
}

// The client library reads the option files when it connects, after every
// setting made before, which a file could undo (ssl-verify-server-cert=0).
// So one attempt that reaches no server reads them first, and keeps what
// they set (CLIENT_REMEMBER_OPTIONS); the tool's settings come after. The
// attempt sends no password ("", never the file's): /dev/null is no socket,
// and a file that chooses TCP gets port 1 of this machine.
bool ReadOptionFiles(MYSQL* m, const MariadbUrl& u) {
  mysql_optionsv(m, MYSQL_READ_DEFAULT_GROUP, "client");
  if (!u.optionFile.empty()) mysql_optionsv(m, MYSQL_READ_DEFAULT_FILE, u.optionFile.c_str());
  return mysql_real_connect(m, "localhost", nullptr, "", nullptr, 1, "/dev/null",
                            CLIENT_REMEMBER_OPTIONS) == nullptr;
}

// The TLS of the mode over TCP, over what the option files set: the mode
// alone decides whether TLS is required and the server's name checked; a
// file may add a CA where the URL names none, or a client certificate. A
// mode short of checking the server's name cannot know whom it speaks to,
// and below it the client library logs in before it finds that a server
// offers no TLS at all: only authentication methods that never send the
// password itself are allowed then.
void SetTls(MYSQL* m, const MariadbUrl& u, SslMode mode) {
  const my_bool on = 1, off = 0;
  if (mode < SslMode::VerifyIdentity) {
    mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, "mysql_native_password,client_ed25519");
  }
  if (mode == SslMode::Disabled) return;
  if (!u.sslCa.empty()) {
    // The URL's CA the only one trusted: none of a file's folder beside it.
    mysql_optionsv(m, MYSQL_OPT_SSL_CA, u.sslCa.c_str());
    mysql_optionsv(m, MYSQL_OPT_SSL_CAPATH, nullptr);
  }
  if (!u.sslCert.empty()) {
    mysql_optionsv(m, MYSQL_OPT_SSL_CERT, u.sslCert.c_str());
    mysql_optionsv(m, MYSQL_OPT_SSL_KEY, u.sslKey.c_str());
  }
  mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
  mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, mode == SslMode::VerifyIdentity ? &on : &off);
}

// One attempt at the connection, over TLS as mode says; ok false with the
// library's error in the handle (null only when out of memory).
MariadbConnection Connect(const MariadbUrl& u, SslMode mode, const SecretBytes& password,
                          bool& ok) {
  ok = false;
  MariadbConnection conn(mysql_init(nullptr));
  MYSQL* m = conn.get();
  if (m == nullptr) return conn;
  // Connected where no server should be: a handle without an error says so.
  if (!ReadOptionFiles(m, u)) {
    conn.reset(mysql_init(nullptr));
    return conn;
  }
  const my_bool on = 1, off = 0;
  // A silent reconnect would lose the session's settings and its lock.
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &off);
  // Text in utf8mb4 both ways: every character of every column's charset.
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(m, MYSQL_REPORT_DATA_TRUNCATION, &on);
  mysql_optionsv(m, MYSQL_OPT_CONNECT_ATTR_ADD, "program_name", "qxencode");
  unsigned protocol = u.ViaSocket() ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
  if (!u.ViaSocket()) SetTls(m, u, mode);
  // Affected rows count the rows found, so that a value written again as it
  // was counts (the write's check that every row was found again).
  ok = nullptr !=
       mysql_real_connect(m, u.ViaSocket() ? "localhost" : u.host.c_str(),
                          u.user.empty() ? nullptr : u.user.c_str(),
                          password.size() > 1 ? password.data() : nullptr, u.database.c_str(),
                          u.port, u.socket.empty() ? nullptr : u.socket.c_str(), CLIENT_FOUND_ROWS);
  return conn;
}

}  // namespace

std::string MariadbMessage(std::string m, const std::string& secret) {
  if (!secret.empty()) {
    for (std::size_t at = m.find(secret); at != std::string::npos; at = m.find(secret, at)) {
      m.replace(at, secret.size(), "***");
    }
  }
  for (char& c : m) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!m.empty() && m.back() == ' ') m.pop_back();
  return m;
}

OpenStatus ConnectMariadb(const MariadbUrl& u, MariadbConnection& out, std::string& why) {
  if (!u.optionFile.empty() && access(u.optionFile.c_str(), R_OK) != 0) {
    why = "--db: cannot read the option file it names";
    return OpenStatus::Failed;
  }
  if (u.sslMode == SslMode::VerifyCa && u.sslCa.empty()) {
    why = "ssl-mode=VERIFY_CA in --db needs the CA certificate: ssl-ca=PATH";
    return OpenStatus::Usage;
  }
  SecretBytes password = TakePassword();
  // PREFERRED is tried as REQUIRED first, then in cleartext.
  const SslMode first = u.sslMode == SslMode::Preferred ? SslMode::Required : u.sslMode;
  bool ok = false;
  MariadbConnection conn = Connect(u, first, password, ok);
  if (conn != nullptr && !ok && u.sslMode == SslMode::Preferred && !u.ViaSocket() &&
      mysql_errno(conn.get()) == CR_SSL_CONNECTION_ERROR) {
    conn = Connect(u, SslMode::Disabled, password, ok);
  }
  if (conn == nullptr) {
    why = "MariaDB: out of memory";
    return OpenStatus::Failed;
  }
  MYSQL* m = conn.get();
  if (!ok) {
    const unsigned code = mysql_errno(m);
    if (code == 0) {
      why = "MariaDB: the option files were read by a connection that should have failed";
      return OpenStatus::Failed;
    }
    std::string shown(password.data(), password.size() - 1);
    why = "cannot connect to MariaDB: " + MariadbMessage(mysql_error(m), shown);
    Wipe(shown.data(), shown.size());
    if (!u.ViaSocket() && u.sslMode != SslMode::Disabled && IsTlsFailure(code, why)) {
      why += std::string("; ") +
             (u.sslModeNamed ? ""
                             : "over TCP the connection needs TLS with a verified certificate "
                               "(ssl-mode=VERIFY_IDENTITY): ") +
             "give the server's CA certificate with ssl-ca=PATH in --db, or choose another "
             "ssl-mode in --db (VERIFY_CA, REQUIRED, PREFERRED, DISABLED)";
    }
    return OpenStatus::Failed;
  }
  const char* host = mysql_get_host_info(m);
  const bool tcp = host != nullptr && std::strstr(host, "TCP/IP") != nullptr;
  if (tcp && mysql_get_ssl_cipher(m) == nullptr) {
    if (u.sslMode >= SslMode::Required) {
      // Found only now: this client library goes on in cleartext when the
      // server offers no TLS, unless the server's name is to be checked.
      why = "MariaDB: the connection is not encrypted, and ssl-mode=" +
            std::string(SslModeName(u.sslMode)) +
            " requires it: the server offers no TLS; have TLS set up on the server, or choose "
            "ssl-mode=PREFERRED or DISABLED in --db to connect in cleartext";
      return OpenStatus::Failed;
    }
    Say("warning: the connection is not encrypted");
  }
  out = std::move(conn);
  return OpenStatus::Ok;
}

}  // namespace qxencode
