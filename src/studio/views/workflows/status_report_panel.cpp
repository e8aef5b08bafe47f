/*
 * Shows the server's status report as one rich text label and saves the server's CSV form of it. A
 * refresh fetches the answer, turns it into a finished Report of two strings and only then hands
 * it to the labels. The export asks for a path first, then downloads and writes within one call.
 * Both run through the same flow, and neither starts before refresh() or export_csv() is called.
 */
#include "studio/views/workflows/status_report_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <string>

#include "kit/errors.hpp"
#include "link/remote_client.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

namespace kd::studio::views::workflows::status_report {

namespace {

using kit::Json;

const QString kTitle = QStringLiteral("Vereinsstatus");

common::FlowOptions report_flow() {
  common::FlowOptions options;
  options.threads = 2;
  options.shared_client = true;
  return options;
}

// What a load shows.
struct Report {
  QString time;
  QString html;
};

// Text taken from the answer must pass through here before it joins the HTML, or a "<" in a value
// would be read as markup by the rich text label.
QString escaped(const Json& value) { return common::rich_escape(common::cell_text(value)); }

}  // namespace

const std::vector<Block>& BLOCKS() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The key is the member name looked up in the answer, the heading only what is shown.
  static const std::vector<Block> blocks = {
      {"members", QStringLiteral("Mitglieder")},
      {"workflows", QStringLiteral("Vorgänge & Aufgaben")},
      {"documents", QStringLiteral("Dokumente")},
      {"operations", QStringLiteral("Einsätze")},
      {"partnerships", QStringLiteral("Kooperationen")},
      {"animal_welfare", QStringLiteral("Tier- & Fallakten")},
  };
  return blocks;
}

QString report_html(const Json& answer) {
  QString html;
  for (const Block& block : BLOCKS()) {
    const Json& figures = common::json_member(answer, block.key);
    // A null block is accepted and still shows its heading over an empty paragraph. Another type,
    // such as a list or a number, stops the whole report instead of showing half of it.
    if (!figures.is_null() && !figures.is_object()) {
      throw kit::ValueError(std::string("Der Statusbericht ist ungültig: Der Block „") + block.key +
                            "“ ist kein Objekt.");
    }
    QStringList parts;
    if (figures.is_object()) {
      for (const auto& [name, value] : figures.items()) {
        // Names and values are escaped one by one, before joining. A block with open 3 and done 5
        // becomes "open: 3 · done: 5".
        parts.append(common::rich_escape(name) + QStringLiteral(": ") + escaped(value));
      }
    }
    // Both texts go into a single arg() call, which fills the markers in one pass. With two
    // chained calls, a "%2" inside the first text would be taken for a marker.
    html += QStringLiteral("<h3>%1</h3><p>%2</p>")
                .arg(common::rich_escape(block.heading), parts.join(QStringLiteral(" · ")));
  }
  const Json& attention = common::json_member(answer, "attention");
  if (!attention.is_null() && !attention.is_array()) {
    throw kit::ValueError("Der Statusbericht ist ungültig: „attention“ ist keine Liste.");
  }
  // Null and an empty list both leave the section out, heading included, so the heading appears
  // only with at least one entry below it.
  if (attention.is_array() && !attention.empty()) {
    html += QStringLiteral("<h3>Handlungsbedarf</h3><ul>");
    for (const Json& entry : attention) {
      if (!entry.is_object()) {
        throw kit::ValueError(
            "Der Statusbericht ist ungültig: Ein Eintrag unter „attention“ ist kein Objekt.");
      }
      html += QStringLiteral("<li>%1: %2</li>")
                  .arg(escaped(common::json_member(entry, "label")),
                       escaped(common::json_member(entry, "count")));
    }
    html += QStringLiteral("</ul>");
  }
  return html;
}

StatusReportPanel::StatusReportPanel(QWidget* parent)
    : QWidget(parent), flow_(this, kTitle, report_flow()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  auto* row = new QHBoxLayout();
  time_ = common::plain_label(QStringLiteral("Noch kein Bericht geladen"), this);
  refresh_button_ = new QPushButton(QStringLiteral("↻ Statusbericht aktualisieren"), this);
  export_button_ = new QPushButton(QStringLiteral("CSV exportieren"), this);
  row->addWidget(time_);
  row->addWidget(refresh_button_);
  row->addWidget(export_button_);
  row->addStretch();
  column->addLayout(row);

  // The report scrolls where the window is lower than its sections.
  auto* scroll = new QScrollArea(this);
  // Lets the holder follow the width of the view, which the label's word wrap needs; the text then
  // grows downwards and scrolls.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget(scroll);
  auto* holder_column = new QVBoxLayout(holder);
  holder_column->setContentsMargins(0, 0, 0, 0);
  report_ = new QLabel(holder);
  report_->setObjectName(QStringLiteral("StatusReport"));
  report_->setTextFormat(Qt::RichText);
  report_->setWordWrap(true);
  report_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A dark box in every theme, so its text is light in every theme.
  report_->setStyleSheet(QStringLiteral(
      "QLabel#StatusReport { padding: 18px; background: #13283B; border: 1px solid #28465F; "
      "border-radius: 10px; font-size: 15px; color: #e8eef5; }"));
  holder_column->addWidget(report_);
  // Takes the spare height below the label, so a short report keeps its box small and at the top.
  holder_column->addStretch(1);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);

  connect(refresh_button_, &QPushButton::clicked, this, &StatusReportPanel::refresh);
  connect(export_button_, &QPushButton::clicked, this, &StatusReportPanel::export_csv);
  flow_.add_button(refresh_button_);
  flow_.add_button(export_button_);
}

void StatusReportPanel::refresh() {
  flow_.load(
      [](link::RemoteControlClient& client) {
        // Fetching and formatting both happen before a Report exists. When report_html() throws,
        // there is none to show, so the time and the text on screen stay a matching pair.
        const Json answer = client.association_status_report();
        return Report{QStringLiteral("Erstellt: ") +
                          common::date_time_text(common::json_member(answer, "generated_at")),
                      report_html(answer)};
      },
      [this](const Report& report) {
        time_->setText(report.time);
        report_->setText(report.html);
      });
}

void StatusReportPanel::export_csv() {
  const QString path = dialogs::FileDialogs::get_save_file_name(
      this, QStringLiteral("Vereinsstatus exportieren"),
      QStringLiteral("KavoDrell-Vereinsstatus.csv"), QStringLiteral("CSV (*.csv)"));
  // An empty path means that no file was chosen; the export ends before the server is asked.
  if (path.isEmpty()) return;
  flow_.call(
      [file = chosen_file(path)](link::RemoteControlClient& client) {
        save_download(file, client.association_status_report_csv());
      },
      [this] {
        dialogs::MessageBoxes::information(this, kTitle,
                                           QStringLiteral("Der Bericht wurde exportiert."));
      });
}

}  // namespace kd::studio::views::workflows::status_report
