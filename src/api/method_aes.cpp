#include "api/method_table.h"

namespace qx {

// Not built in yet: the method is not offered.
const MethodEntry AesMethod = {false, false, false, false, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr};

}  // namespace qx
