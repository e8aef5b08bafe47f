/*
 * Builds the finance page and brings the answers of its server calls to the widgets that show
 * them. refresh() starts the loads, _run puts each on flow_ under a key, and _result picks the
 * widget by that key once the answer is back. A change takes the same path under MUTATION(), which
 * has no branch of its own in _result and so ends in another refresh(). The tabs are handed the
 * page itself while it is being built, so the order of steps in the constructor matters.
 */
#include "studio/views/finance/finance_dashboard.hpp"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "core/session/session_manager.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/page_parts.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/finance/card_grid.hpp"
#include "studio/views/finance/closing_tab.hpp"
#include "studio/views/finance/finance_chart.hpp"
#include "studio/views/finance/finance_format.hpp"
#include "studio/views/finance/fundraising_panel.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "studio/views/finance/money_tabs.hpp"

namespace kd::studio::views::finance {

namespace {

using common::json_member;
using common::qtext;
using kit::Json;

const QString kTitle = QStringLiteral("Finanzcenter");

// The key does two jobs: it is the field of the dashboard answer that holds the figure and the
// name under which the card's label is kept in cards_. It has to match the server's field name, or
// the card finds no figure.
struct CardSpec {
  const char* key;
  const char* title;
  const char* accent;
};

constexpr std::array<CardSpec, 5> kCards = {{
    {"income", "Einnahmen", "#18d99b"},
    {"expense", "Ausgaben", "#ff6577"},
    {"balance", "Ergebnis", "#3ba7ff"},
    {"donations_month", "Spenden im Monat", "#24e1dc"},
    {"open_fees", "Offene Beiträge", "#f4b942"},
}};

// filters.tab of a navigation, by tab.
constexpr std::array<const char*, 7> kTabKeys = {
    "overview", "transactions", "donations", "fundraising", "fees", "closing", "reports"};

// A "valid" that is not a boolean reads "unbekannt", so an answer without a verdict is not
// mistaken for a failed check. Null entries count as 0, which gives "Journal-Integrität: unbekannt
// · 0 verkettete Vorgänge" when neither is there.
QString journal_text(const Json& dashboard) {
  const Json& journal = json_member(dashboard, "journal");
  const Json& valid = json_member(journal, "valid");
  const QString state = !valid.is_boolean() ? QStringLiteral("unbekannt")
                        : valid.get<bool>() ? QStringLiteral("geprüft")
                                            : QStringLiteral("FEHLER");
  const Json& entries = json_member(journal, "entries");
  return QStringLiteral("Journal-Integrität: ") + state + QStringLiteral(" · ") +
         (entries.is_null() ? QStringLiteral("0") : common::cell_text(entries)) +
         QStringLiteral(" verkettete Vorgänge");
}

}  // namespace

bool FinanceDashboard::server_session() {
  return core::SessionManager::source() == "remote" && !core::SessionManager::is_guest();
}

// A static inside the function is built at its first use, so the key is ready whatever the order
// in which other files' statics are set up, and the returned reference stays valid.
const QString& FinanceDashboard::MUTATION() {
  static const QString key = QStringLiteral("mutation");
  return key;
}

FinanceDashboard::FinanceDashboard(QWidget* parent)
    : StudioPage(parent),
      flow_(this, kTitle,
            common::FlowOptions{.threads = 8,
                                .shared_client = true,
                                .load_mode = common::LoadMode::NewestOnly,
                                .lead = {}}) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(14);

  auto* header = new QHBoxLayout();
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  QLabel* title = common::plain_label(kTitle, this);
  // The colour comes from the theme: sky blue on the dark ones, a darker blue on a light one.
  title->setObjectName(QStringLiteral("PageTitleSky"));
  title->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 800;"));
  QLabel* subtitle = common::plain_label(
      QStringLiteral(
          "Revisionsorientierte Vereinsbuchhaltung · Zugriff nur Administration und Kassenwart"),
      this);
  subtitle->setObjectName(QStringLiteral("KDPageSubtitle"));
  subtitle->setWordWrap(true);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  year_ = new QSpinBox(this);
  // The range comes before the value: a spin box starts with 0 to 99 and would cut a year such as
  // 2025 down to 99.
  year_->setRange(2020, 2100);
  year_->setValue(QDate::currentDate().year());
  year_->setToolTip(QStringLiteral("Geschäftsjahr"));
  // A typed year loads once it is complete, not at every digit.
  year_->setKeyboardTracking(false);
  year_->setMinimumWidth(96);
  auto* reload = new QPushButton(QStringLiteral("Aktualisieren"), this);
  header->addWidget(year_, 0, Qt::AlignVCenter);
  header->addWidget(reload, 0, Qt::AlignVCenter);
  layout->addLayout(header);

  // Seven titles outgrow the smallest window: all stay in sight, the longest shortened.
  tabs_ = new common::InSightTabs(this);
  // The tabs receive the page half built. flow_ and year_ are ready by now, but the pointers to
  // tabs created further down are still null, so a tab's constructor must not reach for its
  // siblings through the page.
  journal_ = new JournalTab(*this);
  donations_ = new DonationsTab(*this);
  fees_ = new FeesTab(*this);
  closing_ = new ClosingTab(*this);
  reports_ = new ReportsTab(*this);
  // The panel gets a function instead of a number, so each time it asks it receives the year then
  // in the box.
  fundraising_ = new FundraisingPanel([this] { return year_->value(); }, tabs_);
  // The journal has the button and the closing tab has the import; the page joins them so that
  // neither needs to know the other. closing_ is read when the import starts, not here.
  journal_->set_import([this] { closing_->import_bank(); });
  // The order of these addTab calls must match kTabKeys, since apply_filter uses a key's position
  // there as the tab index. "fees" stands at index 4 and has to open "Mitgliedsbeiträge", the
  // fifth tab added.
  tabs_->addTab(build_overview(), QStringLiteral("Übersicht"));
  tabs_->addTab(journal_, QStringLiteral("Buchhaltung"));
  tabs_->addTab(donations_, QStringLiteral("Spendenjournal"));
  // "&&": a single one would mark a shortcut letter.
  tabs_->addTab(fundraising_, QStringLiteral("Spenden && Fördermittel 5.3"));
  tabs_->addTab(fees_, QStringLiteral("Mitgliedsbeiträge"));
  tabs_->addTab(closing_, QStringLiteral("Belege && Monatsabschluss"));
  tabs_->addTab(reports_, QStringLiteral("Berichte && Steuern"));
  layout->addWidget(tabs_, 1);

  // Connected once the start year is set: building the page sends nothing.
  connect(year_, &QSpinBox::valueChanged, this, [this] { refresh(); });
  connect(reload, &QPushButton::clicked, this, [this] { refresh(); });
}

FinanceDashboard::~FinanceDashboard() { shutdown(); }

// The destructor calls this too, so a page that was shut down earlier passes through it a second
// time. At that point the tabs still exist, because Qt deletes child widgets only after this
// destructor's body has run.
void FinanceDashboard::shutdown() {
  flow_.shutdown();
  fundraising_->shutdown();
}

QWidget* FinanceDashboard::build_overview() {
  auto* overview = new QWidget(this);
  auto* layout = new QVBoxLayout(overview);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(14);
  auto* cards = new CardGrid(12);
  for (const CardSpec& spec : kCards) {
    // The titles contain umlauts and are read as UTF-8; keys and accents are plain ASCII, for
    // which Latin-1 is enough.
    const FigureCard card = figure_card(QString::fromUtf8(spec.title),
                                        QString::fromLatin1(spec.accent), true, overview);
    cards_[QString::fromLatin1(spec.key)] = card.value;
    cards->addWidget(card.frame);
  }
  layout->addLayout(cards);

  auto* chart_frame = new QFrame(overview);
  // The style is bound to this object name, so the border and background stay on the frame and do
  // not spread to the chart and the legend inside it.
  chart_frame->setObjectName(QStringLiteral("FinanceChartFrame"));
  chart_frame->setStyleSheet(
      QStringLiteral("QFrame#FinanceChartFrame { background-color: #0f1c2b; border: 1px solid "
                     "#22384f; border-radius: 12px; }"));
  auto* chart_layout = new QVBoxLayout(chart_frame);
  chart_layout->setContentsMargins(8, 8, 8, 8);
  chart_ = new FinanceChart(chart_frame);
  chart_layout->addWidget(chart_, 1);
  // Which line is which: the cards above have colours of their own.
  auto* legend = new QLabel(chart_frame);
  legend->setTextFormat(Qt::RichText);
  legend->setText(QStringLiteral(
      "<span style='color:#13d8e7'>━━</span>&nbsp;<span style='color:#c3d2df'>Einnahmen</span>"
      "&nbsp;&nbsp;&nbsp;<span style='color:#287dff'>━━</span>&nbsp;<span "
      "style='color:#c3d2df'>Ausgaben</span>"));
  legend->setContentsMargins(36, 0, 0, 4);
  // A fixed height keeps the legend at its own size, and the chart with its stretch of 1 takes the
  // rest of the frame.
  legend->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  chart_layout->addWidget(legend);
  layout->addWidget(chart_frame, 1);

  journal_line_ = common::plain_label(QStringLiteral("Journal wird geprüft …"), overview);
  journal_line_->setWordWrap(true);
  layout->addWidget(journal_line_);
  return overview;
}

// Null for a key that is not in kCards; find is used so that asking for an unknown key adds no
// entry to the map.
QLabel* FinanceDashboard::card_value(const QString& key) const {
  const auto found = cards_.find(key);
  return found == cards_.end() ? nullptr : found->second;
}

int FinanceDashboard::year() const { return year_->value(); }

void FinanceDashboard::apply_filter(const main_window::NavigationContext& context) {
  const Json& tab = json_member(json_member(context, "filters"), "tab");
  if (tab.is_string()) {
    for (std::size_t index = 0; index < kTabKeys.size(); ++index) {
      // A name that matches nothing leaves the current tab alone. "closing" matches at index 5 and
      // selects the sixth tab.
      if (tab.get_ref<const std::string&>() == kTabKeys[index]) {
        tabs_->setCurrentIndex(static_cast<int>(index));
      }
    }
  }
  refresh();
}

void FinanceDashboard::refresh() {
  if (!server_session()) return;
  // The year is read once on the GUI thread and copied into the calls, which run on the page's
  // tasks and must not touch the spin box. The loads started here by _run therefore all ask for
  // the same year.
  const std::int64_t year = year_->value();
  _run(QStringLiteral("dashboard"),
       [year](link::RemoteControlClient& client) { return client.finance_dashboard(year); });
  _run(QStringLiteral("configuration"),
       [](link::RemoteControlClient& client) { return client.finance_configuration(); });
  _run(QStringLiteral("transactions"),
       [year](link::RemoteControlClient& client) { return client.finance_transactions(year); });
  _run(QStringLiteral("donations"),
       [year](link::RemoteControlClient& client) { return client.finance_donations(year); });
  _run(QStringLiteral("fees"),
       [year](link::RemoteControlClient& client) { return client.finance_membership_fees(year); });
  closing_->load();
  fundraising_->refresh();
}

void FinanceDashboard::_run(const QString& key, Call call, std::function<bool()> wanted) {
  // Changes keep their order; of the loads of one key only the newest is shown.
  const common::TaskMode mode =
      key == MUTATION() ? common::TaskMode::Queued : common::TaskMode::NewestOnly;
  flow_.keyed(
      key, mode, std::move(call),
      [this, key, wanted](const Json& answer) {
        // The question is put when the answer arrives, not when the call starts, because the
        // selection may have changed in between.
        if (!wanted || wanted()) _result(key, true, answer);
      },
      [this, key](const QString& error) { _result(key, false, Json(error.toStdString())); });
}

void FinanceDashboard::_result(const QString& key, bool ok, const Json& value) {
  // Errors from _run arrive as a JSON string and are shown as they are; any other value is first
  // turned into a line of text.
  if (!ok) {
    return flow_.warn(value.is_string() ? qtext(value.get_ref<const std::string&>())
                                        : common::record_line(value));
  }
  if (key == QStringLiteral("configuration")) {
    // An answer that is not an object becomes an empty one, so readers of configuration() can rely
    // on an object. The flag is set either way and tells "answered, but empty" from "not answered
    // yet".
    configuration_ = value.is_object() ? value : Json::object();
    configuration_loaded_ = true;
  } else if (key == QStringLiteral("dashboard")) {
    show_overview(value);
  } else if (key == QStringLiteral("transactions")) {
    journal_->show_transactions(value);
  } else if (key == QStringLiteral("donations")) {
    donations_->show_donations(value);
  } else if (key == QStringLiteral("fees")) {
    fees_->show_fees(value);
  } else if (key == QStringLiteral("attachments")) {
    journal_->show_attachments(value);
  } else if (key == QStringLiteral("period_preview")) {
    closing_->show_preview(value);
  } else if (key == QStringLiteral("audit")) {
    closing_->show_audit(value);
  } else if (key == QStringLiteral("export") || key == QStringLiteral("period_export")) {
    save_finance_package(*this, value);
  } else {
    // Any key without a branch above lands here, not only MUTATION(). A new load needs its own
    // branch: without one its answer would reload the page, and if refresh() started that load,
    // the two would go round without end.
    refresh();
  }
}

void FinanceDashboard::show_overview(const Json& dashboard) {
  for (const CardSpec& spec : kCards) {
    // The labels are sure to be there, because build_overview filled cards_ from the same kCards.
    // Without that, the map's [] would hand back a null pointer for a missing key.
    cards_[QString::fromLatin1(spec.key)]->setText(_euro(json_member(dashboard, spec.key)));
  }
  chart_->set_months(json_member(dashboard, "months"));
  journal_line_->setText(journal_text(dashboard));
  reports_->show_tax_areas(dashboard);
}

}  // namespace kd::studio::views::finance
