/*
 * Builds the wizard's pages and moves their input into the shared record. For a step page the
 * order is validate, then save: validate shows the first problem on the page's error line, and
 * save writes the fields without checking them again. The finish page reads the record back as a
 * summary, so the earlier pages must have saved before it is filled. The founder page also asks
 * the member database whether the name is taken, and can be locked once its account is stored. The
 * loading page takes no input and only displays the progress it is given.
 */
#include "studio/views/onboarding/onboarding_pages.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string>

#include "core/identity/member_service.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/services/program_files.hpp"
#include "studio/widgets/controls/kd_logo.hpp"

namespace kd::studio::views::onboarding {

namespace {

// Plain text keeps typed input literal: an association called "<b>Club</b>" shows its tags in the
// summary instead of turning bold. A null object name leaves the label unnamed.
QLabel* label(const QString& text, const char* object_name, QWidget* parent) {
  auto* result = new QLabel(text, parent);
  result->setTextFormat(Qt::PlainText);
  if (object_name != nullptr) result->setObjectName(QString::fromLatin1(object_name));
  return result;
}

QLabel* wrapped(const QString& text, QWidget* parent) {
  QLabel* result = label(text, nullptr, parent);
  result->setWordWrap(true);
  return result;
}

// Installs the column as the page's layout, so it is called once per page, before anything else is
// added; the title is always the top entry.
QVBoxLayout* page_column(QWidget* page, const QString& title) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(60, 30, 60, 20);
  column->setSpacing(16);
  column->addWidget(label(title, "WizardTitle", page));
  return column;
}

// The form takes its place in the column at the moment of the call, so widgets meant to stand
// above it must be added first.
QFormLayout* page_form(QVBoxLayout* column) {
  auto* form = new QFormLayout();
  form->setSpacing(12);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  column->addLayout(form);
  return form;
}

QLineEdit* line_field(QWidget* parent, QLineEdit::EchoMode mode = QLineEdit::Normal) {
  auto* field = new QLineEdit(parent);
  field->setEchoMode(mode);
  field->setMinimumHeight(38);
  return field;
}

// Refuses with `text` on the page's error line.
bool refuse(QLabel* error_line, const QString& text) {
  error_line->setText(text);
  error_line->show();
  // The constant result lets a check show its message and return the refusal in one statement.
  return false;
}

}  // namespace

QLabel* OnboardingPage::make_error_line(QWidget* parent) {
  QLabel* line = label(QString(), "WizardError", parent);
  line->setWordWrap(true);
  // A hidden widget takes no room in the layout, so the page shows no gap until a check is
  // refused.
  line->hide();
  return line;
}

// --- welcome ---

WelcomePage::WelcomePage(QWidget* parent) : OnboardingPage(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(40, 20, 40, 20);
  row->setSpacing(40);

  auto* left = new QVBoxLayout();
  left->addStretch(1);
  logo_ = new QLabel(this);
  logo_->setAlignment(Qt::AlignCenter);
  const QString file =
      services::to_qstring(services::ProgramFiles::bundle() / std::string(LOGO_FILE));
  // A missing file and a file that cannot be decoded both end as a null pixmap, so one test below
  // covers both and picks the text.
  const QPixmap picture = QFileInfo::exists(file) ? QPixmap(file) : QPixmap();
  if (picture.isNull()) {
    logo_->setText(QStringLiteral("KavoDrell Logo"));
  } else {
    // Fits the picture into the square without distorting it: 840 x 420 becomes 420 x 210.
    logo_->setPixmap(
        picture.scaled(LOGO_SIZE, LOGO_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  left->addWidget(logo_);
  left->addStretch(1);
  // Both halves are added with stretch 1, so they share the spare width equally.
  row->addLayout(left, 1);

  auto* right = new QVBoxLayout();
  right->setSpacing(14);
  right->addStretch(1);
  right->addWidget(label(QStringLiteral("Willkommen bei KavoDrell Studio"), "WizardTitle", this));
  right->addWidget(
      wrapped(QStringLiteral("Vielen Dank, dass ihr euch für KavoDrell entschieden habt.\n\n"
                             "In wenigen Schritten richten wir euren Verein gemeinsam ein."),
              this));
  right->addSpacing(10);
  right->addWidget(label(QStringLiteral("Einrichtung"), "WizardHeadline", this));
  for (const char* step :
       {"🏛 Vereinsinformationen", "👤 Gründungsvorstand", "📁 Speicherorte", "🚀 Studio starten"}) {
    right->addWidget(label(QString::fromUtf8(step), "WizardStep", this));
  }
  right->addStretch(1);
  row->addLayout(right, 1);
}

// --- association ---

AssociationPage::AssociationPage(QWidget* parent) : OnboardingPage(parent) {
  QVBoxLayout* column = page_column(this, QStringLiteral("🏛 Vereinsinformationen"));
  column->addWidget(wrapped(
      QStringLiteral("Bitte gebt die wichtigsten Informationen zu eurem Verein an."), this));
  // Created before the form so that a refusal appears between the introduction and the fields.
  error_ = make_error_line(this);
  column->addWidget(error_);
  QFormLayout* form = page_form(column);
  name_ = line_field(this);
  location_ = line_field(this);
  website_ = line_field(this);
  description_ = new QPlainTextEdit(this);
  description_->setFixedHeight(100);
  form->addRow(QStringLiteral("Vereinsname"), name_);
  form->addRow(QStringLiteral("Sitz"), location_);
  form->addRow(QStringLiteral("Website"), website_);
  form->addRow(QStringLiteral("Kurzbeschreibung"), description_);
  column->addStretch(1);
}

// Only the name is required; location, website and description may stay empty. Trimming first
// means a name of blanks alone is refused.
bool AssociationPage::validate() {
  error_->hide();
  if (name_->text().trimmed().isEmpty()) {
    return refuse(error_, QStringLiteral("Bitte einen Vereinsnamen eingeben."));
  }
  return true;
}

// Trims exactly as the check does, so the stored name is the one that was examined. Line breaks
// inside the description are kept, only those at its ends go.
void AssociationPage::save(OnboardingData& record) {
  record.association_name = name_->text().trimmed().toStdString();
  record.association_description = description_->toPlainText().trimmed().toStdString();
  record.association_location = location_->text().trimmed().toStdString();
  record.website = website_->text().trimmed().toStdString();
}

// --- founder ---

FounderPage::FounderPage(QWidget* parent) : OnboardingPage(parent) {
  QVBoxLayout* column = page_column(this, QStringLiteral("👤 Gründungsvorstand"));
  error_ = make_error_line(this);
  column->addWidget(error_);
  column->addWidget(
      wrapped(QStringLiteral("Bitte erstellt nun den ersten Benutzer für euren Verein."), this));
  QFormLayout* form = page_form(column);
  username_ = line_field(this);
  display_name_ = line_field(this);
  email_ = line_field(this);
  password_ = line_field(this, QLineEdit::Password);
  repeat_ = line_field(this, QLineEdit::Password);
  form->addRow(QStringLiteral("Benutzername"), username_);
  form->addRow(QStringLiteral("Anzeigename"), display_name_);
  form->addRow(QStringLiteral("E-Mail"), email_);
  form->addRow(QStringLiteral("Passwort"), password_);
  form->addRow(QStringLiteral("Passwort wiederholen"), repeat_);
  column->addStretch(1);
}

// The checks on the fields alone come first, so the database is asked only when everything else is
// in order.
bool FounderPage::validate() {
  error_->hide();
  const QString username = username_->text().trimmed();
  if (username.isEmpty())
    return refuse(error_, QStringLiteral("Bitte einen Benutzernamen eingeben."));
  if (display_name_->text().trimmed().isEmpty()) {
    return refuse(error_, QStringLiteral("Bitte einen Anzeigenamen eingeben."));
  }
  if (email_->text().trimmed().isEmpty()) {
    return refuse(error_, QStringLiteral("Bitte eine E-Mail-Adresse eingeben."));
  }
  // Not trimmed, unlike the other fields: blanks count as part of the password, here, in the
  // comparison below and in save.
  if (password_->text().isEmpty())
    return refuse(error_, QStringLiteral("Bitte ein Passwort vergeben."));
  if (password_->text() != repeat_->text()) {
    return refuse(error_, QStringLiteral("Die Passwörter stimmen nicht überein."));
  }
  // After a finish that stored the account but failed later, the lookup would find the wizard's
  // own account and block the way forward. While nothing is stored the optional is empty and
  // equals no name, so the lookup runs.
  if (username == stored_username_) return true;
  bool taken = false;
  try {
    taken = core::identity::MemberService::exists(username.toStdString());
  } catch (const std::exception& error) {
    // A lookup that fails refuses the page: whether the name is free is unknown then, and going on
    // could run into an existing account.
    return refuse(error_, QStringLiteral("Der Benutzername konnte nicht geprüft werden: ") +
                              QString::fromUtf8(error.what()));
  }
  if (taken) return refuse(error_, QStringLiteral("Der Benutzername existiert bereits."));
  return true;
}

// Overwrites the earlier values on each call, so going back and correcting a field is enough. The
// repeated password is only compared and never reaches the record.
void FounderPage::save(OnboardingData& record) {
  record.username = username_->text().trimmed().toStdString();
  record.display_name = display_name_->text().trimmed().toStdString();
  record.email = email_->text().trimmed().toStdString();
  record.password = password_->text().toStdString();
}

// Expects the name in trimmed form, since validate compares it with the trimmed field. Read-only
// fields refuse typing but keep their text, so validate and save still work on the same values.
void FounderPage::keep_stored_account(const QString& username) {
  stored_username_ = username;
  for (QLineEdit* field : {username_, display_name_, email_, password_, repeat_}) {
    field->setReadOnly(true);
  }
}

// --- storage ---

StoragePage::StoragePage(QWidget* parent) : OnboardingPage(parent) {
  QVBoxLayout* column = page_column(this, QStringLiteral("📁 Speicherorte"));
  column->addWidget(wrapped(
      QStringLiteral("KavoDrell benötigt einige Ordner für Medien, Dokumente und Backups."), this));
  error_ = make_error_line(this);
  column->addWidget(error_);
  QFormLayout* form = page_form(column);
  // The order of these three calls fixes the button positions: Media is 0, Dokumente 1, Backups 2.
  media_ = add_row(form, QStringLiteral("Media"), QStringLiteral("Media"));
  documents_ = add_row(form, QStringLiteral("Dokumente"), QStringLiteral("Documents"));
  backups_ = add_row(form, QStringLiteral("Backups"), QStringLiteral("Backups"));
  column->addStretch(1);
}

QString StoragePage::default_folder(const QString& sub) {
  // Only composes the path and creates nothing: "Media" gives Documents/KavoDrell/Media below the
  // home folder.
  return QDir(QDir::homePath()).filePath(QStringLiteral("Documents/KavoDrell/") + sub);
}

QLineEdit* StoragePage::add_row(QFormLayout* form, const QString& label_text, const QString& sub) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  QLineEdit* field = line_field(this);
  field->setText(default_folder(sub));
  auto* button = new QPushButton(QStringLiteral("📂"), this);
  button->setFixedWidth(40);
  button->setMinimumHeight(38);
  row->addWidget(field, 1);
  row->addWidget(button);
  form->addRow(label_text, row);
  // The slot is a reference, so the assignment writes into the array itself. Without the break the
  // first button would fill all three slots, leaving none for the later rows.
  for (QPushButton*& slot : browse_buttons_) {
    if (slot == nullptr) {
      slot = button;
      break;
    }
  }
  // The lambda holds its own copy of the field pointer, so each button serves the field of its
  // row. With the page as context, the connection ends when the page is destroyed.
  connect(button, &QPushButton::clicked, this, [this, field] { browse(field); });
  return field;
}

QPushButton* StoragePage::browse_button(int row) const {
  // Rows 0 to 2 are valid; anything else, such as -1 or 3, gives null instead of reading past the
  // array.
  return row >= 0 && row < 3 ? browse_buttons_[row] : nullptr;
}

void StoragePage::browse(QLineEdit* field) {
  const QString chosen = dialogs::FileDialogs::get_existing_directory(
      this, QStringLiteral("Ordner auswählen"), field->text());
  // An empty answer means no folder was chosen, so the previous path stays.
  if (!chosen.isEmpty()) field->setText(chosen);
}

// The defaults already fill all three fields, so a refusal needs a field that was cleared or holds
// blanks only.
bool StoragePage::validate() {
  error_->hide();
  if (media_->text().trimmed().isEmpty()) {
    return refuse(error_, QStringLiteral("Bitte einen Media-Ordner auswählen."));
  }
  if (documents_->text().trimmed().isEmpty()) {
    return refuse(error_, QStringLiteral("Bitte einen Dokumenten-Ordner auswählen."));
  }
  if (backups_->text().trimmed().isEmpty()) {
    return refuse(error_, QStringLiteral("Bitte einen Backup-Ordner auswählen."));
  }
  return true;
}

// These trimmed paths are the ones the controller later creates as folders; nothing is made on
// disk here.
void StoragePage::save(OnboardingData& record) {
  record.media_path = media_->text().trimmed().toStdString();
  record.documents_path = documents_->text().trimmed().toStdString();
  record.backup_path = backups_->text().trimmed().toStdString();
}

// --- finish ---

FinishPage::FinishPage(QWidget* parent) : OnboardingPage(parent) {
  QVBoxLayout* column = page_column(this, QStringLiteral("🎉 Einrichtung abgeschlossen"));
  column->addWidget(wrapped(
      QStringLiteral("KavoDrell Studio ist nun bereit.\n\n"
                     "Bitte überprüft noch einmal eure Angaben.\n"
                     "Mit einem Klick auf 'Studio starten 🚀' wird die Einrichtung abgeschlossen."),
      this));
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("Card"));
  auto* box_column = new QVBoxLayout(box);
  box_column->setContentsMargins(4, 4, 4, 4);
  // Long paths and names must stay readable: the summary scrolls inside its frame.
  auto* scroll = new QScrollArea(box);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the label follow the width of the scroll area, which its word wrap needs; only the height
  // then calls for scrolling.
  scroll->setWidgetResizable(true);
  // Clears the background of the scroll area and of the label inside its viewport, so the frame's
  // own background shows through.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                     "{ background: transparent; }"));
  summary_ = wrapped(QString(), scroll);
  summary_->setContentsMargins(16, 0, 16, 0);
  // Keeps a short summary at the top; a label would otherwise centre it vertically in the resized
  // area.
  summary_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The scroll area takes ownership of the label; summary_ remains a plain pointer for later
  // updates.
  scroll->setWidget(summary_);
  box_column->addWidget(scroll);
  column->addWidget(box, 1);
}

// Works from the record alone, without touching a widget. The password is left out, and only an
// empty website gets a "-"; other empty values leave an empty element.
QString FinishPage::summary_text(const OnboardingData& record) {
  const QString rule(28, QChar(0x2500));
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  const QStringList elements = {
      QStringLiteral("🏛 Verein"),
      text(record.association_name),
      QStringLiteral("📍 Sitz"),
      text(record.association_location),
      QStringLiteral("🌐 Website"),
      record.website.empty() ? QStringLiteral("-") : text(record.website),
      rule,
      QStringLiteral("👤 Gründungsvorstand"),
      text(record.display_name),
      QLatin1Char('(') + text(record.username) + QLatin1Char(')'),
      text(record.email),
      rule,
      QStringLiteral("📁 Speicherorte"),
      QStringLiteral("Media"),
      text(record.media_path),
      QStringLiteral("Dokumente"),
      text(record.documents_path),
      QStringLiteral("Backups"),
      text(record.backup_path),
  };
  // Two line breaks between elements make one blank line, so nineteen elements have eighteen such
  // gaps, plus a single break at either end.
  return QLatin1Char('\n') + elements.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

// The label holds a copy of the text, so a record changed afterwards shows only after another
// call.
void FinishPage::update_summary(const OnboardingData& record) {
  summary_->setText(summary_text(record));
}

// --- loading ---

LoadingPage::LoadingPage(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(40, 40, 40, 40);
  column->setSpacing(25);
  // This stretch and the one at the end share the spare height, which centres the group
  // vertically.
  column->addStretch(1);
  auto* logo = new widgets::controls::KDLogoWidget(160, this);
  column->addWidget(logo, 0, Qt::AlignHCenter);
  QLabel* title =
      label(QStringLiteral("Einrichtung abgeschlossen"), "OnboardingLoadingTitle", this);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  QLabel* subtitle = label(QStringLiteral("KavoDrell Studio wird vorbereitet..."),
                           "OnboardingLoadingSubtitle", this);
  subtitle->setAlignment(Qt::AlignCenter);
  column->addWidget(subtitle);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("OnboardingLoadingProgress"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  // The percentage stays hidden; the status line below tells the user what is going on.
  progress_->setTextVisible(false);
  progress_->setFixedWidth(480);
  column->addWidget(progress_, 0, Qt::AlignHCenter);
  status_ = label(QStringLiteral("Bitte warten..."), "OnboardingLoadingStatus", this);
  status_->setAlignment(Qt::AlignCenter);
  column->addWidget(status_);
  column->addStretch(1);
}

// The text is chosen from the value as given, and only the bar is clamped: 130 shows the starting
// message with the bar at 100, while -5 shows the given text with the bar at 0. Below 100, no text
// leaves the previous status standing, whereas an empty string clears it.
void LoadingPage::set_progress(int value, const std::optional<QString>& text) {
  if (value >= 100) {
    status_->setText(QStringLiteral("KavoDrell Studio wird gestartet..."));
  } else if (text) {
    status_->setText(*text);
  }
  progress_->setValue(std::clamp(value, 0, 100));
}

}  // namespace kd::studio::views::onboarding
