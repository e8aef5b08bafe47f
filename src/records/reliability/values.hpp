#pragma once

// How this store reads loosely typed request values: the stores' shared conversions.

#include "records/common/values.hpp"

namespace kd::records::reliability::detail {

using common::cut;
using common::lower;
using common::member;
using common::real_number;
using common::round_to;
using common::text_of;
using common::truthy;
using common::whole_number;

}  // namespace kd::records::reliability::detail
