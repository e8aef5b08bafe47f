#pragma once

// The six pages in the first-run wizard's stack: welcome, association, founder, storage and
// finish each stand for one step and check and save their own input; the loading page plays the
// short sequence after a successful finish. Every page keeps what was typed until the wizard asks
// it to save, so going back and forth loses nothing.

#include <QString>
#include <QWidget>

#include <optional>

#include "core/onboarding/onboarding_data.hpp"

class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kd::studio::views::onboarding {

using core::onboarding::OnboardingData;

// What the wizard asks of each page of a step.
class OnboardingPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // Whether the input may be taken; when not, the page shows why and returns false.
  virtual bool validate() = 0;
  // Writes the page's input into the record.
  virtual void save(OnboardingData& record) = 0;

 protected:
  // The hidden error line of a page; a refused check shows it, the next check hides it first.
  static QLabel* make_error_line(QWidget* parent);
};

class WelcomePage final : public OnboardingPage {
  Q_OBJECT
 public:
  // The welcome picture below the program files' root.
  static constexpr const char* LOGO_FILE = "assets/branding/logo.png";
  static constexpr int LOGO_SIZE = 420;

  explicit WelcomePage(QWidget* parent = nullptr);

  bool validate() override { return true; }
  void save(OnboardingData& record) override { static_cast<void>(record); }

  // The picture, or the text "KavoDrell Logo" when it cannot be loaded.
  QLabel* logo() const { return logo_; }

 private:
  QLabel* logo_ = nullptr;
};

class AssociationPage final : public OnboardingPage {
  Q_OBJECT
 public:
  explicit AssociationPage(QWidget* parent = nullptr);

  bool validate() override;
  void save(OnboardingData& record) override;

  QLineEdit* name_field() const { return name_; }
  QLineEdit* location_field() const { return location_; }
  QLineEdit* website_field() const { return website_; }
  QPlainTextEdit* description_field() const { return description_; }
  QLabel* error_line() const { return error_; }

 private:
  QLabel* error_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* location_ = nullptr;
  QLineEdit* website_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
};

class FounderPage final : public OnboardingPage {
  Q_OBJECT
 public:
  explicit FounderPage(QWidget* parent = nullptr);

  // The six checks in order, the first refusal wins; the user name is looked up trimmed.
  bool validate() override;
  // The names and the address trimmed, the password exactly as typed.
  void save(OnboardingData& record) override;

  // The wizard stored the account of these values: they can no longer change, and its user name
  // is the wizard's own, not a clash.
  void keep_stored_account(const QString& username);

  QLineEdit* username_field() const { return username_; }
  QLineEdit* display_name_field() const { return display_name_; }
  QLineEdit* email_field() const { return email_; }
  QLineEdit* password_field() const { return password_; }
  QLineEdit* repeat_field() const { return repeat_; }
  QLabel* error_line() const { return error_; }

 private:
  QLabel* error_ = nullptr;
  QLineEdit* username_ = nullptr;
  QLineEdit* display_name_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* repeat_ = nullptr;
  std::optional<QString> stored_username_;
};

class StoragePage final : public OnboardingPage {
  Q_OBJECT
 public:
  explicit StoragePage(QWidget* parent = nullptr);

  // Each field in order must name a folder; whether it exists is not examined here.
  bool validate() override;
  void save(OnboardingData& record) override;

  // Documents/KavoDrell/<sub> in the user's home folder.
  static QString default_folder(const QString& sub);

  QLineEdit* media_field() const { return media_; }
  QLineEdit* documents_field() const { return documents_; }
  QLineEdit* backups_field() const { return backups_; }
  // The "📂" button beside each field, in the same order.
  QPushButton* browse_button(int row) const;
  QLabel* error_line() const { return error_; }

 private:
  QLineEdit* add_row(QFormLayout* form, const QString& label, const QString& sub);
  void browse(QLineEdit* field);

  QLabel* error_ = nullptr;
  QLineEdit* media_ = nullptr;
  QLineEdit* documents_ = nullptr;
  QLineEdit* backups_ = nullptr;
  QPushButton* browse_buttons_[3] = {};
};

class FinishPage final : public OnboardingPage {
  Q_OBJECT
 public:
  explicit FinishPage(QWidget* parent = nullptr);

  bool validate() override { return true; }
  // Fills the summary once more.
  void save(OnboardingData& record) override { update_summary(record); }
  void update_summary(const OnboardingData& record);

  // The summary's text: the record's nineteen elements between line breaks, separated by blank
  // lines.
  static QString summary_text(const OnboardingData& record);

  QLabel* summary() const { return summary_; }

 private:
  QLabel* summary_ = nullptr;
};

class LoadingPage final : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingPage(QWidget* parent = nullptr);

  // Sets the bar to the value and shows the text, if any; from 100 on the status line reads
  // "KavoDrell Studio wird gestartet..." whatever text was given.
  void set_progress(int value, const std::optional<QString>& text = std::nullopt);

  QProgressBar* progress() const { return progress_; }
  QLabel* status() const { return status_; }

 private:
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace kd::studio::views::onboarding
