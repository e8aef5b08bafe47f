/*
 * Shows a year's fundraising workspace in tabs under a row of figures and sends the user's changes
 * to the server. refresh() loads the whole workspace in one request and hands it to show(), which
 * refills the cards, the tables and the project list for the dialogs. An action takes the selected
 * record where it needs one, asks a form for the body where there is one and passes a client call
 * to change(), after which flow_ reloads through refresh(). Since callbacks touch these widgets,
 * flow_ is shut down first on destruction.
 */
#include "studio/views/finance/fundraising_panel.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/finance/export_writer.hpp"
#include "studio/views/finance/finance_format.hpp"
#include "studio/views/finance/fundraising_dialogs.hpp"

namespace kd::studio::views::finance {

namespace {

using common::Cell;
using common::Column;
using common::id_text;
using common::json_member;
using common::list_member;
using dialogs::MessageBoxes;
using kit::Json;

const QString kTitle = QStringLiteral("Spenden & Fördermittel");

// One figure: `key` names the member of the dashboard and also the entry in cards_; `money`
// selects the money format over a plain count.
struct CardSpec {
  const char* key;
  const char* title;
  bool money;
};

// Both the constructor and show() walk this list, so each label that show() sets has been created;
// a figure added here appears without further code.
constexpr std::array<CardSpec, 5> kCards = {{
    {"donor_count", "Spender", false},
    {"donation_total", "Spenden gesamt", true},
    {"active_projects", "Aktive Projekte", false},
    {"receipt_review_count", "Bescheinigungen in Prüfung", false},
    {"open_grants", "Offene Förderakten", false},
}};

// The panel's cells: empty for absent, empty text, 0 and false.
Column cell(const char* header, std::string key, Cell rule = Cell::EmptyWhenFalse) {
  return common::column(QString::fromUtf8(header), std::move(key), rule);
}

Column yes_no(const char* header, std::string key) {
  // Leaves no cell empty: a value that is not truthy reads "Nein". The key is moved into the
  // lambda, so the column owns it for as long as the table asks for texts.
  return Column{QString::fromUtf8(header), [key = std::move(key)](const Json& record) {
                  return kit::truthy(json_member(record, key.c_str())) ? QStringLiteral("Ja")
                                                                       : QStringLiteral("Nein");
                }};
}

Column money(const char* header, std::string key) {
  return money_column(QString::fromUtf8(header), std::move(key));
}

QString figure(const Json& dashboard, const CardSpec& spec) {
  const Json& value = json_member(dashboard, spec.key);
  if (spec.money) return _euro(value);
  // Under this rule cell_text turns 0 into an empty text, which suits a table but not a card; so 0
  // and a missing count both become "0", while 12 stays "12".
  const QString text = common::cell_text(value, Cell::EmptyWhenFalse);
  return text.isEmpty() ? QStringLiteral("0") : text;
}

// The panel's table: the columns fit their contents, the second takes the room the others leave.
common::RecordTable* panel_table(std::vector<Column> columns, QWidget* parent) {
  auto* table = new common::RecordTable(std::move(columns), parent);
  // Sized by the first hundred rows: measuring a whole year's records would cost more than
  // filling them.
  table->horizontalHeader()->setResizeContentsPrecision(100);
  // Counts from 0, so this is the second column of each list below, such as "E-Mail" for donors;
  // reordering a list changes which column stretches.
  table->set_stretch_column(1);
  return table;
}

// Fills a table from a list of the answer and selects its first row.
void fill(common::RecordTable* table, const Json& workspace, const char* key) {
  table->set_records(list_member(workspace, key));
  // A refill selects row 0 again, whatever was selected before, so the buttons that act on a
  // record have one right after loading. An empty list selects nothing, and those buttons then do
  // nothing (see with_selected).
  if (table->rowCount() > 0) table->selectRow(0);
}

}  // namespace

// Builds the page but requests nothing itself; the cards show "–" until show() has run.
FundraisingPanel::FundraisingPanel(std::function<int()> year_provider, QWidget* parent)
    : QWidget(parent),
      year_provider_(std::move(year_provider)),
      flow_(this, kTitle,
            common::FlowOptions{.threads = 2,
                                .shared_client = true,
                                .load_mode = common::LoadMode::NewestOnly,
                                .lead = {}}) {
  // After a change the flow reloads through refresh(), which asks year_provider_ anew, so the data
  // follow the year chosen at that time.
  flow_.set_reload([this] { refresh(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(
      amber_note(QStringLiteral("Fachliches Freigabe-Gate: Vor produktivem Versand müssen "
                                "Zuwendungsbestätigungen und Steuer-/Fördermittelexporte durch "
                                "Vereinsbuchhaltung oder Steuerberatung geprüft werden."),
                 this));

  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  for (const CardSpec& spec : kCards) {
    const FigureCard card =
        figure_card(QString::fromUtf8(spec.title), QStringLiteral("#38bdf8"), false, this);
    cards_[QString::fromLatin1(spec.key)] = card.value;
    cards->addWidget(card.frame, 1);
  }
  layout->addLayout(cards);

  // Every action opens a form on, or acts on, what was loaded: off until the first answer is
  // shown and while a change and its reload are on their way.
  const auto button = [this](const char* text, auto action) {
    auto* made = new QPushButton(QString::fromUtf8(text), this);
    // The panel is the context object, so the connection ends with it and a handler cannot run on
    // a destroyed panel.
    connect(made, &QPushButton::clicked, this, action);
    flow_.add_form_button(made);
    return made;
  };

  // The tables are made before the tabs because tab() takes the pointer at once, while the
  // handlers read the member only at the click.
  donors_ = panel_table({cell("Name", "name"), cell("E-Mail", "email"), cell("Telefon", "phone"),
                         yes_no("Anonym", "anonymous"), yes_no("Wiederkehrend", "recurring"),
                         cell("Spenden", "donation_count"), money("Summe", "donation_total")},
                        this);
  donations_ = panel_table({cell("Nummer", "number"), cell("Datum", "date"),
                            cell("Spender", "donor"), money("Betrag", "amount"),
                            cell("Zweckbindung", "restriction"), cell("Projekt", "project_title"),
                            Column{QStringLiteral("Bescheinigung"),
                                   [](const Json& record) {
                                     // Shows just whether the donation already has a receipt, not
                                     // which: a receipt_id reads "Vorhanden", none "Offen".
                                     return kit::truthy(json_member(record, "receipt_id"))
                                                ? QStringLiteral("Vorhanden")
                                                : QStringLiteral("Offen");
                                   }}},
                           this);
  projects_table_ = panel_table(
      {cell("Projekt", "title"), cell("Status", "status"), money("Planbudget", "planned_budget"),
       money("Spenden", "donation_total"), money("Fördermittel", "grant_total"),
       money("Verwendet", "used_total"), money("Verfügbar", "available")},
      this);
  receipts_ = panel_table(
      {Column{QStringLiteral("Nummer"),
              [](const Json& record) {
                const QString number =
                    common::cell_text(json_member(record, "number"), Cell::EmptyWhenFalse);
                return number.isEmpty() ? QStringLiteral("noch nicht vergeben") : number;
              }},
       Column{QStringLiteral("Status"),
              [](const Json& record) {
                // Shows the German label, for example "In Prüfung" for "review"; a status missing
                // from RECEIPT_STATUS stays readable as its key.
                return receipt_status_label(common::cell_text(json_member(record, "status")));
              }},
       cell("Revision", "revision"), cell("Spender", "donor"),
       cell("Spendendatum", "donation_date"), money("Betrag", "amount"),
       cell("Freigegeben", "issued_at", Cell::DateTime)},
      this);
  grants_ =
      panel_table({cell("Titel", "title"), cell("Fördergeber", "funder"), cell("Status", "status"),
                   money("Beantragt", "amount_requested"), money("Bewilligt", "amount_approved"),
                   cell("Nächste Frist", "next_deadline"),
                   cell("Offene Nachweise", "evidence_open"), cell("Projekt", "project_title")},
                  this);

  tabs_ = new QTabWidget(this);
  tabs_->addTab(
      tab({button("Spender anlegen",
                  [this] {
                    // nullptr means no record, so the form opens for a new donor. Without a body,
                    // nothing is sent.
                    if (const std::optional<Json> body = common::ask_form<DonorDialog>(nullptr, this)) {
                      // The body is copied into the call, since the local optional is gone once
                      // the handler returns and the call may run later. The other actions do the
                      // same.
                      change([body = *body](link::RemoteControlClient& client) {
                        return client.create_finance_donor(body);
                      });
                    }
                  }),
           button("Spender bearbeiten",
                  [this] {
                    // The id comes from the row that was selected when the button was pressed, so
                    // a reload or another selection while the form is open cannot redirect the
                    // update.
                    with_selected(donors_, [this](const Json& donor) {
                      if (const std::optional<Json> body = common::ask_form<DonorDialog>(donor, this)) {
                        change([id = id_text(json_member(donor, "id")),
                                body = *body](link::RemoteControlClient& client) {
                          return client.update_finance_donor(id, body);
                        });
                      }
                    });
                  })},
          donors_),
      QStringLiteral("Spenderkartei"));
  tabs_->addTab(
      tab({button("Spende erfassen",
                  [this] {
                    // projects_ is the list of the last answer, so a project created here is on
                    // offer once the reload after its creation has arrived.
                    if (const std::optional<Json> body = common::ask_form<DonationDialog>(projects_, this)) {
                      change([body = *body](link::RemoteControlClient& client) {
                        return client.create_finance_donation(body);
                      });
                    }
                  }),
           button("Bescheinigungsentwurf",
                  [this] {
                    with_selected(donations_, [this](const Json& donation) {
                      change([id = id_text(json_member(donation, "id"))](
                                 link::RemoteControlClient& client) {
                        return client.create_fundraising_receipt(id);
                      });
                    });
                  })},
          donations_),
      QStringLiteral("Spenden"));
  tabs_->addTab(
      tab({button("Projekt anlegen",
                  [this] {
                    if (const std::optional<Json> body = common::ask_form<ProjectDialog>(nullptr, this)) {
                      change([body = *body](link::RemoteControlClient& client) {
                        return client.create_finance_project(body);
                      });
                    }
                  }),
           button("Projekt bearbeiten",
                  [this] {
                    with_selected(projects_table_, [this](const Json& project) {
                      if (const std::optional<Json> body = common::ask_form<ProjectDialog>(project, this)) {
                        change([id = id_text(json_member(project, "id")),
                                body = *body](link::RemoteControlClient& client) {
                          return client.update_finance_project(id, body);
                        });
                      }
                    });
                  }),
           button("Mittelverwendung erfassen",
                  [this] {
                    with_selected(projects_table_, [this](const Json& project) {
                      if (const std::optional<Json> body = common::ask_form<ProjectUseDialog>(this)) {
                        // The form knows nothing of the project, whose id goes beside the body.
                        change([id = id_text(json_member(project, "id")),
                                body = *body](link::RemoteControlClient& client) {
                          return client.add_finance_project_use(id, body);
                        });
                      }
                    });
                  })},
          projects_table_),
      QStringLiteral("Projektbudgets"));
  tabs_->addTab(tab({button("Zur Prüfung", [this] { receipt_action("submit", false); }),
                     button("Freigeben", [this] { receipt_action("approve", false); }),
                     button("Korrigieren", [this] { receipt_action("correct", true); }),
                     button("Aufheben", [this] { receipt_action("void", true); })},
                    receipts_),
                QStringLiteral("Bescheinigungen"));
  tabs_->addTab(tab({button("Förderakte anlegen",
                            [this] {
                              // The null second argument starts a new grant; the projects are
                              // passed when editing too, to fill the choice.
                              if (const std::optional<Json> body =
                                      common::ask_form<GrantDialog>(projects_, nullptr, this)) {
                                change([body = *body](link::RemoteControlClient& client) {
                                  return client.create_finance_grant(body);
                                });
                              }
                            }),
                     button("Förderakte bearbeiten",
                            [this] {
                              with_selected(grants_, [this](const Json& grant) {
                                if (const std::optional<Json> body =
                                        common::ask_form<GrantDialog>(projects_, grant, this)) {
                                  change([id = id_text(json_member(grant, "id")),
                                          body = *body](link::RemoteControlClient& client) {
                                    return client.update_finance_grant(id, body);
                                  });
                                }
                              });
                            }),
                     button("Nachweis hinzufügen",
                            [this] {
                              with_selected(grants_, [this](const Json& grant) {
                                if (const std::optional<Json> body = common::ask_form<EvidenceDialog>(this)) {
                                  change([id = id_text(json_member(grant, "id")),
                                          body = *body](link::RemoteControlClient& client) {
                                    return client.add_finance_grant_evidence(id, body);
                                  });
                                }
                              });
                            })},
                    grants_),
                QStringLiteral("Fördermittel"));
  layout->addWidget(tabs_, 1);
  // Outside the tabs, as the export covers the year and needs no selected row.
  layout->addWidget(
      button_rows({{button("5.3-Fachpaket exportieren", [this] { export_package(); })}}, this));
}

// A destructor's body runs before the members and child widgets go, so what running callbacks use
// still exists during the shutdown.
FundraisingPanel::~FundraisingPanel() { flow_.shutdown(); }

// A page with the buttons in one row over the table, which takes the remaining height. Adding the
// table to the layout makes the page its parent, and addTab() then hands the page to the tab
// widget, so all are destroyed with the panel.
QWidget* FundraisingPanel::tab(const std::vector<QPushButton*>& buttons,
                               common::RecordTable* table) {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(button_rows({buttons}, page));
  layout->addWidget(table, 1);
  return page;
}

QLabel* FundraisingPanel::card_value(const QString& key) const {
  // find() rather than operator[]: an unknown key gives null and leaves cards_ unchanged.
  const auto found = cards_.find(key);
  return found == cards_.end() ? nullptr : found->second;
}

void FundraisingPanel::refresh() {
  // The year is read here, on the caller's side, and goes into the call as a number, so the call
  // never touches year_provider_ or the panel.
  flow_.load([year = std::int64_t{year_provider_()}](
                 link::RemoteControlClient& client) { return client.fundraising_workspace(year); },
             [this](const Json& workspace) { show(workspace); },
             common::FailureBox{kTitle,
                                QStringLiteral("Die 5.3-Fachdaten konnten nicht geladen werden:")});
}

void FundraisingPanel::show(const Json& workspace) {
  // Kept because the donation and grant forms offer the projects long after this answer is gone.
  projects_ = list_member(workspace, "projects");
  const Json& dashboard = json_member(workspace, "dashboard");
  for (const CardSpec& spec : kCards) {
    // operator[] finds each label since the constructor filled cards_ from the same kCards; a key
    // it had not seen would yield a null label.
    cards_[QString::fromLatin1(spec.key)]->setText(figure(dashboard, spec));
  }
  fill(donors_, workspace, "donors");
  fill(donations_, workspace, "donations");
  fill(projects_table_, workspace, "projects");
  fill(receipts_, workspace, "receipts");
  fill(grants_, workspace, "grants");
}

void FundraisingPanel::change(Change call) {
  flow_.change(
      std::move(call), nullptr,
      common::FailureBox{kTitle, QStringLiteral("Die Änderung konnte nicht gespeichert werden:")});
}

void FundraisingPanel::with_selected(common::RecordTable* table,
                                     const std::function<void(const Json& record)>& act) {
  // Nothing selected means nothing happens, without a message. The record is a copy held for the
  // duration of `act`, so a refill of the table while a form is open does not change it.
  if (const std::optional<Json> record = table->selected_record()) act(*record);
}

void FundraisingPanel::receipt_action(const char* action, bool needs_reason) {
  with_selected(receipts_, [this, action, needs_reason](const Json& receipt) {
    std::string reason;
    // Asked before anything is sent: cancelling, or entering only blanks, ends the action. Actions
    // that need no reason pass an empty one.
    if (needs_reason) {
      const std::optional<QString> typed = dialogs::Prompts::get_text(
          this, QStringLiteral("Begründung"), QStringLiteral("Grund für Korrektur/Aufhebung:"));
      if (!typed || typed->trimmed().isEmpty()) return;
      reason = typed->toStdString();
    }
    // The action word is copied into a std::string, so the call owns it and does not depend on the
    // caller's pointer.
    change([id = id_text(json_member(receipt, "id")), action = std::string(action),
            reason = std::move(reason)](link::RemoteControlClient& client) {
      return client.fundraising_receipt_action(id, action, reason);
    });
  });
}

void FundraisingPanel::export_package() {
  // Covers both halves, fetching and saving, so each reports with the same title and text.
  const common::FailureBox failure{kTitle, QStringLiteral("Der Export ist fehlgeschlagen:")};
  // The server's answer comes first and only then is a folder asked for, so a failed request does
  // not bother the user with a choice.
  flow_.call([year = std::int64_t{year_provider_()}](
                 link::RemoteControlClient& client) { return client.export_fundraising(year); },
             [this, failure](const Json& package) {
               const QString chosen = dialogs::FileDialogs::get_existing_directory(
                   this, QStringLiteral("Exportordner auswählen"));
               // Cancelling drops the fetched package; nothing has been written yet.
               if (chosen.isEmpty()) return;
               const Json& files = json_member(package, "files");
               // The number for the closing message, taken from the answer: an object with 7
               // members gives 7, anything else 0.
               const std::size_t count = files.is_object() ? files.size() : 0;
               flow_.keyed(
                   QStringLiteral("export_save"), common::TaskMode::Queued,
                   [folder = std::filesystem::path(chosen.toStdString()), files] {
                     // Works on copies of folder and files, since the answer may be gone when the
                     // task runs; it touches no widget, and the message waits for the callback
                     // below.
                     return write_package(folder, files,
                                          PackageRule{.subfolder = "", .mark_every_file = true});
                   },
                   [this, count](const std::filesystem::path&) {
                     MessageBoxes::information(
                         this, kTitle,
                         QString::number(count) + QStringLiteral(" Dateien wurden exportiert."));
                   },
                   [this, failure](const QString& error) { flow_.warn(error, failure); });
             },
             failure);
}

}  // namespace kd::studio::views::finance
