/*
 * Turns a template and a set of values into the bytes of a one-page PDF. render_pdf picks the
 * template, checks its required fields and settles date and title; layout_lines then fills and
 * wraps the text, content_stream turns the lines into drawing commands, and pdf_file puts the
 * object structure around them. Text is UTF-8 until escape_line makes it Windows-1252, the
 * encoding the font object declares, so everything after that handles bytes. The template table is
 * the one piece of shared state and is not changed once built.
 */
#include "records/documents/pdf_letters.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/documents/document_support.hpp"

namespace kd::records::documents {

using kit::Json;

namespace {

// Applied before escape_line runs, so escaping backslashes do not use up width, while a euro sign
// still grows to three letters after wrapping.
constexpr std::size_t kWrapWidth = 88;
constexpr std::size_t kMaxLines = 50;
// Limits the name without its suffix; with ".pdf" a file name reaches at most 104 characters.
constexpr std::size_t kMaxFilenameLength = 100;

// Each entry follows the member order of PdfTemplate: id, name, category, title, lines, required.
// A required key has to be spelled exactly like its placeholder. Keys left out of the last list,
// such as address, location or purpose, are optional and simply print as nothing.
std::vector<PdfTemplate> build_templates() {
  return {
      {"letter",
       "Vereinsbrief",
       "Korrespondenz",
       "{{subject}}",
       {"{{recipient}}", "{{address}}", "", "{{date}}", "", "{{subject}}", "", "{{body}}", "",
        "Mit freundlichen Gruessen", "KavoDrell Tierschutz n.e.V."},
       {"recipient", "subject", "body"}},
      {"membership",
       "Mitgliedsbestaetigung",
       "Mitglieder",
       "Mitgliedsbestaetigung {{member_number}}",
       {"Hiermit bestaetigen wir die Mitgliedschaft von", "", "{{member_name}}",
        "Mitgliedsnummer: {{member_number}}", "Mitglied seit: {{member_since}}", "",
        "Diese Bestaetigung wurde am {{date}} erstellt.", "", "KavoDrell Tierschutz n.e.V."},
       {"member_name", "member_number", "member_since"}},
      {"minutes",
       "Sitzungsprotokoll",
       "Vorstand",
       "Protokoll {{meeting_title}}",
       {"Sitzungsprotokoll", "", "Thema: {{meeting_title}}", "Datum: {{date}}", "Ort: {{location}}",
        "Teilnehmende: {{participants}}", "", "Beschluesse und Ergebnisse", "{{body}}", "",
        "Protokollfuehrung: {{secretary}}"},
       {"meeting_title", "participants", "body"}},
      {"donation_acknowledgement",
       "Zuwendungsbestaetigung - Entwurf",
       "Finanzen",
       "Zuwendungsbestaetigung {{receipt_number}}",
       {"Zuwendungsbestaetigung - ENTWURF", "", "Nummer: {{receipt_number}}",
        "Zuwendende Person: {{donor_name}}", "Betrag: {{amount}} EUR",
        "Datum der Zuwendung: {{donation_date}}", "Zweck: {{purpose}}", "",
        "Dieser Entwurf muss vor Verwendung durch Kassenwart/Vorstand und fachlich-rechtlich "
        "geprueft werden.",
        "", "Erstellt am {{date}}"},
       {"receipt_number", "donor_name", "amount", "donation_date"}},
  };
}

std::string local_date(const kit::Clock& clock) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
  // localtime_r writes into this local struct, so concurrent calls share no buffer as they would
  // with localtime.
  std::tm local{};
  ::localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

// Plain ASCII ranges keep the result independent of the locale and well defined for negative char
// values, which the bytes of an umlaut can be.
bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces every {{key}}; a key without a value gives the empty text.
std::string fill(std::string_view pattern, const Json& values, const std::string& date) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    // Text that only resembles a placeholder is copied one character at a time, so the scan can
    // still match one brace later: "{{{date}}" gives "{" followed by the date. Inserted values are
    // not scanned again, so braces typed by a user stay as they are.
    if (pattern.compare(i, 2, "{{") == 0) {
      std::size_t end = i + 2;
      while (end < pattern.size() && is_key_char(pattern[end])) ++end;
      if (end > i + 2 && pattern.compare(end, 2, "}}") == 0) {
        const std::string key(pattern.substr(i + 2, end - i - 2));
        // The date comes from the argument, not from the values, because render_pdf has already
        // applied the fallback to today.
        out += key == "date" ? date : detail::member_text(values, key);
        i = end + 2;
        continue;
      }
    }
    out.push_back(pattern[i]);
    ++i;
  }
  return out;
}

// Next code point of UTF-8 text; an ill-formed byte reads as U+FFFD and is consumed alone.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // Lead bytes 0x80 to 0xC1 and above 0xF4 match no branch and keep length 0, which marks them as
  // ill-formed. For "ä" (C3 A4) the lead gives 3, and the loop below makes it 3 * 64 + 0x24 =
  // 0xE4.
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  }
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule out three- and four-byte forms of smaller values,
  // surrogates, or values past 0x10FFFF, so the finished code point is checked too.
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

// The Windows-1252 byte of a code point, or '?' where the code page has none.
char windows_1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // Index k stands for byte 0x80 + k, so U+201E at index 4 becomes 0x84. A zero marks a byte
  // without a character.
  static constexpr std::array<char32_t, 32> kHigh = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (std::size_t k = 0; k < kHigh.size(); ++k) {
    if (kHigh[k] != 0 && kHigh[k] == cp) return static_cast<char>(0x80 + k);
  }
  return '?';
}

// Works in two passes: first every code point becomes Windows-1252 bytes or an ASCII substitute,
// then backslashes and parentheses get a backslash, since they would otherwise end or alter the
// PDF string. "(2)" becomes "\(2\)".
std::string escape_line(std::string_view line) {
  std::string bytes;
  std::size_t i = 0;
  while (i < line.size()) {
    const char32_t cp = next_code_point(line, i);
    switch (cp) {
      case 0x20AC:
        bytes += "EUR";
        break;
      case 0x2013:
      case 0x2014:
        bytes += '-';
        break;
      case 0x2026:
        bytes += "...";
        break;
      default:
        bytes += windows_1252(cp);
    }
  }
  std::string escaped;
  escaped.reserve(bytes.size());
  for (const char c : bytes) {
    if (c == '\\' || c == '(' || c == ')') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::vector<std::string> layout_lines(const PdfTemplate& letter, const Json& values,
                                      const std::string& date) {
  std::vector<std::string> out;
  for (const std::string& line : letter.lines) {
    std::vector<std::string> pieces = kit::splitlines(fill(line, values, date));
    // A blank template line, or a placeholder without a value, yields no pieces; the empty entry
    // keeps its vertical gap. The same holds for blank lines inside a value after wrapping.
    if (pieces.empty()) pieces.emplace_back();
    for (const std::string& piece : pieces) {
      std::vector<std::string> wrapped = kit::textwrap_wrap(piece, kWrapWidth);
      if (wrapped.empty()) wrapped.emplace_back();
      for (std::string& part : wrapped) out.push_back(std::move(part));
    }
  }
  // Whatever exceeds the page is dropped from the end without an error, so a long body can push
  // out the closing lines.
  if (out.size() > kMaxLines) out.resize(kMaxLines);
  return out;
}

std::string content_stream(const std::vector<std::string>& lines) {
  std::string stream = "BT\n/F1 11 Tf\n50 790 Td\n14 TL";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // T* moves down by the leading set with TL. The first line is skipped because Td has already
    // placed it.
    if (k > 0) stream += "\nT*";
    stream += "\n(" + escape_line(lines[k]) + ") Tj";
  }
  stream += "\nET";
  return stream;
}

std::string pdf_file(const std::string& stream) {
  // Entry k becomes object k + 1, and references such as "4 0 R" rely on that order. Length counts
  // exactly the stream's bytes, without the line breaks next to the stream keywords.
  const std::array<std::string, 5> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> "
      ">> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  std::string out = "%PDF-1.4\n%KavoDrell\n";
  std::array<std::size_t, 5> offsets{};
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    // Taken before the object is appended, because the table needs the byte where "1 0 obj"
    // begins. The two header lines are 9 and 11 bytes long, so the first offset is 20.
    offsets[k] = out.size();
    out += std::to_string(k + 1) + " 0 obj\n" + bodies[k] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 6\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[32];
    // PDF requires entries of exactly 20 bytes, hence the ten-digit padding and the space before
    // the line break.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Each run of other bytes becomes one hyphen, so both bytes of an umlaut give a single one:
// "Protokoll März" becomes "Protokoll-M-rz.pdf". Hyphens at either end are cut before the length
// limit applies.
std::string file_name_for(std::string_view title) {
  std::string name;
  bool in_run = false;
  for (const char c : title) {
    const bool keep = is_key_char(c) || c == '.' || c == '-';
    if (keep) {
      name += c;
      in_run = false;
    } else if (!in_run) {
      name += '-';
      in_run = true;
    }
  }
  const std::size_t first = name.find_first_not_of('-');
  name =
      first == std::string::npos ? "" : name.substr(first, name.find_last_not_of('-') - first + 1);
  if (name.size() > kMaxFilenameLength) name.resize(kMaxFilenameLength);
  return name + ".pdf";
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers into it,
// like the one render_pdf holds, stay valid.
const std::vector<PdfTemplate>& PDF_TEMPLATES() {
  static const std::vector<PdfTemplate> templates = build_templates();
  return templates;
}

Json list_pdf_templates() {
  Json list = Json::array();
  for (const PdfTemplate& letter : PDF_TEMPLATES()) {
    Json entry = Json::object();
    entry["id"] = letter.id;
    entry["name"] = letter.name;
    entry["category"] = letter.category;
    entry["required_fields"] = letter.required;
    list.push_back(std::move(entry));
  }
  return list;
}

RenderedPdf render_pdf(std::string_view template_id, const Json& values, const kit::Clock& clock) {
  const PdfTemplate* letter = nullptr;
  for (const PdfTemplate& candidate : PDF_TEMPLATES()) {
    if (candidate.id == template_id) letter = &candidate;
  }
  if (!letter) throw kit::ValueError("PDF-Vorlage wurde nicht gefunden.");

  // Collects every missing key in template order, so one error names them all. A value of nothing
  // but whitespace counts as missing, and values that are no object miss every field.
  std::string missing;
  for (const std::string& key : letter->required) {
    if (kit::strip(detail::member_text(values, key)).empty()) {
      if (!missing.empty()) missing += ", ";
      missing += key;
    }
  }
  if (!missing.empty()) throw kit::ValueError("Pflichtfelder fehlen: " + missing);

  std::string date = detail::member_text(values, "date");
  if (date.empty()) date = local_date(clock);

  std::string title(kit::strip(fill(letter->title, values, date)));
  if (title.empty()) title = letter->name;

  RenderedPdf result;
  // The data holds raw Windows-1252 bytes and may not be valid UTF-8, so it must be passed on as
  // binary, not as JSON text.
  result.data = pdf_file(content_stream(layout_lines(*letter, values, date)));
  result.filename = file_name_for(title);
  result.meta = Json::object();
  result.meta["title"] = title;
  result.meta["category"] = letter->category;
  result.meta["template"] = std::string(template_id);
  return result;
}

}  // namespace kd::records::documents
