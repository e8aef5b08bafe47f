/*
 * Fetches an RSS or Atom feed over HTTP and turns it into a ParsedFeed. fetch_feed checks the
 * address, sends the request and follows redirects itself, one request per hop, until a hop brings
 * a document. parse_feed then has the bytes converted to UTF-8, parses the XML and maps items or
 * entries to FeedEntry. A failed fetch is thrown as kit::ValueError with a text for the user,
 * while a document that is no readable feed comes back with bozo set.
 */
#include "bot/social/feed_reader.hpp"

#include <pugixml.hpp>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include "kit/errors.hpp"
#include "kit/public_address.hpp"
#include "kit/text.hpp"

namespace kd::bot::social {

namespace {

// Drops the namespace prefix, so "dc:date" is matched as "date" whichever prefix a feed has
// chosen. The view points into the parsed document and must not outlive it.
std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Gives a null node when nothing matches. A null node has no children, so callers may search the
// result without testing it first.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name) {
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() == pugi::node_element && local_name(child) == name) return child;
  }
  return {};
}

// A character reference can name what UTF-8 cannot hold (a lone surrogate): such bytes become
// U+FFFD, so every text can be written to a JSON file and sent to Discord.
std::string well_formed(std::string text) {
  if (kit::is_valid_utf8(text)) return text;
  return kit::decode_to_utf8(text, "utf-8").value_or(std::string());
}

// The text of an element: its character data, and the markup of child elements as written (an
// Atom xhtml summary, say).
std::string inner_text(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      std::ostringstream out;
      // Raw format adds no indentation or line breaks of its own to the child's markup.
      child.print(out, "", pugi::format_raw);
      text += out.str();
    }
  }
  return well_formed(std::string(kit::strip(text)));
}

// The order of names decides, not the order in the document, and an element without text is passed
// over: for "description", "summary" an empty description lets the summary be taken.
std::string first_text(const pugi::xml_node& parent,
                       std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    for (const pugi::xml_node& child : parent.children()) {
      if (child.type() != pugi::node_element || local_name(child) != name) continue;
      std::string text = inner_text(child);
      if (!text.empty()) return text;
    }
  }
  return {};
}

FeedEntry rss_item(const pugi::xml_node& item) {
  FeedEntry entry;
  entry.id = first_text(item, {"guid"});
  entry.title = first_text(item, {"title"});
  entry.summary = first_text(item, {"description", "summary"});
  entry.link = first_text(item, {"link"});
  if (entry.link.empty()) {
    // An atom:link inside an RSS item carries its address as an attribute.
    for (const pugi::xml_node& child : item.children()) {
      if (local_name(child) == "link" && child.attribute("href")) {
        entry.link = well_formed(child.attribute("href").value());
        break;
      }
    }
  }
  // "date" also covers the dc:date of RSS 1.0 feeds. The text is kept as the feed wrote it, with
  // no conversion between date formats.
  entry.published = first_text(item, {"pubDate", "date", "published", "updated"});
  return entry;
}

FeedEntry atom_entry(const pugi::xml_node& node) {
  FeedEntry entry;
  entry.id = first_text(node, {"id"});
  entry.title = first_text(node, {"title"});
  entry.summary = first_text(node, {"summary", "content"});
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element || local_name(child) != "link") continue;
    const std::string_view rel = child.attribute("rel").value();
    // In Atom a link without rel means "alternate", the page of the entry itself. Others, such as
    // "self" or "enclosure", are skipped, and the first fitting link wins.
    if (rel.empty() || rel == "alternate") {
      entry.link = well_formed(child.attribute("href").value());
      break;
    }
  }
  entry.published = first_text(node, {"published", "updated"});
  return entry;
}

// The noreturn mark matters in the switches of fetch_feed: their cases need no break after it, and
// control cannot run on into the next text.
[[noreturn]] void fail(const std::string& text) { throw kit::ValueError(text); }

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMegabyte = 1024 * 1024;
  // Only whole megabytes are shortened, so the text is exact: 10485760 gives "10 MB", 1500000
  // gives "1500000 Bytes".
  if (bytes >= kMegabyte && bytes % kMegabyte == 0) {
    return std::to_string(bytes / kMegabyte) + " MB";
  }
  return std::to_string(bytes) + " Bytes";
}

// `location` of a redirect read against the address that gave it.
std::string resolve_location(const std::string& base, const std::string& location) {
  const std::string lower = kit::ascii_lower(location);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return location;
  const std::size_t scheme_end = base.find("://");
  if (scheme_end == std::string::npos) return location;
  // A location starting with "//" names a new host but keeps the scheme; the substring up to
  // scheme_end + 1 includes the colon. This test must come before the one for a single "/", which
  // would match as well.
  if (location.rfind("//", 0) == 0) return base.substr(0, scheme_end + 1) + location;
  // The search starts behind "://", so its slashes are not taken for the start of the path.
  // Without a path, npos makes the origin the whole base.
  const std::size_t path_start = base.find_first_of("/?#", scheme_end + 3);
  const std::string origin = base.substr(0, path_start);
  if (location.rfind('/', 0) == 0) return origin + location;
  std::string path = path_start == std::string::npos ? "/" : base.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  // Replaces what follows the last slash of the base path: from "/blog/feed?x=1" the query is cut
  // first, and the location "rss.xml" then gives "/blog/rss.xml".
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// Other 3xx codes, such as 304, are not followed and end in fetch_feed as an HTTP status error.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The encoding that a byte-order mark, or the first bytes of "<?" in UTF-16 or UTF-32, show (the
// XML spec's appendix F), with the length of the mark; none for an ASCII-compatible start.
struct WideStart {
  const char* charset;
  std::size_t mark;
};
std::optional<WideStart> wide_start(std::string_view document) {
  // The order matters: the UTF-32LE mark begins with the two bytes of the UTF-16LE mark, so the
  // four-byte marks are tested first. Lengths are given explicitly because the strings contain NUL
  // bytes, at which a plain literal would end. Rows with mark 0 were recognised by the markup
  // itself, which must stay in the document.
  static constexpr struct {
    std::string_view start;
    WideStart wide;
  } kStarts[] = {
      {{"\xFF\xFE\x00\x00", 4}, {"UTF-32LE", 4}}, {{"\x00\x00\xFE\xFF", 4}, {"UTF-32BE", 4}},
      {{"\xFF\xFE", 2}, {"UTF-16LE", 2}},         {{"\xFE\xFF", 2}, {"UTF-16BE", 2}},
      {{"\x00\x00\x00<", 4}, {"UTF-32BE", 0}},    {{"<\x00\x00\x00", 4}, {"UTF-32LE", 0}},
      {{"\x00<\x00?", 4}, {"UTF-16BE", 0}},       {{"<\x00?\x00", 4}, {"UTF-16LE", 0}},
  };
  for (const auto& entry : kStarts) {
    if (document.starts_with(entry.start)) return entry.wide;
  }
  return std::nullopt;
}

// The encoding pseudo-attribute of a leading XML declaration, or "".
std::string declared_encoding(std::string_view document) {
  // The declaration counts only at the very first byte. wide_start has already dealt with UTF-16
  // and UTF-32, so a bytewise search is enough here.
  if (!document.starts_with("<?xml")) return {};
  const std::size_t end = document.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view declaration = document.substr(0, end);
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t' ||
                                     declaration[at] == '\r' || declaration[at] == '\n')) {
    ++at;
  }
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t' ||
                                     declaration[at] == '\r' || declaration[at] == '\n')) {
    ++at;
  }
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  // The value ends at the same kind of quote that opened it; encoding = 'iso-8859-1' gives
  // iso-8859-1, with the blanks around "=" skipped.
  const char quote = declaration[at];
  const std::size_t close = declaration.find(quote, at + 1);
  if (close == std::string_view::npos) return {};
  return std::string(declaration.substr(at + 1, close - at - 1));
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  std::size_t at = 0;
  // Starting at the first ";" skips the media type. The first charset parameter wins, with its
  // name in any case and its quotes removed: text/xml; Charset="utf-8" gives utf-8.
  while ((at = content_type.find(';', at)) != std::string_view::npos) {
    ++at;
    const std::size_t next = content_type.find(';', at);
    // For the last parameter next is npos, and the count next - at then reaches past the end,
    // which substr cuts to the rest of the text.
    const std::string_view parameter = kit::trim(content_type.substr(at, next - at));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        kit::ascii_lower(kit::trim(parameter.substr(0, equals))) != "charset") {
      continue;
    }
    std::string_view value = kit::trim(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return {};
}

// Tries the sources from surest to weakest: the first bytes, the XML declaration, the charset of
// the HTTP header, and finally UTF-8.
std::string feed_document_utf8(std::string_view document, std::string_view http_charset) {
  if (const std::optional<WideStart> wide = wide_start(document)) {
    // The result is used unchecked, so a charset added to the table of wide_start must be one the
    // decoder knows.
    return *kit::decode_to_utf8(document.substr(wide->mark), wide->charset);
  }
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (document.starts_with(kUtf8Mark)) {
    return *kit::decode_to_utf8(document.substr(kUtf8Mark.size()), "utf-8");
  }
  // In UTF-16 and UTF-32 every character of the markup has a NUL byte, and XML allows none in any
  // other encoding: on a document without one, a wide name is wrong, under whatever alias.
  const bool eight_bit = document.find('\0') == std::string_view::npos;
  for (const std::string& charset : {declared_encoding(document), std::string(http_charset)}) {
    // A document of plain one-byte characters that declares "UTF-16" would decode to nonsense;
    // skipping the name lets the next source decide.
    if (eight_bit && kit::is_utf16_or_utf32_charset(charset)) continue;
    if (std::optional<std::string> decoded = kit::decode_to_utf8(document, charset)) {
      return std::move(*decoded);
    }
  }
  if (kit::is_valid_utf8(document)) return std::string(document);
  // Last resort for bytes that are not valid UTF-8: the feed stays readable, with damaged
  // characters replaced.
  return *kit::decode_to_utf8(document, "utf-8");
}

ParsedFeed parse_feed(std::string_view document, std::string_view http_charset) {
  ParsedFeed feed;
  // Decoded here, so the parser reads UTF-8 whatever the declaration names.
  const std::string text = feed_document_utf8(document, http_charset);
  pugi::xml_document xml;
  // The encoding is fixed because the declaration, still in the text, may name the old one.
  const pugi::xml_parse_result parsed =
      xml.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    feed.bozo = true;
    return feed;
  }
  const pugi::xml_node root = xml.document_element();
  const std::string_view kind = local_name(root);
  if (kind == "rss" || kind == "RDF") {
    const pugi::xml_node channel = child_named(root, "channel");
    feed.title = first_text(channel, {"title"});
    // RSS 2.0 lists its items in the channel, RSS 1.0 beside it.
    const pugi::xml_node holder = kind == "rss" ? channel : root;
    for (const pugi::xml_node& child : holder.children()) {
      if (child.type() == pugi::node_element && local_name(child) == "item") {
        feed.entries.push_back(rss_item(child));
      }
    }
    // Items of an RDF document are still returned when its channel is absent, but bozo is set, so
    // callers can meet entries and bozo together.
    if (!channel) feed.bozo = true;
  } else if (kind == "feed") {
    feed.title = first_text(root, {"title"});
    for (const pugi::xml_node& child : root.children()) {
      if (child.type() == pugi::node_element && local_name(child) == "entry") {
        feed.entries.push_back(atom_entry(child));
      }
    }
  } else {
    feed.bozo = true;
  }
  return feed;
}

// One settings object for the whole process, created on first use. It is returned by reference, so
// a change is seen by whoever reads it afterwards.
FeedAccess& feed_access() {
  static FeedAccess access;
  return access;
}

ParsedFeed fetch_feed(const std::string& url, const FeedAccess& access) {
  const kit::HostResolver& resolver =
      access.resolver != nullptr ? *access.resolver : kit::system_resolver();
  // One deadline for the whole fetch: each hop is a request of its own (checked and pinned anew),
  // so each gets only what is left of it, and a chain of slow redirects cannot hold the feed loop
  // longer than one fetch may take.
  const auto deadline = std::chrono::steady_clock::now() + access.timeouts.total;
  std::string current = url;
  const auto time_left = [&deadline] {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail("Der Feed hat nicht rechtzeitig geantwortet.");
    return left;
  };
  for (int hop = 0;; ++hop) {
    // Called for its check alone: a hop whose time is used up fails before its host name is looked
    // up.
    time_left();
    kit::PublicTarget target;
    try {
      // Runs for redirect targets too, since a public server may redirect to an address inside the
      // local network.
      target = kit::check_public_url(current, resolver, {.allow_loopback = access.allow_loopback});
    } catch (const kit::PublicTargetError& error) {
      switch (error.reason()) {
        case kit::TargetRefusal::InvalidUrl:
          fail("Die Feed-Adresse ist ungültig.");
        case kit::TargetRefusal::Unresolved:
          fail("Der Server der Feed-Adresse wurde nicht gefunden.");
        case kit::TargetRefusal::NotPublicName:
        case kit::TargetRefusal::NotGlobal:
          break;
      }
      fail("Die Feed-Adresse führt zu keinem öffentlichen Server.");
    }

    kit::HttpRequest request;
    request.url = current;
    request.timeouts = access.timeouts;
    // Asked again here because the name lookup above has used some of the time.
    request.timeouts.total = time_left();
    request.max_body_bytes = access.max_bytes;
    request.public_document = true;
    request.headers = {
        {"Accept", "application/rss+xml, application/atom+xml, application/xml, text/xml"},
        {"User-Agent", "KavoDrell-DrellFeed/1.0"}};
    // The target belongs to this hop's address. Both it and the request are built anew in each
    // round, so nothing of the previous host carries over.
    kit::pin_to(request, target);

    kit::HttpResponse response;
    try {
      response = kit::HttpSession::for_this_thread().send(request);
    } catch (const kit::HttpError& error) {
      switch (error.kind()) {
        case kit::HttpErrorKind::Timeout:
          fail("Der Feed hat nicht rechtzeitig geantwortet.");
        case kit::HttpErrorKind::TooLarge:
          fail("Der Feed ist größer als " + size_text(access.max_bytes) + ".");
        case kit::HttpErrorKind::Refused:
          fail("Die Feed-Adresse führt zu keinem öffentlichen Server.");
        case kit::HttpErrorKind::Connection:
        case kit::HttpErrorKind::Status:
        case kit::HttpErrorKind::Other:
          break;
      }
      fail("Der Feed konnte nicht geladen werden.");
    }

    if (is_redirect(response.status)) {
      const std::optional<std::string> location = response.header("Location");
      // A redirect without a Location leads nowhere; it falls through to the status check and is
      // reported as, say, HTTP 302.
      if (location && !location->empty()) {
        // hop counts the redirects already followed: with max_redirects 3, hops 0 to 2 may
        // redirect and a redirect at hop 3 fails, so at most four requests are sent.
        if (hop >= access.max_redirects) fail("Der Feed leitet zu oft weiter.");
        current = resolve_location(current, *location);
        continue;
      }
    }
    if (response.status < 200 || response.status >= 300) {
      fail("Der Feed antwortete mit HTTP " + std::to_string(response.status) + ".");
    }
    // An empty body with a 2xx status is no fetch error; the parser finds no root element and the
    // feed comes back with bozo set.
    return parse_feed(response.body,
                      content_type_charset(response.header("Content-Type").value_or("")));
  }
}

}  // namespace kd::bot::social
