// The studio chat's message view, which every poll redraws whole: the document of 200 messages
// (one poll's page of the newest) and of 1,000 (a long search), built alone and then set into a
// shown view and laid out down to its end, as the page does on every messages result that
// brings something new.
//
//   kd_chat_view_bench [--benchmark_filter=...]
//
// The messages are a team chat's mix: every third the member's own, every fifth an answer, every
// seventh with two attachments, every tenth pinned, most with reactions, a few deleted. Runs
// offscreen; nothing is read or written.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>

#include <string>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/chat/chat_view.hpp"

namespace {

using kd::kit::Json;
using kd::studio::views::chat::ChatMessageView;
using kd::studio::views::chat::message_document;
using kd::studio::views::chat::MessageDocument;

std::vector<Json> team_chat(int count) {
  std::vector<Json> messages;
  messages.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const bool own = i % 3 == 0;
    Json message = {
        {"id", "m-" + std::to_string(i)},
        {"conversation_id", "c-team"},
        {"sender_id", own ? 7 : 11 + i % 4},
        {"sender_name", own ? "Max Muster" : "Mitglied " + std::to_string(11 + i % 4)},
        {"text", "Nachricht " + std::to_string(i) +
                     ": Die Futterspende für das Tierheim kommt am Samstag, bitte beim Abladen "
                     "helfen & die Liste <Futter> prüfen.\nDanke!"},
        {"created_at", "2026-03-05T14:" + std::to_string(10 + i % 50) + ":00Z"},
        {"deleted_at", i % 41 == 40 ? Json("2026-03-05T15:00:00Z") : Json(nullptr)},
        {"reply_to_id", i % 5 == 4 ? "m-" + std::to_string(i - 3) : ""},
        {"attachments", Json::array()},
        {"reactions", Json::object()},
        {"pinned_at", i % 10 == 9 ? Json("2026-03-05T15:00:00Z") : Json(nullptr)}};
    if (i % 7 == 6) {
      message["attachments"] =
          Json::array({{{"id", "a-" + std::to_string(i)}, {"name", "plan.pdf"}},
                       {{"id", "b-" + std::to_string(i)}, {"name", "foto.jpg"}}});
    }
    if (i % 2 == 0) message["reactions"] = {{"👍", {"7", "11"}}, {"🎉", {"12"}}};
    messages.push_back(std::move(message));
  }
  return messages;
}

MessageDocument document_of(const std::vector<Json>& messages) {
  MessageDocument document;
  document.messages = &messages;
  document.quoted = &messages;
  document.own_id = QStringLiteral("7");
  return document;
}

void BM_MessageDocument(benchmark::State& state) {
  const std::vector<Json> messages = team_chat(static_cast<int>(state.range(0)));
  const MessageDocument document = document_of(messages);
  for (auto _ : state) benchmark::DoNotOptimize(message_document(document));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MessageDocument)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_MessageView(benchmark::State& state) {
  // Two answers that differ in their newest message, as two polls a message apart: the view
  // draws only what changed.
  const std::vector<Json> before = team_chat(static_cast<int>(state.range(0)));
  std::vector<Json> after = before;
  after.back()["text"] = "Neu: der Transporter ist wieder frei.";
  const MessageDocument documents[] = {document_of(before), document_of(after)};
  ChatMessageView view;
  view.resize(1000, 700);
  view.show();
  QCoreApplication::processEvents();
  int turn = 0;
  for (auto _ : state) {
    view.show_messages(documents[turn++ % 2]);
    // Until it is laid out and painted at its end, as the member sees it.
    benchmark::DoNotOptimize(view.verticalScrollBar()->value());
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MessageView)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
