/*
 * Backs an in-memory PC for tests: scripted keys are taken from a queue, and tones, printer bytes
 * and screen cells can be read back. Printing runs Open, BeginJob, Write, EndJob, Close;
 * openDevice picks where bytes go, and the last entry of jobs also collects them until it is
 * marked ended. Injected open, write and job-end failures are found by device name.
 */
#include "fakes/fake_pc.h"

namespace formpad::testing {

KeyStroke ScriptedKeys::WaitForKey() {
  // Runs before the empty check, so the hook can still push the key that is returned here.
  if (beforeKey) beforeKey();
  if (keys_.empty()) throw ScriptExhausted();
  const KeyStroke key = keys_.front().stroke;
  lastCameAhead_ = keys_.front().pasted;
  keys_.pop_front();
  return key;
}

void ScriptedKeys::Paste(const std::vector<KeyStroke>& keys) {
  // Three pasted keys are marked false, true, true: the first has nothing before it to come with.
  for (std::size_t i = 0; i < keys.size(); ++i) keys_.push_back({keys[i], i > 0});
}

std::optional<KeyStroke> ScriptedKeys::TypedKey() {
  if (keys_.empty()) return std::nullopt;
  const KeyStroke key = keys_.front().stroke;
  keys_.pop_front();
  return key;
}

KeyStroke Char(char character) {
  return {static_cast<std::uint8_t>(character), ScanCodeOf(character)};
}

KeyStroke Extended(std::uint8_t scanCode) {
  return {0, scanCode};
}

std::vector<std::uint32_t> RecordingSpeaker::ToneStarts(std::uint16_t hertz) const {
  std::vector<std::uint32_t> starts;
  for (const Event& event : events) {
    if (event.hertz == hertz) starts.push_back(event.atMs);
  }
  return starts;
}

int MemoryPrinters::Open(std::string_view deviceName) {
  const std::string name(deviceName);
  opened.push_back(name);
  if (const auto failure = openFailure.find(name); failure != openFailure.end()) {
    return failure->second;
  }
  openDevice = name;
  return 0;
}

int MemoryPrinters::Close() {
  ++closes;
  openDevice.clear();
  return closeFailure;
}

int MemoryPrinters::Write(std::string_view bytes) {
  if (openDevice.empty()) return printer_error::kGeneralFailure;
  // Counts the calls before this one; with afterWrites 2, the third call is the first to fail.
  // Failed calls count too, so later ones keep failing.
  const std::size_t earlier = writes[openDevice]++;
  if (InJob()) ++jobs.back().writeCalls;
  if (const auto failure = writeFailure.find(openDevice);
      failure != writeFailure.end() && earlier >= failure->second.afterWrites) {
    return failure->second.code;
  }
  output[openDevice].append(bytes);
  if (InJob()) {
    jobs.back().bytes.append(bytes);
  } else {
    ++writesOutsideJobs;
  }
  return 0;
}

void MemoryPrinters::BeginJob(PrintJob job) {
  // A begin inside a running job adds no entry and takes no ticket.
  if (InJob()) return;
  jobs.push_back({openDevice, {}, false, writes[openDevice], 0, job});
  ++jobsBegun;
}

int MemoryPrinters::EndJob() {
  if (!InJob()) return 0;
  jobs.back().ended = true;
  // The job is already marked ended, so anything the hook writes counts as outside it.
  if (onJobEnd) onJobEnd();
  const auto failure = endJobFailure.find(jobs.back().device);
  return failure == endJobFailure.end() ? 0 : failure->second;
}

JobReceipt MemoryPrinters::LastJob() const {
  JobReceipt last = receipt.value_or(JobReceipt{});
  // Replaces whatever ticket the test's receipt holds.
  last.ticket = jobsBegun;
  return last;
}

std::string FakePc::Row(int row, int fromColumn, int toColumn) const {
  std::string text;
  for (int column = fromColumn; column <= toColumn; ++column) {
    text.push_back(static_cast<char>(screen.At(column, row).character));
  }
  return text;
}

std::string FakePc::RowAttributes(int row) const {
  std::string marks;
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    const std::uint8_t attribute = screen.At(column, row).attribute;
    marks.push_back(attribute == 0x70 ? 'r' : attribute == 0x07 ? '.' : '?');
  }
  return marks;
}

}  // namespace formpad::testing
