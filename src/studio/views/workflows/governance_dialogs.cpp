/*
 * Turns stored meetings and resolutions into editable forms and the edited forms back into JSON
 * payloads. Lists are shown as plain text, one entry a line, with a bar between a person's name
 * and the rest; the parse functions read the same notation back. Where such text shows less than
 * the record holds, the constructor registers the stored value with keep_stored and payload() asks
 * stored_or for it, handing over the freshly parsed value as the alternative. Two of the forms
 * also check their required fields in validate() before a payload is of use.
 */
#include "studio/views/workflows/governance_dialogs.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::workflows::governance {

namespace {

using kit::Json;

// A line split at its first bar: the part before it trimmed, and the rest (empty without a bar).
std::pair<QString, QString> split_at_bar(const QString& line) {
  // Only the first bar separates: "Name | a | b" gives "Name" and "a | b".
  const qsizetype bar = line.indexOf(QLatin1Char('|'));
  if (bar < 0) return {line.trimmed(), QString()};
  return {line.left(bar).trimmed(), line.mid(bar + 1).trimmed()};
}

// Blank lines come through as empty strings, and an empty text as a list holding one empty string,
// so callers have to skip them.
QStringList lines_of(const QString& text) { return text.split(QLatin1Char('\n')); }

// "Name | Rolle" lines of people, the bar left out for those without one.
QString people_lines(const std::vector<Json>& people,
                     const std::function<QString(const Json&)>& rest) {
  QStringList lines;
  for (const Json& person : people) {
    const QString name = value_text(person, "name");
    const QString tail = rest(person);
    // The separator is the one split_at_bar takes apart again, and its trimming removes the spaces
    // around the bar.
    lines.append(tail.isEmpty() ? name : name + QStringLiteral(" | ") + tail);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Besides being callable on its own, this is the cell function of the register's "Abstimmung"
// column, so its signature has to fit a table column.
QString votes_text(const Json& resolution) {
  const Json& votes = common::json_member(resolution, "votes");
  return QStringLiteral("%1 / %2 / %3")
      .arg(count_of(votes, "yes"))
      .arg(count_of(votes, "no"))
      .arg(count_of(votes, "abstain"));
}

const Choices& MEETING_TYPES() {
  // The first text of a pair is the key stored and sent, the second the label shown. The table is
  // built on the first call and lives until the program ends, so the returned reference stays
  // valid.
  static const Choices table = {
      {QStringLiteral("board"), QStringLiteral("Vorstandssitzung")},
      {QStringLiteral("members"), QStringLiteral("Mitgliederversammlung")},
      {QStringLiteral("team"), QStringLiteral("Teamsitzung")},
      {QStringLiteral("project"), QStringLiteral("Projektbesprechung")},
      {QStringLiteral("other"), QStringLiteral("Sonstige Sitzung")},
  };
  return table;
}

const Choices& STATUS_LABELS() {
  // The panel compares the keys "held" and "invited" directly when minutes are written; renaming a
  // key here alone would separate the label from that rule.
  static const Choices table = {
      {QStringLiteral("draft"), QStringLiteral("Entwurf")},
      {QStringLiteral("invited"), QStringLiteral("Eingeladen")},
      {QStringLiteral("held"), QStringLiteral("Durchgeführt")},
      {QStringLiteral("minutes_draft"), QStringLiteral("Protokollentwurf")},
      {QStringLiteral("review"), QStringLiteral("In Freigabe")},
      {QStringLiteral("approved"), QStringLiteral("Freigegeben")},
      {QStringLiteral("cancelled"), QStringLiteral("Abgesagt")},
  };
  return table;
}

const Choices& RESOLUTION_STATUSES() {
  // "valid" is both the preselected key of a new resolution and what the form's payload falls back
  // to; "revoked" is also sent by the panel's own button without a form.
  static const Choices table = {
      {QStringLiteral("valid"), QStringLiteral("Gültig")},
      {QStringLiteral("expired"), QStringLiteral("Abgelaufen")},
      {QStringLiteral("revoked"), QStringLiteral("Aufgehoben")},
      {QStringLiteral("superseded"), QStringLiteral("Ersetzt")},
  };
  return table;
}

Json parse_invitees(const QString& text) {
  // Starts as an array, so a text without any name yields an empty list and not null.
  Json invitees = Json::array();
  for (const QString& line : lines_of(text)) {
    const auto [name, role] = split_at_bar(line);
    if (name.isEmpty()) continue;
    invitees.push_back({{"name", name.toStdString()}, {"role", role.toStdString()}});
  }
  return invitees;
}

Json parse_attendance(const QString& text) {
  // The whole remainder after the bar must be one of these words. Anything else counts as absent,
  // including a name without a bar or a remark such as "ja, später".
  static const QStringList present_words = {QStringLiteral("1"), QStringLiteral("ja"),
                                            QStringLiteral("yes"), QStringLiteral("anwesend")};
  Json attendance = Json::array();
  for (const QString& line : lines_of(text)) {
    const auto [name, rest] = split_at_bar(line);
    if (name.isEmpty()) continue;
    attendance.push_back(
        {{"name", name.toStdString()}, {"present", present_words.contains(rest.toLower())}});
  }
  return attendance;
}

// Examples: "12 / 3" gives 12, 3, 0; "12 // 1" gives 12, 0, 1; an empty text gives three zeros;
// "12 / x" gives nothing.
std::optional<Votes> parse_votes(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('/'));
  long long counts[3] = {0, 0, 0};
  for (int index = 0; index < 3 && index < parts.size(); ++index) {
    const QString part = parts[index].trimmed();
    if (part.isEmpty()) continue;
    bool whole = false;
    // The flag stays false for letters, for decimals such as 3.5 and for numbers too large for a
    // long long, so none of these turns silently into 0.
    counts[index] = part.toLongLong(&whole);
    if (!whole) return std::nullopt;
  }
  return Votes{counts[0], counts[1], counts[2]};
}

// One constructor serves both uses: with a null record the title reads "Neue Sitzung" and the
// fields are filled from that empty record.
MeetingDialog::MeetingDialog(const Json& meeting, QWidget* parent)
    : FormDialog(meeting.is_object() ? QStringLiteral("Sitzung bearbeiten")
                                     : QStringLiteral("Neue Sitzung"),
                 parent) {
  setMinimumSize(680, 650);
  title_ = add_line(QStringLiteral("Titel"), value_text(meeting, "title"));
  type_ = add_choice(QStringLiteral("Sitzungsart"), {});
  fill_choice(type_, MEETING_TYPES(), value_text(meeting, "type"), QStringLiteral("board"));
  starts_ = add_line(QStringLiteral("Beginn"), value_text(meeting, "starts_at"));
  // The example shows the offset, since the text typed here is sent as it stands and not converted
  // from a local time.
  starts_->setPlaceholderText(QStringLiteral("2026-08-15T18:00:00+02:00"));
  ends_ = add_line(QStringLiteral("Ende"), value_text(meeting, "ends_at"));
  ends_->setPlaceholderText(QStringLiteral("2026-08-15T20:00:00+02:00"));
  location_ = add_line(QStringLiteral("Ort / Videokonferenz"), value_text(meeting, "location"));
  description_ = add_text(QStringLiteral("Beschreibung"), value_text(meeting, "description"));
  description_->setMaximumHeight(90);
  // Only the titles are shown, one point a line, which is how payload() splits the text again.
  QStringList agenda;
  for (const Json& point : objects_of(meeting, "agenda")) agenda.append(value_text(point, "title"));
  agenda_ = add_text(QStringLiteral("Tagesordnung"), agenda.join(QLatin1Char('\n')));
  agenda_->setPlaceholderText(QStringLiteral("Ein Tagesordnungspunkt pro Zeile"));
  invitees_ = add_text(QStringLiteral("Einzuladende"),
                       people_lines(objects_of(meeting, "invitees"),
                                    [](const Json& person) { return value_text(person, "role"); }));
  invitees_->setPlaceholderText(
      QStringLiteral("Eine Person pro Zeile, optional: Name | Vereinsrolle"));
  // Points and people keep what their lines do not show (ids, durations, commas and bars).
  keep_stored(agenda_, common::json_member(meeting, "agenda"));
  keep_stored(invitees_, common::json_member(meeting, "invitees"));
}

// Only the presence of title and start is checked; the form of the two times is not examined here.
bool MeetingDialog::validate() {
  if (title_->text().trimmed().isEmpty() || starts_->text().trimmed().isEmpty()) {
    dialogs::MessageBoxes::information(this, QStringLiteral("Sitzung"),
                                       QStringLiteral("Titel und Beginn müssen ausgefüllt sein."));
    return false;
  }
  return true;
}

Json MeetingDialog::payload() const {
  Json agenda = Json::array();
  for (const QString& line : lines_of(agenda_->toPlainText())) {
    // A point made from a line has a title and nothing else; blank lines make no point.
    if (!line.trimmed().isEmpty()) agenda.push_back({{"title", line.trimmed().toStdString()}});
  }
  const QString type = choice_key(type_);
  return Json{
      {"title", trimmed_text(title_)},
      {"type", type.isEmpty() ? std::string("other") : type.toStdString()},
      {"starts_at", trimmed_text(starts_)},
      {"ends_at", trimmed_text(ends_)},
      {"timezone", "Europe/Berlin"},
      {"location", trimmed_text(location_)},
      {"description", trimmed_text(description_)},
      {"agenda", stored_or(agenda_, agenda)},
      {"invitees", stored_or(invitees_, parse_invitees(invitees_->toPlainText()))},
  };
}

MinutesDialog::MinutesDialog(const Json& meeting, QWidget* parent)
    : FormDialog(QStringLiteral("Anwesenheit und Protokoll"), parent) {
  setMinimumSize(760, 690);
  // Invitees carry no present flag: each of them starts as absent.
  std::vector<Json> people = objects_of(meeting, "attendance");
  const bool attended = !people.empty();
  // A stored attendance wins; the invitees stand in only while that list is empty.
  if (!attended) people = objects_of(meeting, "invitees");
  attendance_ = add_text(
      QStringLiteral("Anwesenheit"), people_lines(people, [](const Json& person) {
        // The flag has to equal the JSON value true. The two words match parse_attendance, which
        // knows "anwesend" as present and takes "abwesend", like any unlisted word, as absent.
        return common::json_member(person, "present") == Json(true) ? QStringLiteral("anwesend")
                                                                    : QStringLiteral("abwesend");
      }));
  attendance_->setPlaceholderText(
      QStringLiteral("Eine Person pro Zeile: Name | anwesend oder abwesend"));
  // A stored attendance keeps what its lines do not show; one begun from the invitees is new.
  if (attended) keep_stored(attendance_, common::json_member(meeting, "attendance"));
  summary_ = add_text(QStringLiteral("Kurzfassung"), value_text(meeting, "minutes_summary"));
  summary_->setMaximumHeight(110);
  minutes_ = add_text(QStringLiteral("Vollständiges Protokoll"), value_text(meeting, "minutes"));
}

// Carries just these three keys, so title, times and agenda of the meeting are not part of what
// this form sends.
Json MinutesDialog::payload() const {
  return Json{
      {"attendance", stored_or(attendance_, parse_attendance(attendance_->toPlainText()))},
      {"minutes_summary", trimmed_text(summary_)},
      {"minutes", trimmed_text(minutes_)},
  };
}

ResolutionDialog::ResolutionDialog(const std::vector<Json>& meetings, const Json& resolution,
                                   QWidget* parent)
    : FormDialog(resolution.is_object() ? QStringLiteral("Beschluss bearbeiten")
                                        : QStringLiteral("Neuer Beschluss"),
                 parent) {
  setMinimumWidth(650);
  // The first choice has an empty key, which payload() sends as an empty meeting_id for a
  // resolution tied to no meeting.
  Choices offered = {{QString(), QStringLiteral("Ohne feste Sitzung")}};
  offered.reserve(meetings.size() + 1);
  for (const Json& meeting : meetings) {
    const QString id = value_text(meeting, "id");
    const QString title = value_text(meeting, "title");
    // A meeting without a title is offered under its id, so its entry in the choice is not blank.
    offered.push_back({id, title.isEmpty() ? id : title});
  }
  meeting_ = add_choice(QStringLiteral("Sitzung"), {});
  fill_choice(meeting_, offered, value_text(resolution, "meeting_id"), QString());
  title_ = add_line(QStringLiteral("Titel"), value_text(resolution, "title"));
  text_ = add_text(QStringLiteral("Beschlusstext"), value_text(resolution, "text"));
  result_ = add_line(QStringLiteral("Ergebnis"), value_text(resolution, "result"));
  // Each count as stored (0 when missing), so the form shows what it would send back.
  const Json& votes = common::json_member(resolution, "votes");
  votes_ = add_line(QStringLiteral("Stimmen J/N/E"),
                    QStringLiteral("%1 / %2 / %3")
                        .arg(number_text(common::json_member(votes, "yes"), 0, false),
                             number_text(common::json_member(votes, "no"), 0, false),
                             number_text(common::json_member(votes, "abstain"), 0, false)));
  votes_->setPlaceholderText(QStringLiteral("Ja / Nein / Enthaltung"));
  // Links the line to the stored votes; validate() and payload() refer to this through untouched
  // and stored_or.
  keep_stored(votes_, votes);
  responsible_ = add_line(QStringLiteral("Verantwortlich"), value_text(resolution, "responsible"));
  valid_from_ = add_line(QStringLiteral("Gültig ab"), value_text(resolution, "valid_from"));
  valid_until_ = add_line(QStringLiteral("Gültig bis"), value_text(resolution, "valid_until"));
  status_ = add_choice(QStringLiteral("Status"), {});
  fill_choice(status_, RESOLUTION_STATUSES(), value_text(resolution, "status"),
              QStringLiteral("valid"));
}

bool ResolutionDialog::validate() {
  const QString title = QStringLiteral("Beschluss");
  if (title_->text().trimmed().isEmpty() || text_->toPlainText().trimmed().isEmpty()) {
    dialogs::MessageBoxes::information(
        this, title, QStringLiteral("Titel und Beschlusstext müssen ausgefüllt sein."));
    return false;
  }
  // An unchanged line skips the parse: it may show a stored count that parse_votes would refuse,
  // and that must not block saving the other fields.
  if (!untouched(votes_) && !parse_votes(votes_->text())) {
    dialogs::MessageBoxes::information(this, title,
                                       QStringLiteral("Die Stimmen müssen ganze Zahlen sein."));
    return false;
  }
  return true;
}

Json ResolutionDialog::payload() const {
  // An unchanged line that does not parse gets past validate(), so this cannot rely on a result.
  // The zeros then serve only as the alternative handed to stored_or.
  const Votes votes = parse_votes(votes_->text()).value_or(Votes{});
  const QString status = choice_key(status_);
  return Json{
      {"meeting_id", choice_key(meeting_).toStdString()},
      {"title", trimmed_text(title_)},
      {"text", trimmed_text(text_)},
      {"result", trimmed_text(result_)},
      {"votes",
       stored_or(votes_, Json{{"yes", votes.yes}, {"no", votes.no}, {"abstain", votes.abstain}})},
      {"responsible", trimmed_text(responsible_)},
      {"valid_from", trimmed_text(valid_from_)},
      {"valid_until", trimmed_text(valid_until_)},
      {"status", status.isEmpty() ? std::string("valid") : status.toStdString()},
  };
}

}  // namespace kd::studio::views::workflows::governance
