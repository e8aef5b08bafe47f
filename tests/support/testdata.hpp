#pragma once

#include <filesystem>
#include <string_view>

#include "kit/json.hpp"

namespace kd::test {

// The reference file `name` from the shared test data (beside the project) or its copy in
// tests/data.
std::filesystem::path testdata_file(std::string_view name);

// testdata_file parsed as JSON with key order kept.
kit::Json load_testdata(std::string_view name);

}  // namespace kd::test
