#pragma once

// The finance journal file: one JSON object a line, each line carrying the SHA-256 of its own
// canonical form and the hash of the line before, so any edit of a past line shows.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::finance {

// The previous hash of the first line, and the last hash of an empty journal.
inline constexpr std::string_view kJournalGenesis =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Written as previous hash when the line before cannot be read; no hex digest ever equals it.
inline constexpr std::string_view kJournalChainBroken = "CHAIN-BROKEN";

// SHA-256 (lower-case hex) of the entry's compact form with sorted keys; a `hash` member of the
// entry is left out.
std::string journal_entry_hash(const kit::Json& entry);

// The line as written to the file, without the line feed: the fields in their order, separated
// by ", " with ": " after each key, non-ASCII kept.
std::string journal_line_text(const kit::Json& entry);

struct JournalCheck {
  std::size_t entries = 0;
  bool valid = true;
  std::string last_hash = std::string(kJournalGenesis);
};

// Checks the chain over the journal's whole text; lines holding only whitespace are skipped.
// Stops at the first line that does not pass.
JournalCheck check_journal_text(std::string_view text);

// How the last line of the journal was found.
struct LastJournalLine {
  enum class State {
    Missing,     // no journal file
    Empty,       // no line with anything but whitespace
    Found,       // `line` holds the last such line
    Unreadable,  // the file could not be read
  };
  State state = State::Missing;
  std::string line;
};

// Reads only the end of the journal, `chunk_size` bytes at a time backwards, until the last
// non-blank line lies whole in what was read: appending stays cheap however long the journal is.
LastJournalLine read_last_journal_line(kit::FileSystem& fs, const std::filesystem::path& path,
                                       std::size_t chunk_size = 64 * 1024);

// The previous hash for the next line: the genesis value for a missing or blank journal, the last
// line's hash, or the broken-chain marker when that line cannot be read or carries no hash.
std::string previous_journal_hash(kit::FileSystem& fs, const std::filesystem::path& path);

}  // namespace kd::records::finance
