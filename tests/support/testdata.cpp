/*
 * Searches the '|'-separated folders of KD_TESTDATA_DIRS in order, the first match winning, and
 * parses the file found as JSON.
 */
#include "support/testdata.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kd::test {

std::filesystem::path testdata_file(std::string_view name) {
  std::string dirs = KD_TESTDATA_DIRS;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // With no further '|', npos is cut to the size: "a|b" gives ends 1 and 3, then start 4 stops
    // the loop.
    const std::size_t end = std::min(dirs.find('|', start), dirs.size());
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (std::filesystem::is_regular_file(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  throw std::runtime_error("test data file not found: " + std::string(name));
}

kit::Json load_testdata(std::string_view name) {
  // A missing file throws in testdata_file, before anything is opened.
  std::ifstream in(testdata_file(name), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return kit::Json::parse(buffer.str());
}

}  // namespace kd::test
