#pragma once

// Our RSS and Atom reader: the download of a feed address through the kit's HTTP client and the
// parse of the document (RSS 0.9x/2.0, RSS 1.0 and Atom) into what the bot reads of it.
//
// A feed address is typed by a user, so it passes the public-address check: the host resolved
// once, every address judged, the connection pinned to a checked one, no proxy; redirects are
// followed by hand, each hop checked again. Plain http is allowed (a feed is a public document and
// no credential goes with it). Time-outs and a body cap keep a feed from holding its worker.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/http.hpp"

namespace kd::kit {
class HostResolver;
}

namespace kd::bot::social {

struct FeedEntry {
  std::string id;  // RSS guid or Atom id; "" when absent
  std::string title;
  std::string summary;  // RSS description or Atom summary (or content), markup included
  std::string link;
  std::string published;  // the date text as written; "" when absent
};

struct ParsedFeed {
  // The document is not well-formed XML or no RSS or Atom document.
  bool bozo = false;
  std::string title;
  std::vector<FeedEntry> entries;
};

// The document as UTF-8: a byte-order mark decides, else the encoding of the XML declaration, else
// `http_charset` (the charset of the answer's Content-Type), else UTF-8; a character set that
// ICU does not know counts as undeclared, and what does not decode becomes U+FFFD. A UTF-16 or
// UTF-32 document (known by its byte-order mark, by "<?" in its first bytes or by its name) is
// converted to UTF-8 too. A document without a NUL byte is plainly 8-bit: a UTF-16 or UTF-32 name
// on it, under whatever alias ("unicode", "ucs-2", "utf16"), counts as undeclared.
std::string feed_document_utf8(std::string_view document, std::string_view http_charset = {});

// The charset parameter of a Content-Type value ("text/xml; charset=windows-1252"), or "".
std::string content_type_charset(std::string_view content_type);

// Never throws for any input; every text of the result is valid UTF-8.
ParsedFeed parse_feed(std::string_view document, std::string_view http_charset = {});

// How feeds are reached; tests give the loopback seam and short time-outs. `timeouts.total` is
// the deadline of the whole fetch, every redirect included.
struct FeedAccess {
  kit::HttpTimeouts timeouts{std::chrono::seconds(10), std::chrono::seconds(20)};
  std::size_t max_bytes = 5 * 1024 * 1024;
  int max_redirects = 5;
  // Only tests that serve feeds from 127.0.0.1 set this.
  bool allow_loopback = false;
  const kit::HostResolver* resolver = nullptr;  // nullptr: the system's
};

// The process-wide access (tests replace it).
FeedAccess& feed_access();

// Downloads and parses; throws kit::ValueError with a German text for a refused address, a
// time-out, an oversized answer, an error status or a failed connection. A stop of the calling
// thread's cancel scope throws kit::Cancelled.
ParsedFeed fetch_feed(const std::string& url, const FeedAccess& access = feed_access());

}  // namespace kd::bot::social
