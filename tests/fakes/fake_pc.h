#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/us_keyboard.h"

namespace formpad::testing {

// Thrown when the program asks for a key the test did not script.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script ran out") {}
};

class ScriptedKeys : public KeySource {
 public:
  KeyStroke WaitForKey() override;
  // Every scripted key counts as typed already, as keys typed ahead do.
  std::optional<KeyStroke> TypedKey() override;
  // A key pushed alone is typed by hand: nothing waits behind it. Keys
  // pasted come together: while one of them is read, the next is waiting.
  bool MoreInputWaiting() override { return !keys_.empty() && keys_.front().pasted; }
  bool LastKeyCameAhead() const override { return lastCameAhead_; }
  void Push(KeyStroke key) { keys_.push_back({key, false}); }
  void Paste(const std::vector<KeyStroke>& keys);
  std::size_t Remaining() const { return keys_.size(); }
  // Runs before each key is handed out, so a test can act while the program waits.
  std::function<void()> beforeKey;

 private:
  bool lastCameAhead_ = false;
  struct Key {
    KeyStroke stroke;
    // It came with the key before it.
    bool pasted;
  };
  std::deque<Key> keys_;
};

// The text without its trailing blanks, as rows are compared.
inline std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Keys as a US PC keyboard gives them.
KeyStroke Char(char character);  // a typed character with its key's scan code
KeyStroke Extended(std::uint8_t scanCode);
inline const KeyStroke kEscKey{27, scan::kEsc};
inline const KeyStroke kEnterKey{13, scan::kEnter};

// Records what the speaker did, on a clock that only its waits move.
class RecordingSpeaker : public Speaker {
 public:
  struct Event {
    std::uint32_t atMs;
    std::uint16_t hertz;  // 0: sound off
    friend bool operator==(const Event&, const Event&) = default;
  };
  void SoundOn(std::uint16_t hertz) override { events.push_back({nowMs, hertz}); }
  void SoundOff() override { events.push_back({nowMs, 0}); }
  void Wait(std::uint16_t milliseconds) override { nowMs += milliseconds; }
  // Start times of the tones of this frequency.
  std::vector<std::uint32_t> ToneStarts(std::uint16_t hertz) const;

  std::vector<Event> events;
  std::uint32_t nowMs = 0;
};

// Three printer devices in memory.
class MemoryPrinters : public PrinterPorts {
 public:
  int Open(std::string_view deviceName) override;
  int Close() override;
  int Write(std::string_view bytes) override;
  std::uint8_t Status(int portIndex) override {
    return status[static_cast<std::size_t>(portIndex)];
  }
  // The last job's ticket is its number among the jobs begun, from 1; what
  // else is known of it is receipt's when a test sets one.
  JobReceipt LastJob() const override;
  std::vector<JobNews> News(NewsAsk ask) override {
    newsAsks.push_back(ask);
    return std::exchange(news, {});
  }
  std::string StatusReason(int portIndex) const override {
    return statusReason[static_cast<std::size_t>(portIndex)];
  }

  void BeginJob(PrintJob job) override;
  int EndJob() override;
  void SetWaitWatch(PrinterWaitWatch* watch) override { waitWatch = watch; }
  std::string FailureReason() const override { return failureReason; }
  int FormsPerSheet(int portIndex) const override {
    return formsPerSheet[static_cast<std::size_t>(portIndex)];
  }
  PortDestination Destination(int portIndex) const override {
    return destinations[static_cast<std::size_t>(portIndex)];
  }

  std::vector<std::string> opened;  // device names, in order
  std::string openDevice;           // empty while closed
  std::map<std::string, std::string> output;
  std::array<std::uint8_t, 3> status{printer_status::kReady, printer_status::kReady,
                                     printer_status::kReady};
  std::array<std::string, 3> statusReason;  // what StatusReason says of each port
  std::vector<JobNews> news;                // what News tells, once
  std::vector<NewsAsk> newsAsks;            // every ask, in order
  std::optional<JobReceipt> receipt;        // what LastJob tells of the jobs from now on
  int jobsBegun = 0;                        // the last job's ticket
  std::array<int, 3> formsPerSheet{};       // 0: continuous forms
  std::function<void()> onJobEnd;           // called as each job ends, before it answers
  std::map<std::string, int> openFailure;   // device name -> code Open returns
  int closes = 0;

  // Failures to inject, by device name: a device takes afterWrites writes and
  // fails every one after them with code; EndJob can fail on its own.
  struct WriteFailure {
    std::size_t afterWrites = 0;
    int code = 0;
  };
  std::map<std::string, WriteFailure> writeFailure;
  std::map<std::string, int> endJobFailure;
  int closeFailure = 0;       // code Close returns, once it has closed
  std::string failureReason;  // what FailureReason says, whatever failed
  // Printers named for every port, so nothing is told of a default file
  // unless a test makes a port print to one.
  std::array<PortDestination, 3> destinations{
      {{"/dev/usb/lp0", false}, {"/dev/usb/lp1", false}, {"/dev/usb/lp2", false}}};

  // The watch the program set last; these devices never hold a job up, so
  // a test asks it as a job that does would.
  PrinterWaitWatch* waitWatch = nullptr;

  // Every job as it reached its device, and what came outside any job.
  struct Job {
    std::string device;
    std::string bytes;
    bool ended = false;
    // The device's Write calls before the job began, and during it (failed
    // ones too), so a test can tell where a failure cut the job.
    std::size_t writesBefore = 0;
    std::size_t writeCalls = 0;
    PrintJob kind = PrintJob::kForm;
  };
  std::vector<Job> jobs;
  std::map<std::string, std::size_t> writes;  // Write calls per device, failed ones too
  int writesOutsideJobs = 0;

 private:
  bool InJob() const { return !jobs.empty() && !jobs.back().ended; }
};

// A whole PC in memory, and the platform a Program is built on.
struct FakePc {
  FakePc() : keyboard(keys) {}
  FakePc(const FakePc&) = delete;
  FakePc& operator=(const FakePc&) = delete;

  Platform platform() { return {screen, keyboard, speaker, printers, exitChain, output, pcOnly}; }
  void Type(std::initializer_list<KeyStroke> strokes) {
    for (const KeyStroke& key : strokes) keys.Push(key);
  }
  void TypeText(std::string_view text) {
    for (const char character : text) keys.Push(Char(character));
  }

  // A screen row (1-based) as its code page 437 bytes, or a stretch of it.
  std::string Row(int row, int fromColumn = 1, int toColumn = TextScreen::kColumns) const;
  // One character per cell of a row: 'r' where the attribute is 70h, '.'
  // where it is 07h, '?' otherwise.
  std::string RowAttributes(int row) const;

  TextScreen screen;
  ScriptedKeys keys;
  Keyboard keyboard;
  RecordingSpeaker speaker;
  MemoryPrinters printers;
  ExitChain exitChain;
  OutputStatus output;
  PcOnlyState pcOnly;
};

}  // namespace formpad::testing
