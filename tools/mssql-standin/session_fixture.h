// Test fixture for sessions without a socket: a catalog in a folder of its own, sessions logged in
// to its first database, and a wait for a session that waits for another's table lock.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog.h"
#include "packet.h"
#include "session.h"
#include "test_messages.h"

namespace standin::testing {

inline constexpr auto kBatch = static_cast<std::uint8_t>(PacketType::SqlBatch);
inline constexpr auto kRpc = static_cast<std::uint8_t>(PacketType::Rpc);

// Whether a response carries `text` (in its UTF-16 form, as messages and rows do).
inline bool mentions(const std::string& response, const std::string& text) {
  return response.find(utf8ToUtf16le(text)) != std::string::npos;
}

class SessionFixture : public ::testing::Test {
 protected:
  // The databases the catalog starts with; sessions log in to the first.
  explicit SessionFixture(std::vector<std::string> databases) : databases_(std::move(databases)) {}

  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("standin-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()));
    catalog_ = std::make_unique<Catalog>(folder_);
    for (const std::string& name : databases_) catalog_->create(name);
    settings_.identity.serverName = "UNIT";
  }
  void TearDown() override {
    catalog_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<SessionCore> open() {
    auto core = std::make_unique<SessionCore>(*catalog_, settings_, 51 + sessions_++);
    core->handle(static_cast<std::uint8_t>(PacketType::Login7), login7("sa", "x", databases_.front()));
    return core;
  }

  // Until another thread's session waits for a table lock (bounded by the lock time-out).
  void awaitWaitingSession() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (catalog_->locks().waiting() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(catalog_->locks().waiting(), 1u);
  }

  std::vector<std::string> databases_;
  std::filesystem::path folder_;
  std::unique_ptr<Catalog> catalog_;
  ServerSettings settings_;
  int sessions_ = 0;
};

}  // namespace standin::testing
