#pragma once

// File errors in the users' words. The text of a std::filesystem::filesystem_error is English and
// names the system call; what the studio's services report instead is one German sentence: what
// could not be done, the file, and why ("Datei kann nicht gelesen werden: /home/anna/plan.pdf
// (nicht vorhanden)").

#include <filesystem>
#include <string>

#include "kit/errors.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::common {

// `lead`, `file` and the reason of `error` as that sentence.
inline std::string file_error_sentence(const std::string& lead, const std::filesystem::path& file,
                                       const std::filesystem::filesystem_error& error) {
  const std::string reason = file_error_reason(error.code());
  if (file.empty()) return lead + reason;
  return lead + file.string() + " (" + reason + ")";
}

// Runs `step`; a file error leaves it as kit::ValueError with the sentence of `lead` and the file
// the error names. Every other error passes unchanged.
template <class Step>
auto in_words(const std::string& lead, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::filesystem::filesystem_error& error) {
    throw kit::ValueError(file_error_sentence(lead, error.path1(), error));
  }
}

}  // namespace kd::studio::views::common
