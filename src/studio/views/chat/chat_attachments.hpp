#pragma once

// The chat's files: what a message may carry (the chooser's filter and the types of its
// suffixes), reading the chosen files into attachment objects, and saving a downloaded one into
// the member's private chat folder. Reading and saving run on a worker, never on the GUI thread.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"

namespace kd::studio::views::chat {

// The most files a message carries, and the largest of them (15 MiB).
inline constexpr int kMaxAttachments = 5;
inline constexpr std::int64_t kMaxAttachmentBytes = 15728640;

// "Unterstützte Dateien (*.png *.jpg …)".
const QString& ATTACHMENT_FILTER();

// The MIME type of a file name's suffix (any case); "application/octet-stream" for others.
QString mime_type_for(const QString& file_name);

// Whether a file of this name is one the chooser offers, so the desktop may open it.
bool opens_with_system(const QString& file_name);

// Standard Base64 read leniently: characters outside the alphabet are skipped and surplus "=" at
// the end are accepted, while missing padding or a single leftover character is a failure
// (nothing then).
std::optional<std::string> decode_lenient_base64(std::string_view text);

// The name an attachment is saved under: the last component of `name` (either separator),
// without control or other invisible characters; "Anhang" for what is left empty, "." or "..".
QString safe_attachment_name(const QString& name);

// The member's own folder for downloaded attachments, "chat" in the studio's temporary folder:
// created with mode 0700, tightened to it when wider; refused (kit::PermissionError) when it is a
// symbolic link, no folder or another user's.
std::filesystem::path private_attachment_folder();

// Writes `bytes` under the safe name of `name` (shortened by kit::fit_file_name when the file
// system would not take it) into the private folder, replacing a file of that name in one step,
// and returns its path.
std::filesystem::path save_attachment(const QString& name, std::string_view bytes);

// What reading a choice of files came to.
struct ChosenFiles {
  // {name, mime_type, content_base64} of the files read, in the chooser's order.
  std::vector<kit::Json> attachments;
  // One warning text per file left out (too large, unreadable).
  QStringList warnings;
};

// The first kMaxAttachments of `files` read whole; a larger file, or one that cannot be read, is
// left out with a warning.
ChosenFiles read_attachments(const QStringList& files);

}  // namespace kd::studio::views::chat
