/*
 * Exercises the bot's log path from three sides: entries appended straight to a buffer, console
 * text caught by stream proxies, and logger records passed on by a handler. All of them end in
 * numbered entries, which the tests read back through LogBuffer::read. In the stream tests the id
 * of the writing thread decides whether text becomes an entry or reaches the real stream. Capture
 * and handler must be in place before anything is written, and the test that swaps the console
 * buffers has to put them back itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "bot/remote/log_buffer.hpp"
#include "core/logging/logger.hpp"

namespace kd::bot {
namespace {

// Position 0 starts before the first entry, and 1000 is the largest batch a read returns.
std::vector<std::string> messages(const LogBuffer& logs) {
  std::vector<std::string> out;
  const auto batch = logs.read(0, 1000);
  for (const auto& entry : batch["entries"]) out.push_back(entry["message"]);
  return out;
}

// The requested capacity of 10 is raised to 100, so the 101st append pushes out sequence 1 and the
// batch starts at 2. A blank append uses up no number; otherwise the latest would be 102.
TEST(LogBufferTest, KeepsAtLeastAHundredEntriesAndSkipsBlankOnes) {
  LogBuffer logs(10);
  logs.append("   ");
  EXPECT_EQ(logs.read()["latest_sequence"], 0);
  for (int i = 1; i <= 101; ++i) logs.append("Zeile " + std::to_string(i), "info");
  const auto batch = logs.read(0, 1000);
  EXPECT_EQ(batch["entries"].size(), 100u);
  EXPECT_EQ(batch["entries"][0]["sequence"], 2);
  EXPECT_EQ(batch["entries"][0]["level"], "INFO");
  EXPECT_EQ(batch["latest_sequence"], 101);
}

TEST(LogBufferTest, ReadClampsItsArguments) {
  LogBuffer logs;
  for (int i = 0; i < 1200; ++i) logs.append("  x" + std::to_string(i) + "\n");
  EXPECT_EQ(logs.read(-5), logs.read(0));
  // The limit is held between 1 and 1000. The 1200 appended entries make sure that the limit, not
  // a shortage of entries, decides the 1000.
  EXPECT_EQ(logs.read(0, 0)["entries"].size(), 1u);
  EXPECT_EQ(logs.read(0, 5000)["entries"].size(), 1000u);
  EXPECT_EQ(logs.read(0, 1)["entries"][0]["message"], "x0");
  // The position is exclusive: reading after 1199 gives 1200 alone, and reading after 1200 gives
  // nothing but still reports the latest number.
  const auto after = logs.read(1199, 10);
  ASSERT_EQ(after["entries"].size(), 1u);
  EXPECT_EQ(after["entries"][0]["sequence"], 1200);
  EXPECT_TRUE(logs.read(1200)["entries"].empty());
  EXPECT_EQ(logs.read(1200)["latest_sequence"], 1200);
}

TEST(StreamProxyTest, TheTargetsLinesBecomeEntriesWhateverTheirPieces) {
  struct Case {
    std::vector<std::string> writes;
    std::vector<std::string> entries;
  };
  // Text is held until its line ends, so "hal" and "lo\n" make one entry. A "\r\n" split over two
  // writes counts as one line end, and a lone "\r" also ends a line once other text follows it.
  const std::vector<Case> cases = {
      {{"hal", "lo\n"}, {"hallo"}}, {{"a\r\nb\n"}, {"a", "b"}},
      {{"a\r", "\nb\r"}, {"a"}},  // the "\r" at the end waits for a possible "\n"
      {{"\n\n  \n"}, {}},           {{"eins\rzwei\n"}, {"eins", "zwei"}},
  };
  for (const auto& c : cases) {
    auto logs = std::make_shared<LogBuffer>();
    std::stringbuf real;
    ThreadStreamProxy proxy(&real, "INFO");
    proxy.set_target(std::this_thread::get_id(), logs);
    for (const auto& piece : c.writes) proxy.write(piece);
    EXPECT_EQ(messages(*logs), c.entries) << c.writes.front();
    EXPECT_TRUE(real.str().empty());
  }
}

TEST(StreamProxyTest, OtherThreadsPassThroughToTheRealStream) {
  auto logs = std::make_shared<LogBuffer>();
  std::stringbuf real;
  ThreadStreamProxy proxy(&real, "INFO");
  proxy.set_target(std::this_thread::get_id(), logs);
  // The join completes the foreign write and the foreign clear before the target thread writes. If
  // that clear took effect, "vom Bot" would end up in the real stream.
  std::thread([&] {
    proxy.write("vom Server\n");
    proxy.clear_target(std::this_thread::get_id());  // not the target: changes nothing
  }).join();
  proxy.write("vom Bot\n");
  EXPECT_EQ(real.str(), "vom Server\n");
  EXPECT_EQ(messages(*logs), std::vector<std::string>{"vom Bot"});
}

TEST(OutputCaptureTest, CapturesTheBotThreadsConsoleUntilTheTargetIsCleared) {
  auto logs = std::make_shared<LogBuffer>();
  std::ostringstream real_out;
  std::ostringstream real_err;
  // Swapped before the capture is installed, so that it takes these string streams for the real
  // console.
  std::streambuf* old_out = std::cout.rdbuf(real_out.rdbuf());
  std::streambuf* old_err = std::cerr.rdbuf(real_err.rdbuf());
  {
    BotOutputCapture capture;
    capture.install();
    // A repeated install must not treat the first proxy as the real stream; the check after the
    // scope would then find the wrong buffer.
    capture.install();
    std::thread bot([&] {
      capture.target_current_thread(logs);
      std::cout << "Lade cogs.roles..." << std::endl;
      std::cerr << "Fehler im Bot\n";
      // Being started by the bot thread does not make a thread the target: this line goes to the
      // real stream.
      std::thread([] { std::cout << "Hilfsthread\n"; }).join();
      // Without a newline this stays pending until clear_target turns it into the third entry.
      std::cout << "unvollständig";
      capture.clear_target();
    });
    bot.join();
    std::cout << "Server\n";
  }
  EXPECT_EQ(std::cout.rdbuf(), real_out.rdbuf());  // restored
  // The string streams are locals; leaving their buffers in the console would make later output
  // write through dangling pointers.
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);

  const auto batch = logs->read(0, 10)["entries"];
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0]["message"], "Lade cogs.roles...");
  EXPECT_EQ(batch[1]["level"], "ERROR");
  EXPECT_EQ(batch[1]["message"], "Fehler im Bot");
  EXPECT_EQ(batch[2]["message"], "unvollständig");
  EXPECT_EQ(real_out.str(), "Hilfsthread\nServer\n");
  EXPECT_TRUE(real_err.str().empty());
}

TEST(BufferLogHandlerTest, LoggerRecordsArriveAsTimeLevelAndMessage) {
  auto logs = std::make_shared<LogBuffer>();
  BufferLogHandler handler(logs);
  handler.set_formatter(&BufferLogHandler::line_format);
  handler.attach_to_logger();
  // Logged from another thread than the one that attached the handler, since records are not
  // filtered by thread.
  std::thread([] { core::Logger::warning("Feed nicht erreichbar"); }).join();
  handler.detach();
  core::Logger::info("nicht mehr im Puffer");
  const auto entries = logs->read()["entries"];
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["level"], "WARNING");
  const std::string message = entries[0]["message"];
  EXPECT_TRUE(std::regex_match(
      message,
      std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \| WARNING \| Feed nicht erreichbar)")))
      << message;
}

// The handler runs on whatever thread logs; nothing it meets may escape into that thread.
TEST(BufferLogHandlerTest, AFailingFormatterLosesTheRecordNotTheProgram) {
  // The second formatter throws an int, which a catch of std::exception alone would let through,
  // and an exception leaving a thread's function ends the program.
  const std::vector<std::function<std::string(const LogRecord&)>> formatters = {
      [](const LogRecord&) -> std::string { throw std::runtime_error("kaputt"); },
      [](const LogRecord&) -> std::string { throw 42; },
  };
  for (const auto& formatter : formatters) {
    auto logs = std::make_shared<LogBuffer>();
    BufferLogHandler handler(logs);
    handler.set_formatter(formatter);
    handler.attach_to_logger();
    testing::internal::CaptureStderr();
    std::thread([] { core::Logger::warning("Feed nicht erreichbar"); }).join();
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("--- Logging error ---"));
    EXPECT_EQ(logs->read()["latest_sequence"], 0);
  }
}

}  // namespace
}  // namespace kd::bot
