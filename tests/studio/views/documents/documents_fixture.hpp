/*
 * Gives the tests of the document service and its page their common ground. A test builds a
 * service or a page, attaches a ServiceLog before it starts an operation, lets settle run the
 * event loop until the service is idle, and then compares the recorded signals or the widgets with
 * records made by document(). The log sees only what is emitted after it was attached.
 */
#pragma once

// The document centre's tests: a board member's server session, the service's outcomes awaited,
// and records shaped as the server sends them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <chrono>
#include <string>
#include <vector>

#include "../../shell_fixture.hpp"
#include "../page_test.hpp"
#include "kit/json.hpp"
#include "studio/views/documents/document_service.hpp"

namespace kd::studio::test {

// Every signal of a service, in the order emitted: "started: …", "documentsLoaded", …
struct ServiceLog {
  // The connected lambdas hold this log's address and have no context object, so they stay
  // connected until the service is destroyed. The log must therefore stay where it was built and
  // outlive the service's last signal; a copy would receive nothing.
  explicit ServiceLog(views::documents::DocumentStudioService& service) {
    using Service = views::documents::DocumentStudioService;
    // Builds one slot per payload signal that writes the name and the payload together, so the two
    // vectors grow in step for these six signals.
    const auto answer = [this](const char* name) {
      return [this, name](const kit::Json& value) {
        events.push_back(QString::fromLatin1(name));
        answers.push_back(value);
      };
    };
    QObject::connect(&service, &Service::documentsLoaded, answer("documentsLoaded"));
    QObject::connect(&service, &Service::templatesLoaded, answer("templatesLoaded"));
    QObject::connect(&service, &Service::pdfTemplatesLoaded, answer("pdfTemplatesLoaded"));
    QObject::connect(&service, &Service::documentSaved, answer("documentSaved"));
    QObject::connect(&service, &Service::documentDeleted, answer("documentDeleted"));
    QObject::connect(&service, &Service::documentDownloaded, answer("documentDownloaded"));
    QObject::connect(&service, &Service::operationStarted,
                     [this](const QString& text) { events.push_back("started: " + text); });
    QObject::connect(&service, &Service::operationSucceeded,
                     [this](const QString& text) { events.push_back("succeeded: " + text); });
    QObject::connect(&service, &Service::operationFailed,
                     [this](const QString& text) { events.push_back("failed: " + text); });
  }

  // The two vectors do not share indexes: the three operation signals add an event but no answer.
  // After "started: x" and "documentsLoaded", events has two entries and answers one, so the
  // payload of events[1] is answers[0].
  std::vector<QString> events;
  std::vector<kit::Json> answers;
};

class DocumentsTest : public PageTest {
 protected:
  // Processes events until every operation of the service has reported.
  static ::testing::AssertionResult settle(
      views::documents::DocumentStudioService& service,
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // Asks only whether the service is idle, not whether anything succeeded; a failed operation
    // settles too, and a test that cares checks the log or the boxes.
    return eventually([&] { return service.idle(); }, timeout, "the document service");
  }

  // A document record as the list carries it.
  static kit::Json document(const std::string& id, const std::string& title,
                            const std::string& status = "approved",
                            const std::vector<std::string>& edit_roles = {"admin", "secretary"}) {
    // File names follow the title: "Satzung" gives "Satzung.pdf" in both latest_version and
    // versions, which must name the same single version.
    return kit::Json{
        {"id", id},
        {"title", title},
        {"category", "Vorstand"},
        {"tags", {"Satzung"}},
        {"read_roles", {"admin", "board"}},
        {"edit_roles", edit_roles},
        {"approve_roles", {"admin", "board", "secretary"}},
        {"folder_id", ""},
        {"archived", false},
        {"favorite_for", kit::Json::array()},
        {"updated_at", "2026-03-01T14:05:09.123456+00:00"},
        {"updated_by", "anna"},
        {"review", {{"status", status}}},
        {"latest_version", {{"version", 1}, {"filename", title + ".pdf"}}},
        {"versions", kit::Json::array({{{"version", 1},
                                        {"filename", title + ".pdf"},
                                        {"created_by", "anna"},
                                        {"created_at", "2026-03-01T14:05:09+00:00"}}})}};
  }
};

}  // namespace kd::studio::test
