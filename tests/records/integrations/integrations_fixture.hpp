#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/integrations/integration_store.hpp"
#include "support/scripted_resolver.hpp"
#include "support/temp_home.hpp"

namespace kd::records::integrations {

// The test seam of the store: lets its deliveries reach a local HTTPS server (loopback addresses
// pass the public-target check, and the server's throwaway certificate is trusted).
class IntegrationStoreTestSeam {
 public:
  static void trust_local_server(IntegrationStore& store, const std::filesystem::path& ca_file) {
    store.trust_.allow_loopback = true;
    store.trust_.ca_file = ca_file;
  }
  static void set_delivery_deadline(IntegrationStore& store, std::chrono::milliseconds deadline) {
    store.trust_.deadline = deadline;
  }
};

namespace testing {

using kit::Json;

// A store over a file below a not yet existing folder of the temporary control data root, on
// fixed clocks, resolving names by script.
class IntegrationTest : public kd::test::TempHomeTest {
 protected:
  std::string file_text() const { return kit::read_text_file(path_).value_or(""); }
  Json document() const { return Json::parse(file_text()); }

  void write_document(const Json& document) {
    std::filesystem::create_directories(path_.parent_path());
    kit::atomic_write(path_, kit::dump_pretty(document, 2, true));
  }
  template <typename Edit>
  void edit_document(Edit&& edit) {
    Json current = document();
    edit(current);
    write_document(current);
  }

  kit::FixedClock clock_{*kit::parse_iso_utc("2025-03-31T08:15:02+00:00")};
  kit::FixedMonotonicClock monotonic_;
  test::ScriptedResolver resolver_;
  std::filesystem::path path_ = control_data() / "integrations" / "integrations.json";
  IntegrationStore store_{path_, clock_, monotonic_, resolver_};
};

}  // namespace testing
}  // namespace kd::records::integrations
