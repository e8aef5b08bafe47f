/*
 * Runs the finance store's migration for a command-line caller and turns its outcome into output
 * and an exit status. The data root is looked up separately and passed in.
 */
#include "records/finance/finance_migration.hpp"

#include <cstdlib>
#include <exception>
#include <ostream>

#include "kit/json.hpp"
#include "records/finance/finance_store.hpp"

namespace kd::records::finance {

std::filesystem::path control_data_root() {
  const char* value = std::getenv("KAVODRELL_CONTROL_DATA");
  return value != nullptr ? std::filesystem::path(value)
                          : std::filesystem::path(kDefaultControlDataRoot);
}

int run_finance_migration(const std::filesystem::path& control_root, std::ostream& out,
                          std::ostream& err) {
  // Whatever is thrown while opening or migrating the store ends here as status 1; anything not
  // derived from std::exception has no text, so a fixed message is written.
  try {
    FinanceStore store(control_root / "finance");
    const kit::Json result = store.migrate();
    out << kit::dump_python(result) << '\n' << std::flush;
    return 0;
  } catch (const std::exception& error) {
    err << error.what() << '\n' << std::flush;
  } catch (...) {
    err << "Die Finanzmigration ist fehlgeschlagen.\n" << std::flush;
  }
  return 1;
}

}  // namespace kd::records::finance
