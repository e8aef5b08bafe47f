/*
 * Keeps one process-wide list of named targets, filled by static registrations, and the name of
 * the running input, which a failed check reports before aborting.
 */
#include "fuzz_target.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kd::fuzz {

namespace {

// Built on first use, so registrations from other files' static initializers find a constructed
// list in whatever order they run.
std::vector<std::pair<std::string, Target>>& registry() {
  static std::vector<std::pair<std::string, Target>> targets;
  return targets;
}

std::string& current_input() {
  static std::string name;
  return name;
}

}  // namespace

Registration::Registration(const char* name, Target target) {
  registry().emplace_back(name, target);
}

// Searches in registration order, so the first of two equal names wins.
Target find_target(std::string_view name) {
  for (const auto& [known, target] : registry()) {
    if (known == name) return target;
  }
  return nullptr;
}

std::vector<std::string> target_names() {
  std::vector<std::string> names;
  for (const auto& entry : registry()) names.push_back(entry.first);
  return names;
}

void set_current_input(std::string name) { current_input() = std::move(name); }

void check_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  // The name stays empty until set_current_input is called.
  if (!current_input().empty()) std::fprintf(stderr, "input: %s\n", current_input().c_str());
  std::fflush(stderr);
  // libFuzzer takes the abort as a crash and keeps the input.
  std::abort();
}

}  // namespace kd::fuzz
