/*
 * Computes and checks the hash chain of the journal and finds the hash that the next line has to
 * continue from. Checking walks the whole text forwards, carrying the last accepted hash from line
 * to line. Appending needs only the end: previous_journal_hash has the file read backwards for its
 * last non-blank line and takes the hash claimed there, without recomputing it. Both paths judge a
 * line by stored_hash, so a line that does not parse counts as one without a hash.
 */
#include "records/finance/finance_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kit/crypto.hpp"
#include "kit/text.hpp"

namespace kd::records::finance {

namespace {

bool is_blank(std::string_view line) { return kit::strip(line).empty(); }

// The hash a parsed line claims, or nullopt when the line is no object with a text `hash`.
std::optional<std::string> stored_hash(const kit::Json& entry) {
  if (!entry.is_object()) {
    return std::nullopt;
  }
  const auto found = entry.find("hash");
  if (found == entry.end() || !found->is_string()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

// Reads [offset, offset + size) of the file into `out`; false on any failure.
bool read_range(int fd, off_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
    // A signal may interrupt the read before any byte arrives; that is no failure, so the same
    // range is tried again.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the file ended before the range did, for instance because it was shortened after
    // its size was taken.
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Copies the entry only if a `hash` has to be removed, so the result is the same before and after
// the hash is added.
std::string journal_entry_hash(const kit::Json& entry) {
  if (entry.is_object() && entry.contains("hash")) {
    kit::Json without_hash = entry;
    without_hash.erase("hash");
    return kit::sha256_hex(kit::dump_canonical(without_hash));
  }
  return kit::sha256_hex(kit::dump_canonical(entry));
}

// Differs from the canonical form that is hashed, so the field order in the file has no influence
// on the hash.
std::string journal_line_text(const kit::Json& entry) { return kit::dump_python(entry); }

JournalCheck check_journal_text(std::string_view text) {
  JournalCheck check;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(begin, end - begin);
    begin = end + 1;
    if (is_blank(line)) {
      continue;
    }
    // Text that is not JSON becomes null, which has no hash and so fails below.
    kit::Json entry = kit::parse_json(line).value_or(kit::Json());
    const std::optional<std::string> claimed = stored_hash(entry);
    bool passes = false;
    if (claimed) {
      // The hash was computed without itself, so it must go before the entry is hashed again.
      entry.erase("hash");
      const auto previous = entry.find("previous_hash");
      // The line must name the hash of the line before, the genesis value for the first, and its
      // own content must give the hash it claims.
      passes = previous != entry.end() && previous->is_string() &&
               previous->get_ref<const std::string&>() == check.last_hash &&
               kit::sha256_hex(kit::dump_canonical(entry)) == *claimed;
    }
    if (!passes) {
      check.valid = false;
      // `entries` and `last_hash` still describe the last line that passed.
      return check;
    }
    check.last_hash = *claimed;
    ++check.entries;
  }
  return check;
}

LastJournalLine read_last_journal_line(kit::FileSystem& fs, const std::filesystem::path& path,
                                       std::size_t chunk_size) {
  LastJournalLine result;
  kit::FileHandle file;
  // An error while looking for or opening the file is reported as unreadable, kept apart from a
  // missing file, which would start a new chain.
  try {
    if (!fs.exists(path)) {
      return result;
    }
    file = fs.open(path, O_RDONLY, 0);
  } catch (const std::system_error&) {
    result.state = LastJournalLine::State::Unreadable;
    return result;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.state = LastJournalLine::State::Unreadable;
    return result;
  }
  // With a step of 0 `start` would never move and the loop would not end.
  if (chunk_size == 0) {
    chunk_size = 1;
  }
  // `tail` always holds the bytes from `start` to the end of the file.
  off_t start = info.st_size;
  std::string tail;
  std::string chunk;
  while (true) {
    const auto step =
        static_cast<off_t>(std::min<std::size_t>(chunk_size, static_cast<std::size_t>(start)));
    start -= step;
    if (step > 0) {
      if (!read_range(file.get(), start, static_cast<std::size_t>(step), chunk)) {
        result.state = LastJournalLine::State::Unreadable;
        return result;
      }
      tail.insert(0, chunk);
    }
    // Walk the lines of the tail from the end; the first one may still be cut off at `start`.
    std::size_t end = tail.size();
    while (true) {
      // Searches before `end`, so a newline found earlier is not found again. In "x\ny\n" the
      // first pass sees the empty piece after the last newline, the second sees "y".
      const std::size_t newline = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
      const std::size_t line_begin = newline == std::string::npos ? 0 : newline + 1;
      const std::string_view line = std::string_view(tail).substr(line_begin, end - line_begin);
      // A line is complete if a newline precedes it or the file begins there; otherwise another
      // chunk is needed.
      const bool whole = newline != std::string::npos || start == 0;
      if (!whole) {
        break;
      }
      if (!is_blank(line)) {
        result.state = LastJournalLine::State::Found;
        result.line = std::string(line);
        return result;
      }
      if (newline == std::string::npos) {
        result.state = LastJournalLine::State::Empty;
        return result;
      }
      end = newline;
    }
    if (start == 0) {
      result.state = LastJournalLine::State::Empty;
      return result;
    }
    // Only blank lines lie after the cut-off one, so nothing before `end` is needed twice.
    tail.resize(end);
  }
}

std::string previous_journal_hash(kit::FileSystem& fs, const std::filesystem::path& path) {
  const LastJournalLine last = read_last_journal_line(fs, path);
  switch (last.state) {
    case LastJournalLine::State::Missing:
    case LastJournalLine::State::Empty:
      return std::string(kJournalGenesis);
    case LastJournalLine::State::Unreadable:
      return std::string(kJournalChainBroken);
    case LastJournalLine::State::Found:
      break;
  }
  const std::optional<std::string> hash =
      stored_hash(kit::parse_json(last.line).value_or(kit::Json()));
  // The broken marker lets the next line be written while check_journal_text still fails there.
  return hash ? *hash : std::string(kJournalChainBroken);
}

}  // namespace kd::records::finance
