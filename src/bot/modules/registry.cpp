/*
 * Keeps the modules in a vector and stores their flags as a JSON object of id to boolean. The
 * constructor registers the defaults before load(), because load() sets flags only on ids that are
 * already registered. A flag flipped through get() lives in memory alone until save().
 * module_registry() hands out one shared instance; its mutex covers creating and dropping that
 * instance, not the use of it.
 */
#include "bot/modules/registry.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "kit/json.hpp"
#include "records/common/document_file.hpp"

namespace kd::bot::modules {

ModuleRegistry::ModuleRegistry(std::filesystem::path file, kit::FileSystem& file_system)
    : file_(std::move(file)), file_system_(&file_system) {
  register_module({"welcome", "👋 Welcome", "Begrüßung neuer Mitglieder."});
  register_module({"tickets", "🎫 Tickets", "Ticketsystem."});
  register_module({"verify", "✅ Verify", "Verifizierungssystem."});
  register_module({"drellfeed", "📰 DrellFeed", "KavoDrell Feed."});
  register_module({"social", "📱 Social", "Social Media Scheduler."});
  register_module({"rolepanels", "🎭 Rollenpanels", "Verwaltung der Rollenpanels."});
  load();
}

// Appending a new id can reallocate the vector, so pointers from an earlier get() must not be used
// after it.
void ModuleRegistry::register_module(Module module) {
  if (Module* existing = get(module.id)) {
    *existing = std::move(module);
    return;
  }
  modules_.push_back(std::move(module));
}

Module* ModuleRegistry::get(std::string_view id) {
  for (Module& module : modules_) {
    if (module.id == id) return &module;
  }
  return nullptr;
}

const Module* ModuleRegistry::get(std::string_view id) const {
  for (const Module& module : modules_) {
    if (module.id == id) return &module;
  }
  return nullptr;
}

// A copy: changes to it do not reach the registry.
std::vector<Module> ModuleRegistry::all() const { return modules_; }

void ModuleRegistry::save() const {
  kit::Json flags = kit::Json::object();
  for (const Module& module : modules_) flags[module.id] = module.enabled;
  records::common::check_nesting(flags);
  kit::AtomicWriteOptions options;
  options.create_parent_directories = true;
  kit::atomic_write(*file_system_, file_, kit::dump_pretty(flags, 4, false), options);
}

void ModuleRegistry::load() {
  const std::optional<std::string> text = kit::read_text_file(*file_system_, file_);
  if (!text) {
    // Stores the flags as they stand in memory; on a first start these are the six defaults, all
    // true.
    save();
    return;
  }
  const std::optional<kit::Json> flags = kit::parse_json(*text);
  if (!flags) {
    throw kit::ValueError("Die Datei " + std::string(FILE_NAME) + " ist kein gültiges JSON.");
  }
  if (!flags->is_object()) {
    throw kit::ValueError("Die Datei " + std::string(FILE_NAME) + " enthält kein JSON-Objekt.");
  }
  for (const auto& [id, flag] : flags->items()) {
    // An id that is not registered is skipped and vanishes from the file at the next save(). A
    // registered module the file does not name keeps its current flag.
    Module* module = get(id);
    // Only a true or false is a flag; anything else leaves the module as it is.
    if (module != nullptr && flag.is_boolean()) module->enabled = flag.get<bool>();
  }
}

namespace {

std::mutex& holder_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<ModuleRegistry>& holder() {
  static std::unique_ptr<ModuleRegistry> registry;
  return registry;
}

}  // namespace

// The reference is valid until reset_module_registry() destroys the instance. If the constructor
// throws on a bad file, the holder stays empty and the next call tries again.
ModuleRegistry& module_registry() {
  std::lock_guard lock(holder_mutex());
  if (!holder()) {
    holder() = std::make_unique<ModuleRegistry>(core::KDPaths::data() /
                                                std::string(ModuleRegistry::FILE_NAME));
  }
  return *holder();
}

void reset_module_registry() {
  std::lock_guard lock(holder_mutex());
  holder().reset();
}

}  // namespace kd::bot::modules
