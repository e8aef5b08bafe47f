/*
 * Checks the rendered PDF letters by their bytes, file names and metadata, and by what a real PDF
 * reader gets out of them. The tests go through one render helper with a fixed clock, so a letter
 * without its own date still comes out the same on every run. Sample values per template form a
 * valid starting point, and a test overwrites just the fields it is about. The checks then cut the
 * content stream out of the PDF and take the shown strings from it, still escaped and in
 * single-byte encoding. Many assertions address these strings by index, so a change to the line
 * order of a template shifts the expected positions.
 */
#include "records/documents/pdf_letters.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "store_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/testdata.hpp"

namespace kd::records::documents::testing {
namespace {

using ::testing::HasSubstr;

// The clock is a function-local static, so the returned reference stays valid for all later
// renders.
const kit::FixedClock& noon() {
  // Noon UTC lies on the same calendar day in every time zone a server runs in.
  static const kit::FixedClock clock(at("2026-03-07T12:00:00+00:00"));
  return clock;
}

RenderedPdf render(std::string_view id, const Json& values) {
  return render_pdf(id, values, noon());
}

// Turns the outcome into a string, so that a refusal and a success can both be compared with
// EXPECT_EQ. Just kit::ValueError is caught; another exception type leaves the helper and fails
// the test.
std::string value_error_of(std::string_view id, const Json& values) {
  try {
    render(id, values);
  } catch (const kit::ValueError& error) {
    return error.what();
  }
  return "(kein Fehler)";
}

// UTF-8 text of Latin-1 letters as the single bytes Windows-1252 gives them, and back.
std::string latin1(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // Lead bytes C2 and C3 cover U+0080 to U+00FF, the range that fits into one byte. The low two
    // bits of the lead become the top two bits of the result: C3 A4 gives C0 | 24 = E4, the letter
    // ä. Other bytes are copied unchanged.
    if (byte >= 0xC2 && byte <= 0xC3 && i + 1 < utf8.size()) {
      bytes +=
          static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      bytes += utf8[i];
    }
  }
  return bytes;
}

// Reverses latin1(): E4 splits into C0 | 3 = C3 and 80 | 24 = A4. It maps each byte to the code
// point of the same number, which holds for the umlauts but not for Windows-1252 characters in 80
// to 9F, such as the quotation mark 84.
std::string utf8_of_latin1(const std::string& bytes) {
  std::string utf8;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      utf8 += ch;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// The text between "stream\n" and "\nendstream".
std::string stream_of(const std::string& pdf) {
  // The 7 is the length of "stream\n". The first match is the opening keyword, because the same
  // letters inside "endstream" come later in the file.
  const std::size_t begin = pdf.find("stream\n") + 7;
  return pdf.substr(begin, pdf.find("\nendstream") - begin);
}

// The shown strings of the content stream, still escaped.
std::vector<std::string> shown_lines(const std::string& pdf) {
  std::vector<std::string> lines;
  for (const std::string& item : kit::splitlines(stream_of(pdf))) {
    // The shortest match is "() Tj" with 5 characters, an empty line of the letter. Dropping the
    // opening bracket and the four characters ") Tj" leaves size - 5, here 0, so empty lines stay
    // in the result and keep the indexes right. Operators such as "T*" are passed over.
    if (item.size() >= 5 && item.front() == '(' && item.substr(item.size() - 4) == ") Tj") {
      lines.push_back(item.substr(1, item.size() - 5));
    }
  }
  return lines;
}

// Fills the required fields of each template and sets a date, so the clock plays no part unless a
// test erases it. An id that matches none of the three branches gets the donation values.
Json sample_values(const std::string& id) {
  if (id == "letter") {
    return Json::parse(R"({"recipient": "Familie Berger", "address": "Lindenweg 4",
        "subject": "Einladung", "body": "Liebe Mitglieder,\nwir laden ein.", "date": "01.04.2025"})");
  }
  if (id == "membership") {
    return Json::parse(R"({"member_name": "Jana Koch", "member_number": "M-2024/17",
        "member_since": "2024-05-01", "date": "01.04.2025"})");
  }
  if (id == "minutes") {
    return Json::parse(R"({"meeting_title": "Vorstandssitzung", "participants": "Koch, Berger",
        "body": "Kasse geprueft.", "location": "Vereinsheim", "secretary": "Berger",
        "date": "01.04.2025"})");
  }
  return Json::parse(R"({"receipt_number": "Z-2025-001", "donor_name": "Paul Wolf",
      "amount": "120,00", "donation_date": "2025-03-01", "purpose": "Futter", "date": "01.04.2025"})");
}

TEST(PdfTemplates, ListsTheFourTemplates) {
  const Json list = list_pdf_templates();
  // ASSERT stops the test here on a wrong size, before the indexes below are used. The order of
  // the list is checked along with its contents.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], Json::parse(R"({"id": "letter", "name": "Vereinsbrief",
      "category": "Korrespondenz", "required_fields": ["recipient", "subject", "body"]})"));
  EXPECT_EQ(list[1]["id"], "membership");
  EXPECT_EQ(list[2]["id"], "minutes");
  EXPECT_EQ(list[3]["id"], "donation_acknowledgement");
  EXPECT_EQ(list[3]["required_fields"],
            Json::parse(R"(["receipt_number", "donor_name", "amount", "donation_date"])"));
}

TEST(PdfTemplates, RefusesUnknownTemplatesAndMissingFields) {
  EXPECT_EQ(value_error_of("brief", sample_values("letter")), "PDF-Vorlage wurde nicht gefunden.");
  // An absent field and one of blanks only both count as missing, and so does null in the next
  // case. The message names them in the order of the template's required fields.
  EXPECT_EQ(value_error_of("letter", Json::parse(R"({"recipient": "A", "subject": "   "})")),
            "Pflichtfelder fehlen: subject, body");
  EXPECT_EQ(value_error_of("membership", Json::parse(R"({"member_number": null})")),
            "Pflichtfelder fehlen: member_name, member_number, member_since");
  EXPECT_EQ(value_error_of("membership", Json::parse(R"({"member_name": "A", "member_number": 17,
      "member_since": 2020})")),
            "(kein Fehler)")
      << "numbers count as filled";
}

// The golden file: every byte of the layout for a two-line text.
TEST(PdfLetters, WritesTheFixedLayoutByteForByte) {
  const RenderedPdf pdf = render("membership", sample_values("membership"));
  // The stream is written out in full because its size feeds the /Length entry below. It ends at
  // "ET": the line feed before "endstream" is not part of the length.
  const std::string stream =
      "BT\n/F1 11 Tf\n50 790 Td\n14 TL\n"
      "(Hiermit bestaetigen wir die Mitgliedschaft von) Tj\nT*\n() Tj\nT*\n(Jana Koch) Tj\nT*\n"
      "(Mitgliedsnummer: M-2024/17) Tj\nT*\n(Mitglied seit: 2024-05-01) Tj\nT*\n() Tj\nT*\n"
      "(Diese Bestaetigung wurde am 01.04.2025 erstellt.) Tj\nT*\n() Tj\nT*\n"
      "(KavoDrell Tierschutz n.e.V.) Tj\nET";
  const std::string head =
      "%PDF-1.4\n%KavoDrell\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 "
      "5 0 R >> >> /Contents 4 0 R >>\nendobj\n"
      "4 0 obj\n<< /Length " +
      std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream\nendobj\n";
  // Object 5 follows the stream, so its offset depends on the text and is calculated. Objects 1 to
  // 4 start before the stream and have constant offsets: the two header lines take 9 + 11 = 20
  // bytes, and object 1 with its 49 bytes puts object 2 at 69.
  const std::size_t font_offset = head.size();
  const std::string font =
      "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
      ">>\nendobj\n";
  const std::size_t xref = font_offset + font.size();
  char entry5[32];
  // A table entry is exactly 20 bytes: ten digits, five digits, the type letter, the separating
  // blanks, and a blank plus line feed at the end. Losing the trailing blank would break the fixed
  // entry size that readers rely on.
  std::snprintf(entry5, sizeof entry5, "%010zu 00000 n \n", font_offset);
  const std::string expected = head + font + "xref\n0 6\n0000000000 65535 f \n" +
                               "0000000020 00000 n \n0000000069 00000 n \n"
                               "0000000126 00000 n \n0000000252 00000 n \n" +
                               entry5 + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
                               std::to_string(xref) + "\n%%EOF\n";
  EXPECT_EQ(pdf.data, expected);
  // The slash of the member number becomes a hyphen in the file name, while the title in the
  // metadata keeps it.
  EXPECT_EQ(pdf.filename, "Mitgliedsbestaetigung-M-2024-17.pdf");
  EXPECT_EQ(pdf.meta, Json::parse(R"({"title": "Mitgliedsbestaetigung M-2024/17",
      "category": "Mitglieder", "template": "membership"})"));
}

// Offsets of the table and the stream length must agree with the bytes for any content.
TEST(PdfLetters, CrossReferenceMatchesTheBytesOfEveryTemplate) {
  for (const PdfTemplate& letter : PDF_TEMPLATES()) {
    SCOPED_TRACE(letter.id);
    Json values = sample_values(letter.id);
    values["body"] = "Ein Text mit Umlauten \xc3\xa4\xc3\xb6 und (Klammern)\n\nund mehr.";
    const std::string data = render(letter.id, values).data;
    // The leading line feed keeps the search from matching inside "startxref". Adding 1 steps onto
    // the "x"; it also turns npos into 0, which the next line tests for.
    const std::size_t xref = data.find("\nxref\n") + 1;
    ASSERT_NE(xref, 0u);
    EXPECT_THAT(data, ::testing::EndsWith("startxref\n" + std::to_string(xref) + "\n%%EOF\n"));
    const std::vector<std::string> table = kit::splitlines(data.substr(xref));
    ASSERT_GE(table.size(), 8u);
    EXPECT_EQ(table[1], "0 6");
    EXPECT_EQ(table[2], "0000000000 65535 f ");
    const char* const fixed[] = {"0000000020", "0000000069", "0000000126", "0000000252"};
    for (int object = 1; object <= 5; ++object) {
      // Rows 0 to 2 are "xref", "0 6" and the free entry, so object 1 is in row 3 and object 5 in
      // row 7. That is why at least 8 rows are required above.
      const std::string& row = table[static_cast<std::size_t>(object) + 2];
      ASSERT_EQ(row.size(), 19u);  // plus the line feed: 20 bytes
      if (object <= 4) {
        EXPECT_EQ(row.substr(0, 10), fixed[object - 1]);
      }
      const std::size_t offset = std::stoul(row.substr(0, 10));
      // Each offset must land exactly on the object's header, such as "5 0 obj\n", which is 8
      // bytes long for a one-digit number.
      EXPECT_EQ(data.compare(offset, 8, std::to_string(object) + " 0 obj\n"), 0) << object;
    }
    const std::string stream = stream_of(data);
    EXPECT_THAT(data, HasSubstr("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n"));
  }
}

TEST(PdfLetters, EscapesValuesForTheContentStream) {
  struct Case {
    const char* value;
    const char* written;
  };
  // Brackets and backslashes get a backslash, since they would otherwise end or alter the PDF
  // string. Euro, dashes and the ellipsis are spelled in ASCII, umlauts and quotation marks become
  // one Windows-1252 byte, and a character without a replacement becomes a single "?", however
  // many UTF-8 bytes it had. Some literals are split because a hex escape takes every hex digit
  // after it: "\x9fe" would be read as one escape.
  const std::vector<Case> cases = {
      {"Einladung (2025)", "Einladung \\(2025\\)"},
      {"C:\\Verein\\(alt)", "C:\\\\Verein\\\\\\(alt\\)"},
      {"50 \xe2\x82\xac", "50 EUR"},
      {"A \xe2\x80\x93 B \xe2\x80\x94 C", "A - B - C"},
      {"usw\xe2\x80\xa6", "usw..."},
      {"M\xc3\xa4rz Stra\xc3\x9f"
       "e",
       "M\xe4rz Stra\xdf"
       "e"},
      {"\xe2\x80\x9eZitat\xe2\x80\x9c", "\x84Zitat\x93"},
      {"links \xe2\x86\x92 rechts \xf0\x9f\x90\xb6", "links ? rechts ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Json values = sample_values("letter");
    values["subject"] = c.value;
    const std::vector<std::string> lines = shown_lines(render("letter", values).data);
    ASSERT_GE(lines.size(), 6u);
    // With the one-line sample address the subject is at index 5, after recipient, address, blank
    // line, date and one more line.
    EXPECT_EQ(lines[5], c.written);
  }
}

TEST(PdfLetters, FileNamesKeepOnlySafeCharacters) {
  struct Case {
    const char* subject;
    std::string filename;
  };
  // Letters, digits, dot, underscore and hyphen survive. A run of other characters becomes one
  // hyphen, so " (" gives "-", and hyphens at either end are dropped. Umlauts are not
  // transliterated, and a subject made only of such characters leaves just ".pdf".
  const std::vector<Case> cases = {
      {"Einladung zur Jahreshauptversammlung (2025)",
       "Einladung-zur-Jahreshauptversammlung-2025.pdf"},
      {"  ../../etc/passwd  ", "..-..-etc-passwd.pdf"},
      {"Spende_2025.v2", "Spende_2025.v2.pdf"},
      {"\xc3\xa4\xc3\xb6\xc3\xbc !?", ".pdf"},
      {"\xc3\x9c"
       "bergabe Hund",
       "bergabe-Hund.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    Json values = sample_values("letter");
    values["subject"] = c.subject;
    EXPECT_EQ(render("letter", values).filename, c.filename);
  }
  Json values = sample_values("letter");
  values["subject"] = std::string(150, 'a');
  // The limit of 100 characters applies to the name before ".pdf" is added, so the whole name has
  // 104.
  EXPECT_EQ(render("letter", values).filename, std::string(100, 'a') + ".pdf");
}

TEST(PdfLetters, WrapsAtEightyEightLikeTheReference) {
  const RenderedPdf pdf =
      render("donation_acknowledgement", sample_values("donation_acknowledgement"));
  const std::vector<std::string> lines = shown_lines(pdf.data);
  // The first line has 83 characters. Adding " geprueft" would make 92, which is over 88, so the
  // word moves to the next line.
  const auto note = std::find(lines.begin(), lines.end(),
                              "Dieser Entwurf muss vor Verwendung durch Kassenwart/Vorstand und "
                              "fachlich-rechtlich");
  ASSERT_NE(note, lines.end());
  EXPECT_EQ(*(note + 1), "geprueft werden.");

  // Each reference case as the (optional) address gives exactly the reference lines, or one
  // empty line where the reference has none.
  const Json reference = test::load_testdata("textwrap-88.json");
  for (const Json& c : reference["cases"]) {
    const std::string text = c["text"];
    if (text.find_first_of("()\\") != std::string::npos) continue;  // escaping changes bytes
    SCOPED_TRACE(text);
    Json values = sample_values("letter");
    values["address"] = text;
    const std::vector<std::string> all = shown_lines(render("letter", values).data);
    std::vector<std::string> expected;
    // The reference lines are UTF-8, the shown strings hold single bytes, so the expected side is
    // converted before comparing.
    for (const Json& line : c["python_textwrap_wrap_88"]) expected.push_back(latin1(line));
    // Wrapping an empty text yields no lines in the reference, but the letter still prints one
    // empty line for the field.
    if (expected.empty()) expected.emplace_back();
    // Lines: recipient, the address lines, "", date.
    ASSERT_GT(all.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 1,
                                       all.begin() + 1 + static_cast<long>(expected.size())),
              expected);
    // The blank line and the date right after the address prove that it produced no extra lines,
    // which the range comparison alone would not notice.
    EXPECT_EQ(all[1 + expected.size()], "");
    EXPECT_EQ(all[2 + expected.size()], "01.04.2025");
  }
}

TEST(PdfLetters, KeepsParagraphsAndCutsAfterFiftyLines) {
  Json values = sample_values("letter");
  values["body"] = "Erster Absatz.\n\nZweiter Absatz.";
  std::vector<std::string> lines = shown_lines(render("letter", values).data);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 10),
            (std::vector<std::string>{"Erster Absatz.", "", "Zweiter Absatz."}));

  values = sample_values("minutes");
  std::string body;
  for (int i = 1; i <= 60; ++i) body += "Punkt " + std::to_string(i) + "\n";
  values["body"] = body;
  lines = shown_lines(render("minutes", values).data);
  // The limit covers the whole letter, not the body alone: 50 lines less the 8 before the body
  // leave room for points 1 to 42. What would follow, including the closing lines of the template,
  // is cut as well.
  ASSERT_EQ(lines.size(), 50u);
  // Eight lines come before the body.
  EXPECT_EQ(lines.back(), "Punkt 42");
}

TEST(PdfLetters, FillsDatesAndEmptyOptionalFields) {
  Json values = sample_values("minutes");
  // Three ways of leaving a field out: an erased date is filled from the clock in ISO form, while
  // a null location and an erased secretary leave their label standing without a trailing blank.
  values.erase("date");
  values["location"] = nullptr;
  values.erase("secretary");
  std::vector<std::string> lines = shown_lines(render("minutes", values).data);
  EXPECT_EQ(lines[3], "Datum: 2026-03-07");
  EXPECT_EQ(lines[4], "Ort:");
  EXPECT_EQ(lines.back(), "Protokollfuehrung:");

  values["date"] = "01.04.2025";
  lines = shown_lines(render("minutes", values).data);
  EXPECT_EQ(lines[3], "Datum: 01.04.2025");

  // Placeholders are replaced once; a value is never read as a pattern.
  values["meeting_title"] = "{{date}} {{nichts}} {x}";
  lines = shown_lines(render("minutes", values).data);
  EXPECT_EQ(lines[2], "Thema: {{date}} {{nichts}} {x}");
  // The title in the metadata is filled from the same values and must leave the braces in them
  // alone too.
  EXPECT_EQ(render("minutes", values).meta["title"], "Protokoll {{date}} {{nichts}} {x}");
}

// --- with a real PDF reader ------------------------------------------------------------------

std::string run(const std::string& command) {
  std::string output;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return output;
  char buffer[4096];
  // fread returns 0 at the end of the output or on a read error, which ends the loop. Appending by
  // count keeps zero bytes and a partly filled buffer intact.
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
    output.append(buffer, n);
  }
  return output;
}

bool have_poppler() { return std::system("pdfinfo -v >/dev/null 2>&1") == 0; }

TEST(PdfLetters, EveryTemplateOpensInAPdfReader) {
  // Without the tools the test is reported as skipped rather than failed, so the suite also runs
  // on machines that lack them.
  if (!have_poppler()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) fehlt";
  test::TempDir dir;
  for (const PdfTemplate& letter : PDF_TEMPLATES()) {
    SCOPED_TRACE(letter.id);
    Json values = sample_values(letter.id);
    values["body"] =
        "Gr\xc3\xbc\xc3\x9f"
        "e an alle (und \\ Co.), Kosten 5 \xe2\x82\xac";
    const RenderedPdf pdf = render(letter.id, values);
    const fs::path file = dir.path() / pdf.filename;
    write_file(file, pdf.data);

    const std::string info = run("pdfinfo '" + file.string() + "' 2>&1");
    EXPECT_THAT(info, ::testing::ContainsRegex("Pages: +1\n"));
    EXPECT_THAT(info, HasSubstr("595 x 842 pts (A4)"));
    EXPECT_THAT(info, ::testing::ContainsRegex("PDF version: +1\\.4"));
    EXPECT_THAT(info, ::testing::Not(HasSubstr("Error")));

    const std::string text = run("pdftotext -enc UTF-8 '" + file.string() + "' - 2>&1");
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Error")));
    std::vector<std::string> got;
    for (const std::string& line : kit::splitlines(text)) {
      // Blank lines and outer blanks depend on how the reader lays out the page, so they are
      // removed here; empty lines are left out of the expected side as well.
      if (!kit::strip(line).empty()) got.push_back(std::string(kit::strip(line)));
    }
    // Every filled line comes back, in order.
    std::vector<std::string> expected;
    for (std::string line : shown_lines(pdf.data)) {
      if (line.empty()) continue;
      std::string plain;
      for (std::size_t i = 0; i < line.size(); ++i) {
        // Undoes the escaping: the backslash is skipped and the character after it is taken as it
        // is, so "\(" gives "(" and a doubled backslash gives one.
        if (line[i] == '\\') ++i;
        plain += line[i];
      }
      expected.push_back(plain);
    }
    // pdftotext was asked for UTF-8, so the single bytes are converted back. This works because
    // the texts used here contain no characters from 80 to 9F; the euro sign has already become
    // "EUR".
    for (std::string& line : expected) line = utf8_of_latin1(line);
    EXPECT_EQ(got, expected);
    // Of the templates, these two print the body field; the others accept the extra value without
    // showing it.
    if (letter.id == "letter" || letter.id == "minutes") {
      EXPECT_THAT(text, HasSubstr("Gr\xc3\xbc\xc3\x9f"
                                  "e an alle (und \\ Co.), Kosten 5 EUR"));
    }
  }
}

}  // namespace
}  // namespace kd::records::documents::testing
