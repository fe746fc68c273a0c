#include "db/mariadb_url.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace qxencode {

namespace {

constexpr const char* kForm =
    "mysql://[user@][host][:port]/database[?socket=PATH&ssl-mode=MODE&ssl-ca=PATH&"
    "ssl-cert=PATH&ssl-key=PATH&option-file=PATH] (or mariadb://...)";

// The mysql client's names; the index is the SslMode.
constexpr const char* kModes[] = {"DISABLED", "PREFERRED", "REQUIRED", "VERIFY_CA",
                                  "VERIFY_IDENTITY"};

const char* kPassword =
    "the --db URL holds a password, which every user of the machine can read in the process "
    "list; give it in MYSQL_PWD or in an option file (~/.my.cnf, or ?option-file=PATH), group "
    "[client]";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded; false on a broken escape.
bool Decode(const std::string& in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // %2F gives 2 and 15, so 2 * 16 + 15 = 47, a slash. An escape cut off by the end of the text
    // gets -1 for the missing digit and fails.
    const int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
    const int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can be; hence the cast
  // to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Returns false so that a caller can set the message and fail in one statement.
bool Unreadable(std::string& why) {
  why = std::string("the MySQL/MariaDB --db URL cannot be read; its form is ") + kForm;
  return false;
}

bool ReadPort(const std::string& text, unsigned& port) {
  // Five digits at most keeps strtoul far from overflow; 65536 still gets through to the range
  // check below. port is written only on success.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
  if (n == 0 || n > 65535) return false;
  port = static_cast<unsigned>(n);
  return true;
}

bool ReadParameter(const std::string& key, const std::string& value, MariadbUrl& out,
                   std::string& why) {
  if (key == "socket") {
    out.socket = value;
  } else if (key == "ssl-ca") {
    out.sslCa = value;
  } else if (key == "ssl-cert") {
    out.sslCert = value;
  } else if (key == "ssl-key") {
    out.sslKey = value;
  } else if (key == "option-file" || key == "read_default_file") {
    out.optionFile = value;
  } else if (key == "ssl-mode") {
    const std::string mode = Upper(value);
    bool known = false;
    for (std::size_t i = 0; i < sizeof kModes / sizeof *kModes; ++i) {
      if (mode == kModes[i]) {
        // The position in kModes becomes the enum value, REQUIRED being 2, so the table and
        // SslMode must change together.
        out.sslMode = static_cast<SslMode>(i);
        known = true;
      }
    }
    if (!known) {
      why =
          "ssl-mode in --db is one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA and "
          "VERIFY_IDENTITY";
      return false;
    }
    // Set only when the URL itself names a mode, which tells a chosen mode from the default one.
    out.sslModeNamed = true;
  } else {
    why = "the --db URL names a parameter it does not know; its form is " + std::string(kForm);
    return false;
  }
  // Reached after the value has been stored, so out is not to be used after a failure. An empty
  // ssl-mode never gets here: it already failed as an unknown mode.
  if (value.empty()) {
    why = "the parameter " + key + " in --db needs a value";
    return false;
  }
  return true;
}

}  // namespace

bool MariadbClaims(const std::string& url) {
  return url.rfind("mysql://", 0) == 0 || url.rfind("mariadb://", 0) == 0;
}

const char* SslModeName(SslMode mode) { return kModes[static_cast<int>(mode)]; }

// Needs a URL that contains ://, as those MariadbClaims accepts do. out is reset first and may be
// half filled when the result is false; why is set on each failure.
bool ParseMariadbUrl(const std::string& url, MariadbUrl& out, std::string& why) {
  out = MariadbUrl{};
  const std::size_t start = url.find("://") + 3;
  const std::size_t slash = url.find('/', start);
  const std::size_t question = url.find('?', start);
  // npos is the largest value, so a missing slash or question mark loses the comparison; with
  // neither, the authority runs to the end of the URL.
  const std::size_t authorityEnd = std::min(slash, question);
  std::string authority = url.substr(start, authorityEnd - start);
  // The password first: it is refused whatever else is wrong.
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string userinfo = authority.substr(0, at);
    // Looked for before decoding: a user name may still contain a colon, written %3A.
    if (userinfo.find(':') != std::string::npos) {
      why = kPassword;
      return false;
    }
    if (!Decode(userinfo, out.user) || out.user.empty()) return Unreadable(why);
    authority.erase(0, at + 1);
  }
  std::string host = authority, port;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: [::1]:3307
  // gives host ::1 and port 3307. After the closing bracket only a colon and a valid port may
  // follow.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return Unreadable(why);
    host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !ReadPort(rest.substr(1), out.port)))
      return Unreadable(why);
  } else if (const std::size_t colon = authority.find(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    if (!ReadPort(authority.substr(colon + 1), out.port)) return Unreadable(why);
  }
  if (!Decode(host, out.host)) return Unreadable(why);
  std::vector<std::pair<std::string, std::string>> parameters;
  if (question != std::string::npos) {
    const std::string query = url.substr(question + 1);
    // The bound includes query.size(), so an empty query or a trailing & yields an empty pair,
    // which is refused below for having no equals sign. After the last pair, from is one past the
    // size and the loop ends.
    for (std::size_t from = 0; from <= query.size();) {
      const std::size_t amp = std::min(query.find('&', from), query.size());
      const std::string pair = query.substr(from, amp - from);
      from = amp + 1;
      // Only the first equals sign separates; later ones belong to the value.
      const std::size_t eq = pair.find('=');
      std::string key, value;
      if (eq == std::string::npos || !Decode(pair.substr(0, eq), key) ||
          !Decode(pair.substr(eq + 1), value))
        return Unreadable(why);
      // Compared after decoding, so an escaped spelling of the key is caught too.
      if (key == "password" || key == "pwd") {
        why = kPassword;
        return false;
      }
      parameters.emplace_back(key, value);
    }
  }
  const std::size_t pathEnd = question == std::string::npos ? url.size() : question;
  if (slash == std::string::npos || slash > pathEnd ||
      !Decode(url.substr(slash + 1, pathEnd - slash - 1), out.database) || out.database.empty() ||
      out.database.find('/') != std::string::npos) {
    why = std::string("the --db URL names no database; its form is ") + kForm;
    return false;
  }
  std::set<std::string> seen;
  for (const auto& [key, value] : parameters) {
    // Both spellings of the option file count as one key, so giving each once is a duplicate as
    // well.
    if (!seen.insert(key == "read_default_file" ? "option-file" : key).second) {
      why = "the parameter " + key + " is given twice in --db";
      return false;
    }
    if (!ReadParameter(key, value, out, why)) return false;
  }
  // True when exactly one of the two is set; both or neither is accepted.
  if (out.sslCert.empty() != out.sslKey.empty()) {
    why = "ssl-cert and ssl-key in --db go together: the client certificate and its key";
    return false;
  }
  // Waits until here because the host and the socket come from different parts of the URL.
  if (!out.socket.empty() && !out.ViaSocket()) {
    why = "socket in --db goes with an empty host or localhost, which mean the Unix socket";
    return false;
  }
  return true;
}

}  // namespace qxencode
