#pragma once

// A fundraising store beside a finance store, both over one temporary folder, with a clock that
// stands still.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/finance/finance_store.hpp"
#include "records/finance/finance_test_support.hpp"
#include "records/fundraising/fundraising_store.hpp"
#include "support/temp_home.hpp"

namespace kd::records::fundraising::test {

using finance::test::at;
using finance::test::error_of;
using finance::test::kNow;
using finance::test::kToday;

class FundraisingStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "fundraising" / "fundraising.json"; }
  std::filesystem::path finance_root() const { return dir_.path() / "finance"; }

  kit::Json read_document() const { return kit::Json::parse(kit::read_text_file_or_throw(file())); }
  std::string file_text() const { return kit::read_text_file(file()).value_or(""); }
  void write_document(const kit::Json& document) const {
    std::filesystem::create_directories(file().parent_path());
    kit::atomic_write(file(), kit::dump_pretty(document, 2, true));
  }

  // A donation recorded in the finance journal first, as the server does.
  kit::Json finance_donation(const std::string& date, const std::string& amount = "20",
                             const std::string& donor = "Tom Berg") {
    return finance_.create_donation({{"date", date}, {"donor", donor}, {"amount", amount}},
                                    "kasse");
  }
  // The finance donation and its fundraising data; returns the fundraising public form.
  kit::Json donate(const kit::Json& values, const std::string& date = "2025-03-01",
                   const std::string& amount = "20") {
    std::string donor = values.value("name", std::string());
    return store_.register_donation(
        finance_donation(date, amount, donor.empty() ? "Ohne Namen" : donor), values, "kasse");
  }

  kd::test::TempDir dir_;
  kit::FixedClock clock_{at(kNow)};
  finance::FinanceStore finance_{finance_root(), clock_};
  FundraisingStore store_{file(), finance_, clock_};
};

}  // namespace kd::records::fundraising::test
