#pragma once

// The reader of .env files: Qt-free, so that it can also be built on its own.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kd::bot {

// NAME=value pairs of a .env file: comments, blank lines, "export " and single or double quotes
// (double quotes with \n, \t, \" and \\ escapes, also over several lines). Lines without a valid
// name are skipped. A quote that is never closed would take the rest of the file into one value:
// it throws kit::ValueError naming the line where it opens (and `source`, the file, when given).
std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text,
                                                              std::string_view source = {});

}  // namespace kd::bot
