#pragma once

// What the printer port tests share: settings in place of the environment, and
// a fixture with a directory of its own for whatever a test's printers write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "printers/printer_devices.h"

namespace formpad::printers::test_support {

namespace fs = std::filesystem;
using Settings = std::map<std::string, std::string, std::less<>>;

// What a path port reports for a file whose folder is missing, after the
// system's words.
inline constexpr const char* kFolderMissing = ": a folder on its path is missing";

inline EnvironmentLookup LookupIn(Settings settings) {
  return [settings = std::move(settings)](std::string_view name) -> std::optional<std::string> {
    const auto found = settings.find(name);
    if (found == settings.end()) return std::nullopt;
    return found->second;
  };
}

// Every test gets a directory of its own for whatever its printers write. A
// printer that blocks the program would block its test as well: the alarm's
// default action ends a test that hangs, so it fails instead.
class PrinterPortsTest : public ::testing::Test {
 protected:
  static constexpr unsigned kHangLimitSeconds = 25;

  void SetUp() override {
    alarm(kHangLimitSeconds);
    std::string pattern = (fs::temp_directory_path() / "formpad-printers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // Every print command the test ran has been waited for.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    alarm(0);
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // A wait that nothing stops, with a stall limit no test's printer reaches.
  static JobWait Unhurried() {
    return {[] { return std::string(); }, std::chrono::milliseconds(5000)};
  }
  // The bytes as one whole job of their own, as the devices run a write
  // outside a job: how its start, else its write, else its end went.
  static PortResult PrintWhole(Port& port, std::string_view bytes,
                               const JobWait& wait = Unhurried()) {
    if (PortResult begun = port.BeginJob(PrintJob::kForm, 1); begun.code != 0) return begun;
    PortResult written = port.Write(bytes, wait);
    PortResult ended = port.EndJob(wait);
    return written.code != 0 ? written : ended;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  // A FIFO with a reader that takes bytes only when the test drains it: a
  // printer that stops taking them. The reader's descriptor, -1 where none.
  static int StalledFifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return -1;
    return open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  // Everything a FIFO's reader has waiting for it.
  static std::string Drain(int reader) {
    std::string got;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(reader, buffer, sizeof buffer)) > 0) {
      got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
  }
  // A process counts as gone once it is a zombie: it can run no more.
  static bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.substr(nameEnd + 2, 1) != "Z";
  }
  // A generous bound on something that comes soon, so that a fault fails the
  // test instead of hanging it.
  static bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // A number a print command wrote down, once its line is complete.
  static std::optional<pid_t> WrittenPid(const std::string& path) {
    const std::string text = Read(path);
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return static_cast<pid_t>(std::stoi(text));
  }

  fs::path dir_;
};

}  // namespace formpad::printers::test_support
