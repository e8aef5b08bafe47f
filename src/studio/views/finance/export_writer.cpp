/*
 * Turns a JSON object of file names and texts into files in one folder. write_package settles the
 * folder first, then takes the entries one at a time: the name cut down by package_name, the text,
 * the mark where it is due, the write. The first entry that fails ends the run with a
 * kit::ValueError, so later entries are not tried.
 */
#include "studio/views/finance/export_writer.hpp"

#include <exception>
#include <string_view>
#include <system_error>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::finance {

namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

bool ends_with_csv(const std::string& name) { return name.ends_with(".csv"); }

}  // namespace

std::string package_name(const std::string& name) {
  // A trailing separator leaves no name at all: "a/" names a folder, not a file.
  const std::string base = std::filesystem::path(name).filename().string();
  if (base == "." || base == "..") return {};
  return base;
}

std::filesystem::path write_package(const std::filesystem::path& chosen, const kit::Json& files,
                                    const PackageRule& rule) {
  const std::filesystem::path folder =
      rule.subfolder.empty() ? chosen : chosen / package_name(rule.subfolder);
  // With an error code create_directories reports instead of throwing, and a folder that already
  // exists is no failure. The is_directory check covers a plain file standing in its place.
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed || !std::filesystem::is_directory(folder)) {
    throw kit::ValueError(
        "Der Ordner " + folder.string() + " konnte nicht angelegt werden: " +
        (failed ? common::file_error_reason(failed) : std::string("Dort liegt eine Datei.")));
  }
  if (!files.is_object()) return folder;
  for (const auto& [entry, content] : files.items()) {
    const std::string name = package_name(entry);
    if (name.empty()) {
      throw kit::ValueError("Die Datei \"" + entry +
                            "\" wurde nicht gespeichert: Der Name ist kein Dateiname.");
    }
    // A value that is not a string is saved as its JSON text.
    std::string text = content.is_string() ? content.get<std::string>() : content.dump();
    // A text that already begins with the mark is left alone, so it does not get a second one.
    if ((rule.mark_every_file || ends_with_csv(name)) && !text.starts_with(kMark)) {
      text.insert(0, kMark);
    }
    try {
      kit::atomic_write(folder / name, text);
    } catch (const std::exception&) {
      throw kit::ValueError(
          "Die Datei " + (folder / name).string() +
          " konnte nicht gespeichert werden: " + common::failure_text().toStdString());
    }
  }
  return folder;
}

}  // namespace kd::studio::views::finance
