/*
 * Handles the closing of a finance month (check, lock, unlock, account reconciliation, bank CSV
 * import), the yearly export with its tax table, and the saving of export packages. The tabs hold
 * widgets but no finance data: requests go out through the page's _run or its flow, and the show_
 * methods redraw a table or label from the answer they are given. Values a request needs are read
 * from the widgets beforehand and captured by value, so the request lambdas touch no widget. The
 * bank import is a chain in fixed order: choose file and account, read, preview, confirm, commit.
 */
#include "studio/views/finance/closing_tab.hpp"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/session/session_manager.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/money.hpp"
#include "kit/text.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/finance/export_writer.hpp"
#include "studio/views/finance/finance_dashboard.hpp"
#include "studio/views/finance/finance_format.hpp"

namespace kd::studio::views::finance {

namespace {

using common::column;
using common::id_text;
using common::json_member;
using common::list_member;
using common::qtext;
using dialogs::MessageBoxes;
using dialogs::Prompts;
using kit::Json;

const QString kBankTitle = QStringLiteral("Bankimport");
const QString kAccountTitle = QStringLiteral("Kontostand abgleichen");
const QString kExportTitle = QStringLiteral("Finanzexport");
constexpr std::string_view kMark = "\xEF\xBB\xBF";

// The order is the calendar's, since the constructor derives the month number from the position:
// "März" at index 2 becomes 3. The names hold UTF-8 bytes and need fromUtf8 for display.
constexpr std::array<const char*, 12> kMonths = {"Januar",    "Februar", "März",     "April",
                                                 "Mai",       "Juni",    "Juli",     "August",
                                                 "September", "Oktober", "November", "Dezember"};

// A count of an answer, 0 when absent.
QString count_text(const Json& answer, const char* key) {
  const Json& count = json_member(answer, key);
  return count.is_null() ? QStringLiteral("0") : common::cell_text(count);
}

// The sentences of a list joined by single blanks.
QString sentences(const Json& list) {
  QStringList texts;
  for (const Json& sentence : list) texts.append(common::cell_text(sentence));
  return texts.join(QLatin1Char(' '));
}

// A missing, null or fractional value counts as 0, so the typed read below is reached only by
// whole numbers and cannot throw for a wrong type.
std::int64_t whole_cents(const Json& record, const char* key) {
  const Json& cents = json_member(record, key);
  return cents.is_number_integer() ? cents.get<std::int64_t>() : 0;
}

// The bank file as UTF-8 text without a leading byte-order mark. Read once, on the page's tasks.
std::string read_bank_file(const std::filesystem::path& path) {
  std::optional<std::string> content;
  // A thrown error is swallowed here and leaves content empty, so it ends in the same German
  // message as a read that returned nothing. The caller shows that text to the user.
  try {
    content = kit::read_text_file(path);
  } catch (const std::exception&) {
  }
  if (!content) throw kit::ValueError("Die Datei konnte nicht gelesen werden.");
  if (!kit::is_valid_utf8(*content))
    throw kit::ValueError("Die Datei ist kein gültiger UTF-8-Text.");
  // If the mark stayed, it would travel to the server as part of the first line, in front of the
  // first column's name.
  if (content->starts_with(kMark)) content->erase(0, kMark.size());
  return std::move(*content);
}

// One of the configuration's active accounts, chosen by its place in the list; nothing when
// cancelled.
std::optional<std::string> choose_account(QWidget* parent, const std::vector<Choice>& accounts,
                                          const QString& title, const QString& label) {
  // The prompt answers with a position, not a text, so two accounts with the same label stay
  // distinct. The list must therefore keep its order between showing the labels and the lookup
  // below.
  const std::optional<int> index = Prompts::get_item(parent, title, label, labels_of(accounts), 0);
  // Cancelling gives no index. The range is checked while the index is still signed, because a
  // negative one would turn into a huge number in the cast to size_t.
  if (!index || *index < 0 || *index >= static_cast<int>(accounts.size())) return std::nullopt;
  return id_text(accounts[static_cast<std::size_t>(*index)].id);
}

}  // namespace

// --- ClosingTab

ClosingTab::ClosingTab(FinanceDashboard& page) : QWidget(&page), page_(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(12);

  auto* row = new QHBoxLayout();
  row->addWidget(common::plain_label(QStringLiteral("Abrechnungsmonat"), this));
  month_ = new QComboBox(this);
  for (std::size_t index = 0; index < kMonths.size(); ++index) {
    // The month number 1 to 12 is stored as the item's data, and period() reads that data rather
    // than the index or the name.
    month_->addItem(QString::fromUtf8(kMonths[index]), static_cast<int>(index + 1));
  }
  // Months count from 1 and the entries from 0, so in March the index is 2. This has to stay ahead
  // of the currentIndexChanged connection further down, or choosing the start month would already
  // call load().
  month_->setCurrentIndex(QDate::currentDate().month() - 1);
  row->addWidget(month_);
  auto* check = new QPushButton(QStringLiteral("Abschluss prüfen"), this);
  row->addWidget(check);
  row->addStretch(1);
  layout->addLayout(row);
  auto* close = new QPushButton(QStringLiteral("Monat abschließen"), this);
  std::vector<QPushButton*> actions = {close};
  // Decided once, when the page is built.
  if (core::SessionManager::is_admin()) {
    // Created only for an admin, so any other use of unlock_ has to allow for there being no
    // button. It sits between locking and reconciling because it is appended before those two.
    unlock_ = new QPushButton(QStringLiteral("Monat entsperren"), this);
    actions.push_back(unlock_);
    connect(unlock_, &QPushButton::clicked, this, &ClosingTab::unlock);
  }
  auto* balance = new QPushButton(QStringLiteral("Kontostand abgleichen"), this);
  auto* package = new QPushButton(QStringLiteral("Monatspaket exportieren"), this);
  actions.push_back(balance);
  actions.push_back(package);
  // The month's actions in a row of their own: one row with the month choice cuts them short.
  layout->addWidget(button_rows({actions}, this));

  summary_ = common::plain_label(QStringLiteral("Abschlussprüfung noch nicht geladen."), this);
  summary_->setWordWrap(true);
  // The style sheet below selects the label by this object name; renaming one without the other
  // loses the border and the padding.
  summary_->setObjectName(QStringLiteral("FinanceClosingSummary"));
  summary_->setStyleSheet(
      QStringLiteral("QLabel#FinanceClosingSummary { border: 1px solid #22384f; border-radius: "
                     "8px; padding: 10px 12px; }"));
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_);

  audit_ = finance_table(
      {common::Column{QStringLiteral("Stufe"),
                      [](const Json& issue) {
                        // Upper-cased for display only: the severity "ok" that show_audit writes
                        // appears as "OK", while the record keeps its own spelling.
                        return common::cell_text(json_member(issue, "severity")).toUpper();
                      }},
       column(QStringLiteral("Prüfpunkt"), "code"), column(QStringLiteral("Hinweis"), "message")},
      this);
  layout->addWidget(audit_, 1);

  // Set once the start month is chosen: building the page sends nothing.
  connect(month_, &QComboBox::currentIndexChanged, this, [this] { load(); });
  connect(check, &QPushButton::clicked, this, [this] { load(); });
  connect(close, &QPushButton::clicked, this, &ClosingTab::lock);
  connect(balance, &QPushButton::clicked, this, &ClosingTab::reconcile_account);
  connect(package, &QPushButton::clicked, this, [this] {
    // The month is fixed at the click, so changing the selection while the export runs does not
    // alter which month is exported.
    page_._run(QStringLiteral("period_export"),
               [period = period().toStdString()](link::RemoteControlClient& client) {
                 return client.export_finance_period(period);
               });
  });
}

// Builds the month key the requests use, zero-padded to four and two digits: year 2024 with March
// selected gives "2024-03". The year belongs to the page, the month to this tab, so the result
// changes when either does.
QString ClosingTab::period() const {
  return QStringLiteral("%1-%2")
      .arg(page_.year(), 4, 10, QLatin1Char('0'))
      .arg(month_->currentData().toInt(), 2, 10, QLatin1Char('0'));
}

void ClosingTab::load() {
  // Without a server session nothing is sent, and the summary and the table keep what they show.
  if (!FinanceDashboard::server_session()) return;
  const QString asked = period();
  // Compares the month asked for with the one selected when it is called: after asking for 2024-03
  // and switching to April it yields false. Both requests get the same check and the same captured
  // month, so the summary and the audit table are asked for together.
  const auto still_selected = [this, asked] { return period() == asked; };
  page_._run(
      QStringLiteral("period_preview"),
      [period = asked.toStdString()](link::RemoteControlClient& client) {
        return client.preview_finance_period(period);
      },
      still_selected);
  page_._run(
      QStringLiteral("audit"),
      [period = asked.toStdString()](link::RemoteControlClient& client) {
        return client.finance_audit(std::nullopt, period);
      },
      still_selected);
}

void ClosingTab::show_preview(const Json& answer) {
  // Only a JSON true counts as locked. A missing member, null, the number 1 or the text "true" all
  // read as open.
  const bool locked = json_member(answer, "locked") == Json(true);
  QStringList lines;
  lines.append(QStringLiteral("Monat ") + common::cell_text(json_member(answer, "period")) +
               QStringLiteral(" · Status: ") +
               (locked ? QStringLiteral("GESPERRT") : QStringLiteral("offen")));
  lines.append(count_text(answer, "transaction_count") +
               QStringLiteral(" Festbuchungen · Einnahmen ") +
               _euro(json_member(answer, "income")) + QStringLiteral(" · Ausgaben ") +
               _euro(json_member(answer, "expense")) + QStringLiteral(" · Ergebnis ") +
               _euro(json_member(answer, "balance")));
  const Json& blockers = list_member(answer, "blockers");
  const Json& warnings = list_member(answer, "warnings");
  if (!blockers.empty()) lines.append(QStringLiteral("Blocker: ") + sentences(blockers));
  if (!warnings.empty()) lines.append(QStringLiteral("Hinweise: ") + sentences(warnings));
  // The all-clear line needs both lists to be empty; a single warning without any blocker already
  // suppresses it.
  if (blockers.empty() && warnings.empty()) {
    lines.append(QStringLiteral("Keine technischen Beanstandungen gefunden."));
  }
  summary_->setText(lines.join(QLatin1Char('\n')));
}

void ClosingTab::show_audit(const Json& answer) {
  const Json& issues = list_member(answer, "issues");
  if (issues.empty()) {
    // An empty result still fills one row, so a finished check can be told from a table that was
    // never loaded. The row is an object with the same three keys the columns read; a change to
    // the column keys has to be made here too.
    audit_->set_records(Json::array({{{"severity", "ok"},
                                      {"code", "Technische Prüfung"},
                                      {"message", "Keine Blocker oder Warnungen gefunden."}}}));
    return;
  }
  audit_->set_records(issues);
}

void ClosingTab::lock() {
  // Taken before the dialogs open, so the month named in the question is the one that gets locked.
  const QString asked = period();
  const std::optional<QString> note = Prompts::get_text(
      this, QStringLiteral("Monatsabschluss"), QStringLiteral("Abschlussnotiz (optional)"));
  // Only cancelling stops here. An empty note is a valid answer and is sent as an empty text,
  // since the note is optional.
  if (!note) return;
  if (!Prompts::question(this, QStringLiteral("Monatsabschluss"),
                         QStringLiteral("Den Monat ") + asked +
                             QStringLiteral(" verbindlich sperren?\n\nDanach sind Buchungen in "
                                            "diesem Monat nicht mehr änderbar."))) {
    return;
  }
  page_._run(
      FinanceDashboard::MUTATION(),
      [period = asked.toStdString(), note = note->toStdString()](
          link::RemoteControlClient& client) { return client.lock_finance_period(period, note); });
}

void ClosingTab::unlock() {
  const QString asked = period();
  const std::optional<QString> reason = Prompts::get_text(
      this, QStringLiteral("Monat entsperren"), QStringLiteral("Begründung (wird protokolliert)"));
  // Unlike the note for locking, the reason is compulsory: cancelling, an empty text or blanks
  // alone end the action before anything is sent. Trimming serves this test only; the reason goes
  // out as typed.
  if (!reason || reason->trimmed().isEmpty()) return;
  page_._run(FinanceDashboard::MUTATION(),
             [period = asked.toStdString(),
              reason = reason->toStdString()](link::RemoteControlClient& client) {
               return client.unlock_finance_period(period, reason);
             });
}

void ClosingTab::reconcile_account() {
  const std::vector<Choice> accounts = active_accounts(page_.configuration());
  if (accounts.empty()) return;
  // Account, date and balance are asked for one after the other, and the request is sent only
  // after all three answers. Cancelling at any step leaves the journal untouched.
  const std::optional<std::string> account =
      choose_account(this, accounts, kAccountTitle, QStringLiteral("Konto"));
  if (!account) return;
  const std::optional<QString> date = Prompts::get_text(
      this, kAccountTitle, QStringLiteral("Stichtag (JJJJ-MM-TT)"), qtext(today_text()));
  if (!date) return;
  // Read by the German rule here, so that the server never reads "10.000" as ten euros; a
  // balance may be negative. An empty one is refused: the journal's reconciliation against a
  // balance nobody entered could not be taken back.
  const std::optional<std::int64_t> balance = common::ask_amount(
      this, kAccountTitle, QStringLiteral("Kontostand laut Auszug (EUR)"), kit::MoneyRange{}, true);
  if (!balance) return;
  // The balance travels as text rebuilt from the parsed cents, not as the user typed it, so the
  // German notation ends at this dialog.
  page_._run(FinanceDashboard::MUTATION(),
             [account = *account, date = date->toStdString(),
              balance = kit::cents_to_text(*balance)](link::RemoteControlClient& client) {
               return client.reconcile_finance_account(account, date, balance);
             });
}

void ClosingTab::import_bank() {
  const QString file =
      dialogs::FileDialogs::get_open_file_name(this, QStringLiteral("Bank-CSV importieren"),
                                               QStringLiteral("CSV (*.csv);;Alle Dateien (*)"));
  if (file.isEmpty()) return;
  const std::vector<Choice> accounts = active_accounts(page_.configuration());
  if (accounts.empty()) {
    return MessageBoxes::warning(this, kBankTitle,
                                 QStringLiteral("Kein aktives Finanzkonto vorhanden."));
  }
  // Not const, because the id is moved into the callback that runs once the file has been read.
  std::optional<std::string> account =
      choose_account(this, accounts, kBankTitle, QStringLiteral("Zielkonto"));
  if (!account) return;
  // The preview's answer carries the text and account it was asked for: Yes commits exactly
  // those, whatever file was chosen since.
  page_.flow().keyed(
      QStringLiteral("bank_file"), common::TaskMode::NewestOnly,
      [path = std::filesystem::path(file.toStdString())] { return read_bank_file(path); },
      [this, account = std::move(*account)](const std::string& content) {
        // The preview starts only after the file was read successfully. The content arrives as a
        // reference, so the request and its answer callback each take their own copy, as both may
        // run after this callback has returned.
        page_.flow().keyed(
            QStringLiteral("bank_preview"), common::TaskMode::NewestOnly,
            [content, account](link::RemoteControlClient& client) {
              return client.preview_finance_bank_csv(content, account);
            },
            [this, content, account](const Json& preview) {
              confirm_import(content, account, preview);
            },
            [this](const QString& error) {
              // A failed preview is reported to the page's _result under its own key, whereas a
              // file that could not be read is shown in a message box right here.
              page_._result(QStringLiteral("bank_preview"), false, Json(error.toStdString()));
            });
      },
      [this](const QString& error) { MessageBoxes::warning(this, kBankTitle, error); });
}

// Puts the preview's counts into the question, for example 12 rows checked, 9 new drafts, 2
// duplicates and 1 faulty row; a count the answer lacks shows as 0. Yes sends the complete text
// and account again instead of the previewed rows. No sends nothing.
void ClosingTab::confirm_import(const std::string& content, const std::string& account,
                                const Json& preview) {
  const QString question =
      count_text(preview, "total") + QStringLiteral(" Zeilen geprüft\n") +
      count_text(preview, "ready") + QStringLiteral(" neue Buchungsentwürfe\n") +
      count_text(preview, "duplicates") + QStringLiteral(" Dubletten übersprungen\n") +
      count_text(preview, "errors") + QStringLiteral(" fehlerhafte Zeilen\n\n") +
      common::text_or(preview, "privacy") +
      QStringLiteral("\n\nNeue Zeilen jetzt als Entwürfe importieren?");
  if (!Prompts::question(this, QStringLiteral("Bankimport – Vorschau"), question)) return;
  page_._run(FinanceDashboard::MUTATION(), [content, account](link::RemoteControlClient& client) {
    return client.commit_finance_bank_csv(content, account);
  });
}

// --- ReportsTab

ReportsTab::ReportsTab(FinanceDashboard& page) : QWidget(&page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(12);
  layout->addWidget(amber_note(
      QStringLiteral("Der Export enthält Buchungsjournal, SKR49-Zuordnung, Steuerbereiche, "
                     "Spenden, Mitgliedsbeiträge, Bescheinigungen und Jahresübersicht. Vor der "
                     "steuerlichen Nutzung ist die fachliche Prüfung durch Steuerberatung bzw. "
                     "Vereinsbuchhaltung erforderlich."),
      this));
  auto* year_package = new QPushButton(QStringLiteral("Jahrespaket exportieren"), this);
  layout->addWidget(button_rows({{year_package}}, this));
  taxes_ = finance_table(
      {column(QStringLiteral("Steuerbereich"), "label"),
       money_column(QStringLiteral("Einnahmen"), "income"),
       money_column(QStringLiteral("Ausgaben"), "expense"),
       common::Column{QStringLiteral("Ergebnis"),
                      [](const Json& area) {
                        // Subtracts in whole cents, so no rounding creeps in: 150000 income less
                        // 42050 expense leaves 107950. An area without expense_cents shows its
                        // full income as the result, and a loss comes out negative.
                        return qtext(kit::format_cents_german(whole_cents(area, "income_cents") -
                                                              whole_cents(area, "expense_cents")));
                      }}},
      this);
  layout->addWidget(taxes_, 1);
  connect(year_package, &QPushButton::clicked, this, [&page] {
    // The year is read at the click, not when the tab is built, so the export follows the year the
    // page has at that moment.
    page._run(QStringLiteral("export"),
              [year = std::int64_t{page.year()}](link::RemoteControlClient& client) {
                return client.export_finance_year(year);
              });
  });
}

// Takes the areas from an answer the caller already holds; the tab sends no request of its own for
// them.
void ReportsTab::show_tax_areas(const Json& dashboard) {
  taxes_->set_records(json_member(dashboard, "tax_areas"));
}

// --- the packages

void save_finance_package(FinanceDashboard& page, const Json& answer) {
  // Asked before any writing starts: cancelling the folder dialog drops the package without
  // creating a file.
  const QString chosen =
      dialogs::FileDialogs::get_existing_directory(&page, QStringLiteral("Exportordner auswählen"));
  if (chosen.isEmpty()) return;
  // A package with a period is labelled by it, for example "2024-03"; when that text is empty the
  // year is used instead. The label ends up in the subfolder's name, which keeps the packages of
  // different months and years apart.
  std::string label = common::text_or(answer, "period").toStdString();
  if (label.empty()) label = common::cell_text(json_member(answer, "year")).toStdString();
  PackageRule rule{.subfolder = "KavoDrell-Finanzexport-" + package_name(label),
                   .mark_every_file = false};
  QWidget* owner = &page;
  // The files are copied out of the answer into the job, so the writing does not depend on the
  // answer still existing. The message names the folder that write_package returns, not the one
  // chosen in the dialog.
  page.flow().keyed(
      QStringLiteral("export_save"), common::TaskMode::Queued,
      [folder = std::filesystem::path(chosen.toStdString()), files = json_member(answer, "files"),
       rule = std::move(rule)] { return write_package(folder, files, rule); },
      [owner](const std::filesystem::path& folder) {
        MessageBoxes::information(owner, kExportTitle,
                                  QStringLiteral("Export gespeichert:\n") + qtext(folder.string()));
      },
      [owner](const QString& error) { MessageBoxes::warning(owner, kExportTitle, error); });
}

}  // namespace kd::studio::views::finance
