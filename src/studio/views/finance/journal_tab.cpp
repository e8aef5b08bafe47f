/*
 * Shows a year's bookings in a table and turns its buttons into server calls, with a modal list
 * for one booking's vouchers. The button methods that work on a booking read the table's
 * selection, ask for what is still needed in a form, prompt or file dialog, and only then hand the
 * page a closure that makes the client call. These closures carry copies of the id and the typed
 * values, so they depend neither on the selection nor on an open dialog. Answers come back through
 * show_transactions and show_attachments; a voucher download instead has its own outcome handlers,
 * which report over the list while it still exists.
 */
#include "studio/views/finance/journal_tab.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <utility>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/media_picker.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/finance/finance_dashboard.hpp"
#include "studio/views/finance/finance_dialogs.hpp"
#include "studio/views/finance/finance_format.hpp"

namespace kd::studio::views::finance {

namespace {

using common::column;
using common::id_text;
using common::json_member;
using common::qtext;
using dialogs::MessageBoxes;
using dialogs::Prompts;
using kit::Json;

const QString kTitle = QStringLiteral("Finanzcenter");
const QString kSelectFirst = QStringLiteral("Bitte zuerst eine Buchung auswählen.");
const QString kVoucherTitle = QStringLiteral("Buchungsbeleg");
// Qt separates the filters by two semicolons: the known voucher types come first, and the second
// entry lets any other file be chosen. It narrows only the file dialog; the path picked there is
// passed on without a check of its extension here.
const QString kVoucherFilter = QStringLiteral(
    "Belege (*.pdf *.png *.jpg *.jpeg *.webp *.gif *.csv *.txt *.doc *.docx *.xls *.xlsx *.odt "
    "*.ods);;Alle Dateien (*)");

std::filesystem::path local_path(const QString& path) {
  return std::filesystem::path(path.toStdString());
}

// A reason typed into a prompt, as typed; nothing when cancelled or blank.
std::optional<std::string> reason(QWidget* parent, const QString& title) {
  // The optional is empty when the prompt is cancelled, so it is tested before the text is read.
  // Trimming serves only the blank test: three spaces count as no reason, while " doppelt " is
  // returned with its spaces.
  const std::optional<QString> text =
      Prompts::get_text(parent, title, QStringLiteral("Begründung"));
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  return text->toStdString();
}

// The type is tested before the string is taken by reference, so a voucher with a missing or
// non-string status counts as not active instead of failing. Both the label in the list and the
// choice for download and voiding rest on this test.
bool is_active(const Json& attachment) {
  const Json& status = json_member(attachment, "status");
  return status.is_string() && status.get_ref<const std::string&>() == "active";
}

// The name a voucher is proposed under: its file name without any folder part ("beleg" when it
// has none), so a server's name never steers the save dialog elsewhere.
QString proposed_name(const Json& attachment) {
  const QString name = QFileInfo(common::cell_text(json_member(attachment, "filename"))).fileName();
  // fileName() drops the folders but can still leave nothing usable: "belege/" gives an empty
  // name, and ".." stays "..", which would name a folder. "a/b.pdf" passes as "b.pdf".
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
    return QStringLiteral("beleg");
  }
  return name;
}

}  // namespace

// --- AttachmentList

AttachmentList::AttachmentList(std::vector<Json> attachments, QWidget* parent)
    : QDialog(parent), attachments_(std::move(attachments)) {
  setWindowTitle(QStringLiteral("Buchungsbelege"));
  setModal(true);
  setMinimumSize(620, 360);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  // Rows are added in the order of attachments_, so a row number is also an index into that
  // vector. selected_active relies on this; sorting or filtering the list alone would pick the
  // wrong voucher.
  for (const Json& attachment : attachments_) list_->addItem(line(attachment));
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout();
  download_ = new QPushButton(QStringLiteral("Herunterladen"), this);
  void_ = new QPushButton(QStringLiteral("Zuordnung aufheben"), this);
  auto* close = new QPushButton(QStringLiteral("Schließen"), this);
  row->addWidget(download_);
  row->addWidget(void_);
  row->addStretch(1);
  row->addWidget(close);
  layout->addLayout(row);
  // Only closing is wired here. The download and void buttons are connected by
  // JournalTab::show_attachments, because the calls they start need the page.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QString AttachmentList::line(const Json& attachment) {
  // A size that is missing or not a number counts as 0 and reads "0.0 KiB". Otherwise bytes are
  // divided by 1024 and shown with one decimal, so 1536 gives "1.5 KiB".
  const Json& size = json_member(attachment, "size");
  const double bytes = size.is_number() ? size.get<double>() : 0.0;
  return common::cell_text(json_member(attachment, "filename")) + QStringLiteral(" · ") +
         QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KiB · ") +
         (is_active(attachment) ? QStringLiteral("aktiv") : QStringLiteral("aufgehoben"));
}

// Returns a copy of the voucher, which stays usable after the dialog has closed; void_attachment
// needs that. Voided vouchers stay visible in the list, but for them the result is empty and both
// buttons do nothing.
std::optional<Json> AttachmentList::selected_active() const {
  const int row = list_->currentRow();
  // A list widget can have a current row without a selected item, so both are checked. The current
  // row is -1 when there is none, and the bounds are tested before it becomes an unsigned index.
  if (row < 0 || row >= static_cast<int>(attachments_.size()) || list_->selectedItems().isEmpty()) {
    return std::nullopt;
  }
  const Json& attachment = attachments_[static_cast<std::size_t>(row)];
  if (!is_active(attachment)) return std::nullopt;
  return attachment;
}

// --- JournalTab

JournalTab::JournalTab(FinanceDashboard& page) : QWidget(&page), page_(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  // Button texts with the methods they call, in display order. The order matters twice: the rows
  // are split after the fifth entry below, and a null method marks the import button, whose action
  // comes from outside.
  const std::vector<std::pair<QString, void (JournalTab::*)()>> actions = {
      {QStringLiteral("Neue Buchung"), &JournalTab::create},
      {QStringLiteral("Fest buchen"), &JournalTab::book},
      {QStringLiteral("Stornieren"), &JournalTab::reverse},
      {QStringLiteral("Entwurf löschen"), &JournalTab::remove_draft},
      {QStringLiteral("CSV importieren"), nullptr},
      {QStringLiteral("Beleg vom PC"), &JournalTab::upload_from_computer},
      {QStringLiteral("Beleg aus Mediathek"), &JournalTab::upload_from_library},
      {QStringLiteral("Belege anzeigen"), &JournalTab::list_attachments},
      {QStringLiteral("Bankabgleich"), &JournalTab::reconcile},
  };
  for (const auto& [text, action] : actions) {
    auto* button = new QPushButton(text, this);
    if (action) {
      connect(button, &QPushButton::clicked, this, action);
    } else {
      // import_ is looked up at the click and not when connecting, so set_import may be called
      // after construction. Until then the button does nothing.
      connect(button, &QPushButton::clicked, this, [this] {
        if (import_) import_();
      });
    }
    buttons_.push_back(button);
  }
  // Bookings in the first row, vouchers and the bank in the second: one row of nine cuts their
  // texts short.
  layout->addWidget(button_rows(
      {{buttons_.begin(), buttons_.begin() + 5}, {buttons_.begin() + 5, buttons_.end()}}, this));
  table_ = finance_table(
      {column(QStringLiteral("Beleg"), "document_number"), column(QStringLiteral("Datum"), "date"),
       common::Column{QStringLiteral("Art"),
                      [](const Json& record) {
                        const Json& kind = json_member(record, "kind");
                        // Only the exact text "income" reads as "Einnahme"; any other kind, a
                        // missing one included, is shown as "Ausgabe".
                        return kind.is_string() && kind.get_ref<const std::string&>() == "income"
                                   ? QStringLiteral("Einnahme")
                                   : QStringLiteral("Ausgabe");
                      }},
       column(QStringLiteral("Beschreibung"), "description"),
       column(QStringLiteral("Gegenpartei"), "counterparty"),
       money_column(QStringLiteral("Betrag"), "amount"),
       common::Column{QStringLiteral("Dateien"),
                      [](const Json& record) {
                        const Json& count = json_member(record, "attachment_count");
                        // A booking without a count shows "0" and not an empty cell.
                        return count.is_null() ? QStringLiteral("0") : common::cell_text(count);
                      }},
       common::Column{QStringLiteral("Abgleich"),
                      [](const Json& record) {
                        return kit::truthy(json_member(record, "reconciliation"))
                                   ? QStringLiteral("✓")
                                   : QStringLiteral("offen");
                      }},
       column(QStringLiteral("Status"), "status")},
      this);
  layout->addWidget(table_, 1);
}

// Finds a button by its exact visible text and gives null when none matches, so renaming a label
// also changes what callers must ask for.
QPushButton* JournalTab::button(const QString& text) const {
  for (QPushButton* each : buttons_) {
    if (each->text() == text) return each;
  }
  return nullptr;
}

void JournalTab::show_transactions(const Json& answer) {
  table_->set_records(json_member(answer, "transactions"));
}

// The voucher methods and the bank match pass true and explain a missing selection; booking,
// reversing and deleting pass false and simply do nothing.
std::optional<Json> JournalTab::selected(bool say) {
  std::optional<Json> record = table_->selected_record();
  if (!record && say) MessageBoxes::information(this, kTitle, kSelectFirst);
  return record;
}

void JournalTab::create() {
  // The form is built from the page's configuration, so it must not open before that has loaded.
  if (!page_.configuration_loaded()) {
    return MessageBoxes::information(this, kTitle,
                                     QStringLiteral("Konfiguration wird noch geladen."));
  }
  const std::optional<Json> payload =
      common::ask_form<TransactionDialog>(page_.configuration(), this);
  // Nothing comes back when the form was cancelled or this tab went while it was open, so no
  // member may be touched before this return.
  if (!payload) return;
  page_._run(FinanceDashboard::MUTATION(), [body = *payload](link::RemoteControlClient& client) {
    return client.create_finance_transaction(body);
  });
}

void JournalTab::book() {
  const std::optional<Json> record = selected(false);
  if (!record) return;
  // Bookings and reversals share one client call and differ in the action word; a reversal also
  // passes its reason. The id is read while the closure is built, so a later change of selection
  // cannot redirect the call.
  page_._run(FinanceDashboard::MUTATION(),
             [id = id_text(json_member(*record, "id"))](link::RemoteControlClient& client) {
               return client.finance_transaction_action(id, "book");
             });
}

void JournalTab::reverse() {
  const std::optional<Json> record = selected(false);
  if (!record) return;
  std::optional<std::string> why = reason(this, QStringLiteral("Stornierung"));
  if (!why) return;
  page_._run(FinanceDashboard::MUTATION(),
             [id = id_text(json_member(*record, "id")),
              why = std::move(*why)](link::RemoteControlClient& client) {
               return client.finance_transaction_action(id, "reverse", why);
             });
}

void JournalTab::remove_draft() {
  const std::optional<Json> record = selected(false);
  if (!record) return;
  // The question comes before anything is handed to the page, so declining leaves the booking as
  // it is.
  if (!Prompts::question(this, QStringLiteral("Entwurf löschen"),
                         QStringLiteral("Diesen Entwurf wirklich löschen?"))) {
    return;
  }
  page_._run(FinanceDashboard::MUTATION(),
             [id = id_text(json_member(*record, "id"))](link::RemoteControlClient& client) {
               return client.delete_finance_transaction(id);
             });
}

void JournalTab::upload_from_computer() {
  const std::optional<Json> record = selected(true);
  if (!record) return;
  // The selection is taken before the file dialog opens: the voucher goes to the booking that was
  // selected at the click. An empty name means the dialog was cancelled.
  const QString file = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Belegdatei auswählen"), kVoucherFilter);
  if (file.isEmpty()) return;
  page_._run(FinanceDashboard::MUTATION(),
             [id = id_text(json_member(*record, "id")),
              path = local_path(file)](link::RemoteControlClient& client) {
               return client.upload_finance_attachment(id, path, "computer");
             });
}

void JournalTab::upload_from_library() {
  const std::optional<Json> record = selected(true);
  if (!record) return;
  dialogs::MediaPickRequest request;
  request.parent = this;
  request.title = QStringLiteral("Beleg aus der Studio-Mediathek");
  request.types = {QStringLiteral("image"), QStringLiteral("document")};
  request.multiple = false;
  // The picker runs while this tab can be destroyed, and a QPointer turns null when that happens.
  // It has to be tested first afterwards, since page_ is reached through this object.
  const QPointer<JournalTab> alive(this);
  const std::optional<std::vector<dialogs::PickedMedia>> picked =
      dialogs::MediaPicker::instance().pick(request);
  // The page may have gone while the library was open.
  if (!alive || !picked || picked->empty()) return;
  const dialogs::PickedMedia& asset = picked->front();
  // Unlike a file from the computer, a library file also passes its asset id as the source, along
  // with its local path.
  page_._run(FinanceDashboard::MUTATION(),
             [id = id_text(json_member(*record, "id")), path = local_path(asset.path),
              source = asset.id.toStdString()](link::RemoteControlClient& client) {
               return client.upload_finance_attachment(id, path, "studio_media", source);
             });
}

void JournalTab::list_attachments() {
  const std::optional<Json> record = selected(true);
  if (!record) return;
  // This only asks for the vouchers, under a key of its own apart from the changes;
  // show_attachments opens the list from an answer.
  page_._run(QStringLiteral("attachments"),
             [id = id_text(json_member(*record, "id"))](link::RemoteControlClient& client) {
               return client.finance_attachments(id);
             });
}

void JournalTab::show_attachments(const Json& answer) {
  const Json& listed = common::list_member(answer, "attachments");
  // Goes with the page when the page goes while the list is open.
  dialogs::OwnedDialog<AttachmentList> list(std::vector<Json>(listed.begin(), listed.end()), this);
  // The slots hold a plain pointer to the dialog. It holds because they fire only from the
  // dialog's own buttons, which do not outlive it.
  AttachmentList* shown = &*list;
  connect(list->download_button(), &QPushButton::clicked, this, [this, shown] { download(shown); });
  connect(list->void_button(), &QPushButton::clicked, this,
          [this, shown] { void_attachment(shown); });
  list.run();
}

void JournalTab::download(AttachmentList* list) {
  const std::optional<Json> attachment = list->selected_active();
  if (!attachment) return;
  const QString target = dialogs::FileDialogs::get_save_file_name(
      list, QStringLiteral("Beleg speichern"), proposed_name(*attachment), QString());
  if (target.isEmpty()) return;
  // The list stays open while the voucher comes; its answer is told over the list while it is.
  QPointer<AttachmentList> where = list;
  // Runs under its own key and not the change key, since saving a file alters nothing on the
  // server. The client writes to the chosen path, and the handlers fall back to this tab as the
  // box's parent once the list has closed.
  page_.flow().keyed(
      QStringLiteral("download"), common::TaskMode::Queued,
      [id = id_text(json_member(*attachment, "id")),
       path = local_path(target)](link::RemoteControlClient& client) {
        return client.download_finance_attachment(id, path);
      },
      [this, where](const std::filesystem::path&) {
        MessageBoxes::information(where ? static_cast<QWidget*>(where) : this, kVoucherTitle,
                                  QStringLiteral("Beleg gespeichert."));
      },
      [this, where](const QString& error) {
        MessageBoxes::warning(where ? static_cast<QWidget*>(where) : this, kVoucherTitle, error);
      });
}

void JournalTab::void_attachment(AttachmentList* list) {
  const std::optional<Json> attachment = list->selected_active();
  if (!attachment) return;
  std::optional<std::string> why = reason(list, QStringLiteral("Belegzuordnung aufheben"));
  if (!why) return;
  // The list shows a fixed copy of the answer and would go on calling this voucher active, so it
  // closes before the change starts. The list pointer is not used after this.
  list->accept();
  page_._run(
      FinanceDashboard::MUTATION(),
      [id = id_text(json_member(*attachment, "id")), why = std::move(*why)](
          link::RemoteControlClient& client) { return client.void_finance_attachment(id, why); });
}

void JournalTab::reconcile() {
  const std::optional<Json> record = selected(true);
  if (!record) return;
  const std::string id = id_text(json_member(*record, "id"));
  // One button serves both directions: a matched booking is released, which needs a reason, and an
  // open one is matched with a statement. The early return keeps the two apart.
  if (kit::truthy(json_member(*record, "reconciliation"))) {
    std::optional<std::string> why = reason(this, QStringLiteral("Bankabgleich aufheben"));
    if (!why) return;
    page_._run(FinanceDashboard::MUTATION(),
               [id, why = std::move(*why)](link::RemoteControlClient& client) {
                 return client.unreconcile_finance_transaction(id, why);
               });
    return;
  }
  // The proposed statement date is the booking's own, or today's when the booking has none; the
  // user can overwrite it.
  QString date = common::text_or(*record, "date");
  if (date.isEmpty()) date = qtext(today_text());
  const std::optional<QString> statement = Prompts::get_text(
      this, QStringLiteral("Bankabgleich"), QStringLiteral("Kontoauszugsdatum (JJJJ-MM-TT)"), date);
  if (!statement) return;
  const std::optional<QString> reference = Prompts::get_text(
      this, QStringLiteral("Bankabgleich"), QStringLiteral("Auszugs-/Bankreferenz (optional)"));
  // Cancelling differs from leaving the field empty: a cancelled prompt ends the match, while an
  // empty reference is accepted and sent as an empty string.
  if (!reference) return;
  page_._run(FinanceDashboard::MUTATION(),
             [id, statement = statement->toStdString(),
              reference = reference->toStdString()](link::RemoteControlClient& client) {
               return client.reconcile_finance_transaction(id, statement, reference);
             });
}

}  // namespace kd::studio::views::finance
