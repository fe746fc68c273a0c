#include "db/dialect.h"

namespace qxencode {

std::string Dialect::Qualified(const std::string& schema, const std::string& name) const {
  return SchemaQualifies() ? Quote(schema) + "." + Quote(name) : Quote(name);
}

}  // namespace qxencode
