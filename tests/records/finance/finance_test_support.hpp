#pragma once

// A finance store over a temporary root with a clock that stands still.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/finance/finance_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::finance::test {

inline kit::TimePoint at(const char* iso) { return *kit::parse_iso_utc(iso); }

// The message a call throws as kit::ValueError, or "" when it returns.
template <typename Call>
std::string error_of(Call&& call) {
  try {
    call();
  } catch (const kit::ValueError& error) {
    return error.what();
  }
  return "";
}

// Noon UTC, so the local calendar date is 2025-03-15 in every usual time zone.
inline constexpr const char* kNow = "2025-03-15T12:00:00.123456+00:00";
inline constexpr const char* kToday = "2025-03-15";

class FinanceStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path root() const { return dir_.path() / "finance"; }

  kit::Json read_document() const {
    return kit::Json::parse(kit::read_text_file_or_throw(root() / "finance.json"));
  }
  void write_document(const kit::Json& document) const {
    std::filesystem::create_directories(root());
    kit::atomic_write(root() / "finance.json", kit::dump_pretty(document, 2, true));
  }
  // Month locks are written by the month close; here they are put into the file directly.
  void lock_month(const std::string& period) const {
    kit::Json document = read_document();
    document["period_locks"][period] = {{"period", period}, {"locked_by", "vorstand"}};
    write_document(document);
  }

  std::vector<std::string> journal_lines() const {
    std::vector<std::string> lines;
    const auto text = kit::read_text_file(root() / "journal.jsonl");
    if (!text) {
      return lines;
    }
    std::size_t begin = 0;
    while (begin < text->size()) {
      const std::size_t end = text->find('\n', begin);
      lines.push_back(text->substr(begin, end - begin));
      begin = end == std::string::npos ? text->size() : end + 1;
    }
    return lines;
  }
  std::vector<kit::Json> journal() const {
    std::vector<kit::Json> entries;
    for (const std::string& line : journal_lines()) {
      entries.push_back(kit::Json::parse(line));
    }
    return entries;
  }

  kit::Json income(const std::string& date, const std::string& amount = "12,50",
                   const std::string& description = "Spende Tierheimfest") const {
    return {{"date", date}, {"kind", "income"}, {"amount", amount}, {"description", description}};
  }

  kd::test::TempDir dir_;
  kit::FixedClock clock_{at(kNow)};
  FinanceStore store_{root(), clock_};
};

}  // namespace kd::records::finance::test
