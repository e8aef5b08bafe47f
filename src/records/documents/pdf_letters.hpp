#pragma once

// The association's short formal letters: fixed templates filled with the user's values and laid
// out as a one-page PDF 1.4 file, written without a PDF library.

#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/json.hpp"

namespace kd::records::documents {

struct PdfTemplate {
  std::string id;
  std::string name;
  std::string category;
  std::string title;  // pattern with {{key}} placeholders
  std::vector<std::string> lines;
  std::vector<std::string> required;
};

// letter, membership, minutes, donation_acknowledgement, in that order.
const std::vector<PdfTemplate>& PDF_TEMPLATES();

struct RenderedPdf {
  std::string filename;
  std::string data;
  kit::Json meta;  // title, category, template
};

// One object per template with id, name, category and required_fields.
kit::Json list_pdf_templates();

// Fills the template with `values` (texts by key) and writes the letter. The key date falls back
// to the current local date of `clock`. Throws ValueError for an unknown template or missing
// required fields.
RenderedPdf render_pdf(std::string_view template_id, const kit::Json& values,
                       const kit::Clock& clock = kit::system_clock());

}  // namespace kd::records::documents
