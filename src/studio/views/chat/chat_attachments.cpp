#include "studio/views/chat/chat_attachments.hpp"

#include <QFileInfo>
#include <QStringView>

#include <array>
#include <utility>

#include "core/system/paths.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/file_modes.hpp"
#include "kit/fs.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::chat {

namespace {

namespace fs = std::filesystem;

// What a message may carry is what its download may bring back.
static_assert(static_cast<std::size_t>(kMaxAttachmentBytes) ==
              link::RemoteControlClient::MAX_CHAT_ATTACHMENT_BYTES);

struct SuffixType {
  const char* suffix;
  const char* type;
};

// The suffixes the chooser offers, in its order, with the types sent for them.
constexpr SuffixType kSuffixTypes[] = {
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"zip", "application/zip"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
};

const SuffixType* suffix_type(const QString& file_name) {
  const QString suffix = QFileInfo(file_name).suffix().toLower();
  if (suffix.isEmpty()) return nullptr;
  for (const SuffixType& entry : kSuffixTypes) {
    if (suffix == QLatin1String(entry.suffix)) return &entry;
  }
  return nullptr;
}

// The value of a Base64 character, or -1 outside the standard alphabet.
constexpr std::array<signed char, 256> kBase64Values = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  }
  return values;
}();

}  // namespace

const QString& ATTACHMENT_FILTER() {
  static const QString filter = QStringLiteral(
      "Unterstützte Dateien (*.png *.jpg *.jpeg *.gif *.webp *.pdf *.txt *.csv *.zip *.docx "
      "*.xlsx)");
  return filter;
}

QString mime_type_for(const QString& file_name) {
  const SuffixType* entry = suffix_type(file_name);
  return QString::fromLatin1(entry ? entry->type : "application/octet-stream");
}

bool opens_with_system(const QString& file_name) { return suffix_type(file_name) != nullptr; }

std::optional<std::string> decode_lenient_base64(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  int quad = 0;  // characters of the current group of four seen
  int pads = 0;  // "=" seen since the last character of the alphabet
  unsigned left = 0;
  for (const char c : text) {
    if (c == '=') {
      // Padding ends the data once it fills the group; before the second character it means
      // nothing. What follows the end is not read.
      if (quad >= 2 && quad + ++pads >= 4) return bytes;
      continue;
    }
    const int value = kBase64Values[static_cast<unsigned char>(c)];
    if (value < 0) continue;
    pads = 0;
    const auto v = static_cast<unsigned>(value);
    switch (quad) {
      case 0:
        left = v;
        quad = 1;
        break;
      case 1:
        bytes.push_back(static_cast<char>((left << 2) | (v >> 4)));
        left = v & 0x0f;
        quad = 2;
        break;
      case 2:
        bytes.push_back(static_cast<char>((left << 4) | (v >> 2)));
        left = v & 0x03;
        quad = 3;
        break;
      default:
        bytes.push_back(static_cast<char>((left << 6) | v));
        quad = 0;
        break;
    }
  }
  // A group left open: one character too many, or the padding missing.
  if (quad != 0) return std::nullopt;
  return bytes;
}

QString safe_attachment_name(const QString& name) {
  const qsizetype slash =
      std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  const QString last = name.mid(slash + 1);
  QString kept;
  kept.reserve(last.size());
  for (const char32_t code_point : last.toUcs4()) {
    // Control and format characters (line breaks, NUL, bidirectional overrides) never reach a
    // file name, where they would hide what the name says.
    if (!QChar::isPrint(code_point)) continue;
    kept.append(QString::fromUcs4(&code_point, 1));
  }
  if (kept.isEmpty() || kept == QLatin1String(".") || kept == QLatin1String("..")) {
    return QStringLiteral("Anhang");
  }
  return kept;
}

fs::path private_attachment_folder() {
  const fs::path folder = core::KDPaths::temp() / "chat";
  kit::ensure_private_folder(folder);
  return folder;
}

fs::path save_attachment(const QString& name, std::string_view bytes) {
  // A name longer than the file system takes is shortened, keeping its type.
  const fs::path target = private_attachment_folder() /
                          fs::path(kit::fit_file_name(safe_attachment_name(name).toStdString()));
  kit::AtomicWriteOptions options;
  options.mode = 0600;
  kit::atomic_write(target, bytes, options);
  return target;
}

ChosenFiles read_attachments(const QStringList& files) {
  ChosenFiles chosen;
  const QString too_large = QStringLiteral(" ist größer als 15 MB und wurde übersprungen.");
  for (const QString& file : files.mid(0, kMaxAttachments)) {
    const QString name = QFileInfo(file).fileName();
    const fs::path path(file.toStdString());
    try {
      if (fs::file_size(path) > static_cast<std::uintmax_t>(kMaxAttachmentBytes)) {
        chosen.warnings.append(name + too_large);
        continue;
      }
      const std::string content = kit::read_text_file_or_throw(path);
      // It may have grown since it was measured.
      if (content.size() > static_cast<std::size_t>(kMaxAttachmentBytes)) {
        chosen.warnings.append(name + too_large);
        continue;
      }
      chosen.attachments.push_back(kit::Json{{"name", name.toStdString()},
                                             {"mime_type", mime_type_for(name).toStdString()},
                                             {"content_base64", kit::base64_encode(content)}});
    } catch (...) {
      chosen.warnings.append(name + QStringLiteral(" konnte nicht gelesen werden: ") +
                             common::failure_text());
    }
  }
  return chosen;
}

}  // namespace kd::studio::views::chat
