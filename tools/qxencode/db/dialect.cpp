/*
 * Quotes names and gathers catalog facts for the adapters. ReadColumns has to come first, because
 * it empties the facts; AddUniqueKeys follows once facts.columns is filled, because the primary
 * key is marked on columns already there.
 */
#include "db/dialect.h"

namespace qxencode {

std::string Dialect::Qualified(const std::string& schema, const std::string& name) const {
  return SchemaQualifies() ? Quote(schema) + "." + Quote(name) : Quote(name);
}

bool Dialect::ReadColumns(const std::string& schema, const std::string& table,
                          const std::string& sql, const Params& params, TableFacts& facts,
                          std::vector<TextRow>& rows, std::string& why) {
  facts = TableFacts{};
  facts.schema = schema;
  facts.table = table;
  rows.clear();
  return Execute(sql, params, &rows, why);
}

std::string QuoteIdentifier(const std::string& name, char quote) {
  std::string out(1, quote);
  for (char c : name) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

void AddUniqueKeys(const std::vector<TextRow>& rows, const std::string& primary,
                   TableFacts& facts) {
  std::vector<std::string> key;
  // False until the first index begins, so the first call of end adds no key.
  bool usable = false;
  const auto end = [&](const std::optional<std::string>& index) {
    if (usable && !key.empty()) {
      if (index && *index == primary) MarkPrimaryKey(key, facts);
      facts.uniqueKeys.push_back(key);
    }
    key.clear();
    usable = true;
  };
  std::optional<std::string> index;
  for (const TextRow& r : rows) {
    if (r.size() < 2) continue;
    // An index's rows must be adjacent: a name that comes back after another one starts a separate
    // key.
    if (!index || r[0] != index) {
      end(index);
      index = r[0];
    }
    if (r[1]) {
      key.push_back(*r[1]);
    } else {
      // Drops the whole index: columns a, NULL, b give no key.
      usable = false;
    }
  }
  // No later row closes the last index.
  end(index);
}

void MarkPrimaryKey(const std::vector<std::string>& key, TableFacts& facts) {
  for (std::size_t k = 0; k < key.size(); ++k) {
    for (ColumnFacts& c : facts.columns) {
      // Key (b, a) gives b position 1 and a position 2.
      if (c.name == key[k]) c.primaryKey = static_cast<int>(k) + 1;
    }
  }
}

}  // namespace qxencode
