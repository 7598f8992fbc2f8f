// A long run of random keys on the PC in memory, with printers that fail at
// random, checking after every key what must always hold: the status region
// shows a text the program has, every printer got only whole jobs, and every
// value fits its field and holds nothing that was not typed or given.
//
// The keys and the printer troubles come from one fixed seed, so a fault
// found is found again. FORMPAD_SOAK_KEYS sets how many keys (make soak runs
// a million), FORMPAD_SOAK_SEED another seed to explore with.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/help_pages.h"
#include "app/program.h"
#include "console/regions.h"
#include "fakes/fake_pc.h"
#include "form/form_data.h"
#include "form/form_layout.h"
#include "platform/pc_keys.h"
#include "print/print_layout.h"
#include "print/print_menu.h"

namespace formpad {
namespace {

using testing::Char;
using testing::FakePc;
using testing::MemoryPrinters;
using testing::ScriptExhausted;
using testing::Trimmed;

constexpr std::uint32_t kSeed = 20240610;
constexpr long kDefaultKeys = 100000;
constexpr int kStatusTop = RegionOf(ScreenRegion::kStatus).top;
constexpr int kStatusBottom = RegionOf(ScreenRegion::kStatus).bottom;

// What the printer ports fail with: the codes a PC's printer service gives,
// and status bytes that are not "ready" for reasons of their own (busy, out
// of paper, I/O error, time-out, not selected).
constexpr std::array<int, 4> kFailureCodes = {152, 159, 160, 162};
using printer_status::kReady;
constexpr std::array<std::uint8_t, 5> kNotReady = {
    printer_status::kSelected, kReady | printer_status::kOutOfPaper,
    kReady | printer_status::kIoError, kReady | printer_status::kTimeOut, printer_status::kNotBusy};

long FromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback : std::stol(text);
}

// ---------------------------------------------------------------------------
// The status texts the program has, drawn by the program itself.

// The status region's two rows, their characters and their looks (reverse
// video or not).
struct StatusRows {
  std::string top;
  std::string bottom;
  std::string topLook;
  std::string bottomLook;
  friend bool operator==(const StatusRows&, const StatusRows&) = default;
  friend bool operator<(const StatusRows& a, const StatusRows& b) {
    return std::tie(a.top, a.bottom, a.topLook, a.bottomLook) <
           std::tie(b.top, b.bottom, b.topLook, b.bottomLook);
  }
};

StatusRows StatusOf(const FakePc& pc) {
  return {pc.Row(kStatusTop), pc.Row(kStatusBottom), pc.RowAttributes(kStatusTop),
          pc.RowAttributes(kStatusBottom)};
}

// What a fresh program draws in the status region when `draw` runs on a PC
// of its own with these keys; a draw that waits for another key stops there.
// The cursor column is where a prompt takes its entry.
struct Drawing {
  StatusRows rows;
  int cursorColumn = 0;
};

// LPT1 and LPT3 print to their default files and LPT2 to a printer named
// for it, on every PC of the soak, so that the row of destinations below the
// printer-number prompt is the same on all of them.
void SoakPorts(FakePc& pc) {
  pc.printers.destinations[0] = {"lpt1.prn", true};
  pc.printers.destinations[2] = {"lpt3.prn", true};
}

template <typename Draw>
Drawing Drawn(Draw draw, const std::vector<KeyStroke>& keys = {}) {
  FakePc pc;
  SoakPorts(pc);
  Program program{pc.platform()};
  for (const KeyStroke& key : keys) pc.keys.Push(key);
  try {
    draw(pc, program);
  } catch (const ScriptExhausted&) {
  }
  return {StatusOf(pc), pc.screen.CursorColumn()};
}

void OpenPrintMenu(FakePc& /*pc*/, Program& program) {
  PrintMenu(program.ConsoleServices(), program.PrinterInUse(), program.Form().values);
}

// Every status text, by name. Texts that name a printer are kept per
// printer number, and the ones that show a setting or a value are drawn
// when they are looked for.
class StatusCatalogue {
 public:
  StatusCatalogue();
  // The name of what the status rows show, or empty when it is nothing the
  // program draws in the program's present state. underNote: the last row
  // held a note, taken off, which covered what the menu shows there.
  std::string NameOf(const StatusRows& rows, Program& program, bool underNote = false);
  // Every name NameOf gives.
  std::vector<std::string> Names() const;

 private:
  static bool IsPrompt(const StatusRows& rows, const Drawing& prompt);
  static Drawing PrinterNumberPrompt(int printerNumber);
  static Drawing MarginPrompt(int margin);
  static StatusRows CopyMenu(Program& program);
  static StatusRows PrintMenuRows(PrinterSettings settings);
  std::map<StatusRows, std::string>& MessagesFor(int printerNumber) {
    return messages_.at(static_cast<std::size_t>(printerNumber - 1));
  }

  std::map<StatusRows, std::string> fixed_;
  std::array<std::map<StatusRows, std::string>, 3> messages_;
  std::map<int, Drawing> printerPrompts_;
  std::map<int, Drawing> marginPrompts_;
  // The print menu shows the printer and the margin in force.
  std::map<std::pair<int, int>, StatusRows> printMenus_;
};

StatusCatalogue::StatusCatalogue() {
  fixed_[Drawn([](FakePc&, Program& p) { p.ShowCommandLine(); }).rows] = "command line";
  fixed_[Drawn([](FakePc&, Program& p) { p.Quit(); }).rows] = "quit prompt";
  fixed_[Drawn([](FakePc&, Program& p) { p.EraseMenu(); }).rows] = "erase menu";
  fixed_[Drawn(OpenPrintMenu, {Char('f')}).rows] = "feed menu";
  // Pages with the same keys have the same footer.
  for (int page = 1; page <= kHelpPageCount; ++page) {
    std::string& name = fixed_[Drawn([page](FakePc&, Program& p) { p.ShowHelpPage(page); }).rows];
    name += (name.empty() ? "help page " : " or ") + std::to_string(page);
  }
  for (int number = 1; number <= 3; ++number) {
    const auto choose = [number](FakePc& pc, Program& p) {
      p.PrinterInUse().Settings().printerNumber = number;
      OpenPrintMenu(pc, p);
    };
    // Nothing was opened, so the port is not ready.
    MessagesFor(number)[Drawn(choose, {Char('p')}).rows] = "printer not ready";
    for (const int code : kFailureCodes) {
      const auto failing = [choose, number, code](FakePc& pc, Program& p) {
        pc.printers.openFailure["LPT" + std::to_string(number)] = code;
        choose(pc, p);
      };
      const auto digit = static_cast<char>('0' + number);
      MessagesFor(number)[Drawn(failing, {Char('s'), Char(digit)}).rows] =
          "printer error " + std::to_string(code);
    }
  }
}

std::string StatusCatalogue::NameOf(const StatusRows& rows, Program& program, bool underNote) {
  if (const auto known = fixed_.find(rows); known != fixed_.end()) return known->second;
  const PrinterSettings settings = program.PrinterInUse().Settings();
  const auto& messages = MessagesFor(settings.printerNumber);
  if (const auto known = messages.find(rows); known != messages.end()) return known->second;
  auto [printer, newPrinter] = printerPrompts_.try_emplace(settings.printerNumber);
  if (newPrinter) printer->second = PrinterNumberPrompt(settings.printerNumber);
  if (IsPrompt(rows, printer->second)) return "printer number prompt";
  auto [margin, newMargin] = marginPrompts_.try_emplace(settings.leftMargin);
  if (newMargin) margin->second = MarginPrompt(settings.leftMargin);
  if (IsPrompt(rows, margin->second)) return "margin prompt";
  auto [menu, newMenu] =
      printMenus_.try_emplace(std::pair{settings.printerNumber, settings.leftMargin});
  if (newMenu) menu->second = PrintMenuRows(settings);
  const StatusRows& shownMenu = menu->second;
  if (rows == shownMenu || (underNote && rows.top == shownMenu.top &&
                            rows.topLook == shownMenu.topLook && Trimmed(rows.bottom).empty())) {
    return "print menu";
  }
  if (rows == CopyMenu(program)) return "copy menu";
  return {};
}

StatusRows StatusCatalogue::PrintMenuRows(PrinterSettings settings) {
  return Drawn([settings](FakePc& pc, Program& p) {
           p.PrinterInUse().Settings().printerNumber = settings.printerNumber;
           p.PrinterInUse().Settings().leftMargin = settings.leftMargin;
           OpenPrintMenu(pc, p);
         })
      .rows;
}

std::vector<std::string> StatusCatalogue::Names() const {
  std::vector<std::string> names = {"printer number prompt", "margin prompt", "print menu",
                                    "copy menu"};
  for (const auto& [rows, name] : fixed_) names.push_back(name);
  for (const auto& [rows, name] : messages_.front()) names.push_back(name);
  return names;
}

// A prompt as drawn, then at most the entry typed so far: the margin's two
// digits, or one stray key echoed where the next digit goes.
bool StatusCatalogue::IsPrompt(const StatusRows& rows, const Drawing& prompt) {
  constexpr std::size_t kLongestEntry = 2;
  const auto entryAt = static_cast<std::size_t>(prompt.cursorColumn - 1);
  return rows.bottom == prompt.rows.bottom && rows.bottomLook == prompt.rows.bottomLook &&
         rows.top.compare(0, entryAt, prompt.rows.top, 0, entryAt) == 0 &&
         rows.topLook.compare(0, entryAt, prompt.rows.topLook, 0, entryAt) == 0 &&
         Trimmed(rows.top.substr(entryAt)).size() <= kLongestEntry;
}

Drawing StatusCatalogue::PrinterNumberPrompt(int printerNumber) {
  return Drawn(
      [printerNumber](FakePc& pc, Program& p) {
        p.PrinterInUse().Settings().printerNumber = printerNumber;
        OpenPrintMenu(pc, p);
      },
      {Char('s')});
}

Drawing StatusCatalogue::MarginPrompt(int margin) {
  return Drawn(
      [margin](FakePc& pc, Program& p) {
        p.PrinterInUse().Settings().leftMargin = margin;
        OpenPrintMenu(pc, p);
      },
      {Char('m')});
}

// The copy menu shows the marked line and the prior form's value of the field
// being edited, so it is drawn afresh for them.
StatusRows StatusCatalogue::CopyMenu(Program& program) {
  return Drawn([&program](FakePc&, Program& p) {
           p.Form() = program.Form();
           p.Editor() = program.Editor();
           p.CopyMenu();
         })
      .rows;
}

// ---------------------------------------------------------------------------
// The keys: a weighted mix of what the program understands.

struct MixKey {
  std::string name;
  KeyStroke stroke;
  double weight;
};

KeyStroke OnPc(const KeyPress& press) {
  const std::optional<KeyStroke> stroke = PcKeyStroke(press);
  if (!stroke) throw std::logic_error("the soak's key mix has a key no PC has");
  return *stroke;
}

// Text is typed from an alphabet that leaves some characters out (j, q, z,
// ';', '#' and others), so one that turns up in a value came from somewhere
// it must not: a scan code, a blank mark, a control code. The backslash, '!'
// and '@' are in it because they are markup where a value is shown in a menu.
constexpr std::string_view kTypedAlphabet =
    "abcdefghiklmnoprstuvwxABCDEFGHIKLMNOPRSTUVWX0123456789 .,-+$&\\!@^";

void AddNamedKeys(std::vector<MixKey>& mix) {
  const struct {
    const char* name;
    KeyPress press;
    double weight;
  } named[] = {
      {"Enter", Pressed(NamedKey::kEnter), 5},
      {"Esc", Pressed(NamedKey::kEsc), 6},
      {"Up", Pressed(NamedKey::kUp), 2},
      {"Down", Pressed(NamedKey::kDown), 2},
      {"Left", Pressed(NamedKey::kLeft), 2},
      {"Right", Pressed(NamedKey::kRight), 2},
      {"Home", Pressed(NamedKey::kHome), 2},
      {"End", Pressed(NamedKey::kEnd), 2},
      {"Ctrl-Up", Pressed(NamedKey::kUp, kCtrl), 0.5},
      {"Ctrl-Down", Pressed(NamedKey::kDown, kCtrl), 0.5},
      {"Ctrl-Left", Pressed(NamedKey::kLeft, kCtrl), 0.5},
      {"Ctrl-Right", Pressed(NamedKey::kRight, kCtrl), 0.5},
      {"Ctrl-Home", Pressed(NamedKey::kHome, kCtrl), 0.5},
      {"Ctrl-End", Pressed(NamedKey::kEnd, kCtrl), 0.5},
      {"PgUp", Pressed(NamedKey::kPgUp), 1.5},
      {"PgDn", Pressed(NamedKey::kPgDn), 1.5},
      {"Ctrl-PgUp", Pressed(NamedKey::kPgUp, kCtrl), 0.5},
      {"Ctrl-PgDn", Pressed(NamedKey::kPgDn, kCtrl), 0.5},
      {"Ins", Pressed(NamedKey::kIns), 1.5},
      {"Del", Pressed(NamedKey::kDel), 1.5},
      {"Backspace", Pressed(NamedKey::kBackspace), 1.5},
      {"Tab", Pressed(NamedKey::kTab), 1},
      {"Shift-Tab", Pressed(NamedKey::kTab, kShift), 1},
      {"^E", Typed(U'e', kCtrl), 0.5},
      {"^Y", Typed(U'y', kCtrl), 0.5},
      {"^W", Typed(U'w', kCtrl), 0.5},
      {"^T", Typed(U't', kCtrl), 0.5},
      {"^U", Typed(U'u', kCtrl), 0.5},
      {"^J", Typed(U'j', kCtrl), 0.5},
      {"Alt-P", Typed(U'p', kAlt), 4},
      {"Alt-E", Typed(U'e', kAlt), 1.5},
      {"Alt-M", Typed(U'm', kAlt), 1.5},
      {"Alt-C", Typed(U'c', kAlt), 2},
      {"Alt-Q", Typed(U'q', kAlt), 1},
      {"Alt-H", Typed(U'h', kAlt), 1},
      {"F1", Pressed(NamedKey::kF1), 1.5},
      // The menus' own keys, more often than text alone would bring them.
      {"'p'", Typed(U'p'), 1},
      {"'a'", Typed(U'a'), 1},
      {"'f'", Typed(U'f'), 1},
      {"'s'", Typed(U's'), 1},
      {"'m'", Typed(U'm'), 1},
      {"'e'", Typed(U'e'), 1},
      {"'c'", Typed(U'c'), 1},
      {"'1'", Typed(U'1'), 1},
      {"'2'", Typed(U'2'), 1},
      {"'3'", Typed(U'3'), 1},
      {"'n'", Typed(U'n'), 1.5},
      // Confirms a Quit prompt: rare, so a program lives for thousands of keys.
      {"'y'", Typed(U'y'), 1.5},
  };
  for (const auto& key : named) mix.push_back({key.name, OnPc(key.press), key.weight});
}

std::vector<MixKey> KeyMix() {
  constexpr double kTextWeight = 30;
  constexpr double kSpaceWeight = 4;
  std::vector<MixKey> mix;
  for (const char character : kTypedAlphabet) {
    const double weight = character == ' ' ? kSpaceWeight : kTextWeight / kTypedAlphabet.size();
    mix.push_back({std::string("'") + character + "'", Char(character), weight});
  }
  AddNamedKeys(mix);
  return mix;
}

// ---------------------------------------------------------------------------
// Invariants on what the program keeps.

CharSet WithOtherCase(CharSet set) {
  for (std::size_t lower = 'a'; lower <= 'z'; ++lower) {
    const std::size_t upper = lower - 'a' + 'A';
    if (set.test(lower) || set.test(upper)) set.set(lower).set(upper);
  }
  return set;
}

// What a value may hold before anything is typed: the sample form's
// characters, the marked line's first text and blanks; ^U may change the
// case of any letter.
CharSet GivenCharacters() {
  CharSet given;
  given.set(' ');
  const FormTable sample = SampleForm();
  for (int screen = 1; screen <= kScreenCount; ++screen) {
    for (int field = 1; field <= kSlotsPerScreen; ++field) {
      for (const char c : sample.At(screen, field).Text()) given.set(static_cast<unsigned char>(c));
    }
  }
  for (const char c : kNoMarkedLine) given.set(static_cast<unsigned char>(c));
  return WithOtherCase(given);
}

std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    shown += code >= 32 && code < 127 ? std::string(1, c) : "<" + std::to_string(code) + ">";
  }
  return shown;
}

std::string TextFault(std::string_view what, std::string_view text, const CharSet& allowed) {
  for (const char c : text) {
    if (!allowed.test(static_cast<unsigned char>(c))) {
      return std::string(what) + " holds " + Shown(std::string(1, c)) +
             ", which was neither typed nor given: \"" + Shown(text) + "\"";
    }
  }
  return {};
}

bool AllAllowed(std::string_view text, const CharSet& allowed) {
  return std::all_of(text.begin(), text.end(),
                     [&allowed](char c) { return allowed.test(static_cast<unsigned char>(c)); });
}

// Looked at after every key, so the account of a fault is only put together
// once there is one.
std::string FieldFault(const FormTable& table, std::string_view which, const CharSet& allowed) {
  for (int screen = 1; screen <= kScreenCount; ++screen) {
    for (int field = 1; field <= kSlotsPerScreen; ++field) {
      const std::string& text = table.At(screen, field).Text();
      const bool fits = std::ssize(text) <= FieldLength(screen, field);
      if (fits && AllAllowed(text, allowed)) continue;
      const std::string what = std::string(which) + " of screen " + std::to_string(screen) +
                               " field " + std::to_string(field);
      if (!fits) return what + " is longer than its field: \"" + Shown(text) + "\"";
      return TextFault(what, text, allowed);
    }
  }
  return {};
}

std::string FormFault(const FormData& form, const CharSet& allowed) {
  if (std::string fault = FieldFault(form.values, "the value", allowed); !fault.empty()) {
    return fault;
  }
  if (std::string fault = FieldFault(form.prior, "the prior form's value", allowed);
      !fault.empty()) {
    return fault;
  }
  return TextFault("the marked line", form.markedLine.Text(), allowed);
}

// ---------------------------------------------------------------------------
// Invariants on what the printers received.

// The lines of a form that carry text (the others are bare line ends), as
// the layout lays them out; one more for whatever follows the last line end.
constexpr std::array<bool, kFormLength + 1> kTextRows = [] {
  std::array<bool, kFormLength + 1> printed{};
  std::size_t row = 0;
  for (const PrintedLine& line : kPrintedLines) {
    printed.at(row) = true;
    row += static_cast<std::size_t>(line.lineEnds);
  }
  return printed;
}();

// A job as it must reach paper: a page feed, or exactly one form length of
// line ends, where the rows that carry text carry the margin and at most a
// print line of value characters, and the other rows nothing. A job cut
// short by a failure must be the start of such a job.
std::string JobShapeFault(std::string_view bytes, int margin, bool whole, const CharSet& allowed) {
  if (bytes == "\f" || (!whole && bytes.empty())) return {};
  std::vector<std::string_view> lines;
  for (std::size_t end = bytes.find("\r\n"); end != std::string_view::npos;
       end = bytes.find("\r\n")) {
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 2);
  }
  if (std::ssize(lines) > kFormLength || (whole && std::ssize(lines) != kFormLength)) {
    return "a job of " + std::to_string(lines.size()) + " line ends";
  }
  if (!bytes.empty()) lines.push_back(bytes);  // the line the failure cut off
  const bool anyText =
      std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return !l.empty(); });
  const std::string marginText(static_cast<std::size_t>(margin), ' ');
  for (std::size_t row = 0; row < lines.size() && anyText; ++row) {
    const std::string_view line = lines[row];
    const std::string where = "job line " + std::to_string(row + 1);
    if (!kTextRows[row] && !line.empty()) return where + " should be blank: " + Shown(line);
    if (!kTextRows[row]) continue;
    if (!line.starts_with(marginText) || line.size() > marginText.size() + kPrintLineWidth) {
      return where + " does not hold the margin and one print line: \"" + Shown(line) + "\"";
    }
    if (std::string fault = TextFault(where, line, allowed); !fault.empty()) return fault;
  }
  return {};
}

// A job the port failed: at which of its writes, and with what code; 0 when
// it went through.
struct JobFailure {
  std::size_t atWrite = 0;
  int code = 0;
};

JobFailure WriteFailureOf(const MemoryPrinters& printers, const MemoryPrinters::Job& job) {
  const auto failure = printers.writeFailure.find(job.device);
  if (failure == printers.writeFailure.end()) return {};
  const std::size_t failingWrite = std::max(failure->second.afterWrites, job.writesBefore);
  if (failingWrite >= job.writesBefore + job.writeCalls) return {};
  return {failingWrite - job.writesBefore, failure->second.code};
}

using Tally = std::map<std::string, long>;

// What the keys just handled left at the printers: every job whole, or cut
// where its port failed with nothing tried after; nothing outside jobs and
// nothing on a port that was not ready. Tells the fault, the failure code
// the operator must now be shown (0: none), and the port of a job that went
// through (0: none).
struct PrinterVerdict {
  std::string fault;
  int codeToTell = 0;
  int donePort = 0;
};

std::string JobKind(std::string_view bytes) {
  if (bytes == "\f") return "page feed";
  return bytes.find_first_not_of("\r\n") == std::string_view::npos ? "line feed" : "form";
}

PrinterVerdict JobVerdict(const MemoryPrinters& printers, const MemoryPrinters::Job& job,
                          int margin, const CharSet& allowed, Tally& tally) {
  const std::string port = job.device.empty() ? "no port" : job.device;
  if (!job.ended) return {"a job on " + port + " is still open while a key is awaited"};
  const std::size_t index =
      job.device.empty() ? 9 : static_cast<std::size_t>(job.device.back() - '1');
  if (index >= printers.status.size()) return {"a job went to " + port};
  if (printers.status[index] != kReady) return {"a job went to " + port + ", which was not ready"};
  const JobFailure failure = WriteFailureOf(printers, job);
  const bool cut = failure.code != 0;
  if (cut && job.writeCalls != failure.atWrite + 1) {
    return {port + " was written to " + std::to_string(job.writeCalls - failure.atWrite - 1) +
            " more times after a write of the job failed"};
  }
  if (std::string fault = JobShapeFault(job.bytes, margin, !cut, allowed); !fault.empty()) {
    return {port + ": " + fault};
  }
  ++tally[cut ? "job cut short" : JobKind(job.bytes)];
  if (cut) return {{}, failure.code};
  const auto endFailure = printers.endJobFailure.find(job.device);
  if (endFailure == printers.endJobFailure.end()) return {};
  ++tally["job failed at its end"];
  return {{}, endFailure->second};
}

PrinterVerdict CheckPrinters(MemoryPrinters& printers, int margin, const CharSet& allowed,
                             Tally& tally) {
  if (printers.writesOutsideJobs != 0) return {"a port was written to outside any job"};
  PrinterVerdict verdict;
  std::map<std::string, std::string> received;
  for (const MemoryPrinters::Job& job : printers.jobs) {
    PrinterVerdict one = JobVerdict(printers, job, margin, allowed, tally);
    if (!one.fault.empty()) return one;
    if (one.codeToTell != 0) verdict.codeToTell = one.codeToTell;
    verdict.donePort = one.codeToTell == 0 ? job.device.back() - '0' : 0;
    received[job.device] += job.bytes;
  }
  for (const auto& [device, bytes] : printers.output) {
    if (bytes != received[device]) return {device + " received bytes that are in none of its jobs"};
  }
  // Checked, so forgotten: a million keys' worth of jobs would not fit.
  printers.jobs.clear();
  printers.output.clear();
  return verdict;
}

// ---------------------------------------------------------------------------
// The run.

// Thrown from the key source when an invariant fails, to stop the program.
struct FaultFound {};

struct SoakResult {
  std::string fault;  // with the seed and the keys that led to it; empty when none
  Tally seen;         // how often each status text, job kind and ending came up
};

class Soak {
 public:
  Soak(std::uint32_t seed, long keys)
      : seed_(seed), keysWanted_(keys), rng_(seed), pick_(Weights(mix_)) {}
  SoakResult Run();
  const StatusCatalogue& Catalogue() const { return catalogue_; }

 private:
  static std::discrete_distribution<std::size_t> Weights(const std::vector<MixKey>& mix);
  void StartProgram();
  std::string EndingFault(const ProgramEnded* ended);
  void OnKeyWait();
  std::string Fault();
  std::string NoteFault(StatusRows& status, int donePort);
  std::string CursorFault(bool editing) const;
  void ArmPrinterTrouble();
  void TypeNextKey();
  bool Chance(double probability) { return std::bernoulli_distribution(probability)(rng_); }
  template <typename Array>
  auto Any(const Array& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng_)];
  }
  std::string Report(const std::string& fault) const;

  std::uint32_t seed_;
  long keysWanted_;
  long keysTyped_ = 0;
  std::mt19937 rng_;
  std::vector<MixKey> mix_ = KeyMix();
  std::discrete_distribution<std::size_t> pick_;
  StatusCatalogue catalogue_;
  const CharSet given_ = GivenCharacters();
  // Built afresh for every program: the program lives on it.
  std::unique_ptr<FakePc> pc_;
  std::unique_ptr<Program> program_;
  CharSet allowed_;
  std::vector<std::size_t> programKeys_;  // the keys this program was given, in the mix
  SoakResult result_;
};

std::discrete_distribution<std::size_t> Soak::Weights(const std::vector<MixKey>& mix) {
  std::vector<double> weights;
  weights.reserve(mix.size());
  for (const MixKey& key : mix) weights.push_back(key.weight);
  return {weights.begin(), weights.end()};
}

SoakResult Soak::Run() {
  for (;;) {
    StartProgram();
    std::string fault;
    try {
      program_->Run();
      fault = EndingFault(nullptr);
    } catch (const ProgramEnded& ended) {
      fault = EndingFault(&ended);
    } catch (const ScriptExhausted&) {
      return result_;
    } catch (const FaultFound&) {
      return result_;
    }
    if (fault.empty()) {
      fault = CheckPrinters(pc_->printers, program_->PrinterInUse().Settings().leftMargin, allowed_,
                            result_.seen)
                  .fault;
    }
    if (!fault.empty()) {
      result_.fault = Report(fault);
      return result_;
    }
  }
}

void Soak::StartProgram() {
  program_.reset();
  pc_ = std::make_unique<FakePc>();
  SoakPorts(*pc_);
  program_ = std::make_unique<Program>(pc_->platform());
  allowed_ = given_;
  programKeys_.clear();
  ++result_.seen["programs"];
  ArmPrinterTrouble();
  pc_->keys.beforeKey = [this] { OnKeyWait(); };
}

// A program ends only when Quit is confirmed, or at start-up when LPT1
// cannot be opened.
std::string Soak::EndingFault(const ProgramEnded* ended) {
  if (ended == nullptr) {
    ++result_.seen["quit confirmed"];
    const std::uint8_t last = programKeys_.empty() ? 0 : mix_[programKeys_.back()].stroke.character;
    return last == 'y' || last == 'Y' ? ""
                                      : "the program ended on a key that does not confirm Quit";
  }
  const auto lpt1 = pc_->printers.openFailure.find("LPT1");
  if (programKeys_.empty() && ended->runtimeError && lpt1 != pc_->printers.openFailure.end() &&
      ended->exitCode == lpt1->second) {
    ++result_.seen["LPT1 refused at start-up"];
    return {};
  }
  return "the program ended with run-time error " + std::to_string(ended->exitCode);
}

void Soak::OnKeyWait() {
  if (std::string fault = Fault(); !fault.empty()) {
    result_.fault = Report(fault);
    throw FaultFound{};
  }
  if (keysTyped_ == keysWanted_) return;  // the key source runs dry and the run ends
  ArmPrinterTrouble();
  TypeNextKey();
}

std::string Soak::Fault() {
  StatusRows status = StatusOf(*pc_);
  const PrinterSettings settings = program_->PrinterInUse().Settings();
  const PrinterVerdict printers =
      CheckPrinters(pc_->printers, settings.leftMargin, allowed_, result_.seen);
  if (!printers.fault.empty()) return printers.fault;
  if (std::string fault = NoteFault(status, printers.donePort); !fault.empty()) return fault;
  const std::string shown = catalogue_.NameOf(status, *program_, printers.donePort != 0);
  if (shown.empty()) {
    return "the status rows show nothing the program draws:\n|" + Shown(status.top) + "|\n|" +
           Shown(status.bottom) + "|";
  }
  ++result_.seen[shown];
  // Row 25 belongs to no region: a window of 24 rows leaves it out.
  if (const std::string row25 = pc_->Row(TextScreen::kRows);
      row25 != std::string(TextScreen::kColumns, ' ')) {
    return "row 25 was drawn on: |" + Shown(row25) + "|";
  }
  if (std::string fault = CursorFault(shown == "command line"); !fault.empty()) return fault;
  if (std::string fault = FormFault(program_->Form(), allowed_); !fault.empty()) return fault;
  if (printers.codeToTell != 0 && shown != "printer error " + std::to_string(printers.codeToTell)) {
    return "a job failed with code " + std::to_string(printers.codeToTell) +
           ", but the status shows the " + shown;
  }
  return {};
}

// A job that went through is confirmed on the status region's last row,
// over what the program drew there, until the next key: what it was, and
// where it went (a default file with where that file is). Once checked, the
// row is taken as the program drew it, blank.
std::string Soak::NoteFault(StatusRows& status, int donePort) {
  if (donePort == 0) return {};
  const PortDestination where =
      pc_->printers.destinations.at(static_cast<std::size_t>(donePort - 1));
  const std::string digit = std::to_string(donePort);
  const std::string place =
      where.defaultFile
          ? " to lpt" + digit + ".prn in this folder; FORMPAD_LPT" + digit + " names a printer"
          : ": LPT" + digit + ", " + where.where;
  const std::string note = Trimmed(status.bottom);
  const bool named =
      note.starts_with("Form ") || note.starts_with("Pattern ") || note.starts_with("Feed ");
  const std::string plain(TextScreen::kColumns, '.');
  if (!named || !note.ends_with(place) || status.bottomLook != plain) {
    return "a job went to " + where.where + ", but the last row does not say so:\n|" +
           Shown(status.bottom) + "|";
  }
  ++result_.seen[where.defaultFile ? "default file note" : "job confirmed"];
  status.bottom = std::string(TextScreen::kColumns, ' ');
  return {};
}

// The command line is up exactly while a field is being edited, and then
// the cursor is in that field; a menu, prompt or message has it below.
std::string Soak::CursorFault(bool editing) const {
  const int column = pc_->screen.CursorColumn();
  const int row = pc_->screen.CursorRow();
  const std::string at =
      " (the cursor is at column " + std::to_string(column) + ", row " + std::to_string(row) + ")";
  if (!editing) {
    return row >= kStatusTop && row <= kStatusBottom ? "" : "a menu awaits a key" + at;
  }
  const EditorState& editor = program_->Editor();
  const int fieldRow = RegionOf(ScreenRegion::kData).top + editor.currentRow - 1;
  const int length = FieldLength(editor.currentScreen, editor.currentField);
  if (row == fieldRow && column >= kFieldColumn && column < kFieldColumn + length) return {};
  return "the command line shows, but the cursor is not in screen " +
         std::to_string(editor.currentScreen) + "'s field " + std::to_string(editor.currentField) +
         at;
}

// Troubles for whatever the next key prints: a port's status not ready, a
// port that refuses to open, a write that fails (at the job's start, in its
// middle or not at all, if the job is shorter), a job whose end fails.
void Soak::ArmPrinterTrouble() {
  MemoryPrinters& printers = pc_->printers;
  for (std::uint8_t& status : printers.status) status = Chance(0.08) ? Any(kNotReady) : kReady;
  printers.openFailure.clear();
  for (const char* port : {"LPT1", "LPT2", "LPT3"}) {
    if (Chance(0.08)) printers.openFailure[port] = Any(kFailureCodes);
  }
  printers.writeFailure.clear();
  printers.endJobFailure.clear();
  const std::string& device = printers.openDevice;
  if (device.empty()) return;
  if (Chance(0.12)) {
    const std::size_t within = std::uniform_int_distribution<std::size_t>(0, 2 * kFormLength)(rng_);
    printers.writeFailure[device] = {printers.writes[device] + within, Any(kFailureCodes)};
  } else if (Chance(0.05)) {
    printers.endJobFailure[device] = Any(kFailureCodes);
  }
}

void Soak::TypeNextKey() {
  const std::size_t index = pick_(rng_);
  const KeyStroke key = mix_[index].stroke;
  programKeys_.push_back(index);
  ++keysTyped_;
  if (key.character >= ' ') allowed_ = WithOtherCase(allowed_.set(key.character));
  pc_->keys.Push(key);
}

std::string Soak::Report(const std::string& fault) const {
  constexpr std::size_t kKeysShown = 200;
  std::string report =
      "seed " + std::to_string(seed_) + ", after key " + std::to_string(keysTyped_) +
      " of the run, key " + std::to_string(programKeys_.size()) + " of program " +
      std::to_string(result_.seen.at("programs")) + ":\n  " + fault + "\nthe program's keys" +
      (programKeys_.size() > kKeysShown ? " (the last 200)" : "") + ":\n ";
  const std::size_t first = programKeys_.size() > kKeysShown ? programKeys_.size() - kKeysShown : 0;
  for (std::size_t at = first; at < programKeys_.size(); ++at) {
    report += " " + mix_[programKeys_[at]].name;
  }
  return report;
}

// The soak's own checks, held to a few jobs and screens, so that one which
// passes everything cannot pass for a soak that found nothing.
std::string FormBytes(const FormTable& values, int margin) {
  FakePc pc;
  Program program{pc.platform()};
  program.PrinterInUse().InitPrinter();
  program.PrinterInUse().Settings().leftMargin = margin;
  PrintForm(program.ConsoleServices(), program.PrinterInUse(), values, PrintJob::kForm);
  return pc.printers.output["LPT1"];
}

TEST(SoakChecks, JobsWholeCutOrWrong) {
  const std::string form = FormBytes(SampleForm(), 4);
  std::string lineEnds;
  for (int line = 0; line < kFormLength; ++line) lineEnds += "\r\n";
  std::string textOnABlankRow = form;
  textOnABlankRow.insert(form.find("\r\n") + 2, "X");
  std::string untyped = form;
  untyped[untyped.find('P')] = 'Z';
  const struct {
    const char* what;
    std::string bytes;
    int margin;
    bool whole;
    bool fine;
  } cases[] = {
      {"a form", form, 4, true, true},
      {"a form with another margin", form, 5, true, false},
      {"a form a line end short", form.substr(0, form.size() - 2), 4, true, false},
      {"the same, cut by a failure", form.substr(0, form.size() - 2), 4, false, true},
      {"a form and a line end", form + "\r\n", 4, true, false},
      {"the same, cut by a failure", form + "\r\n", 4, false, false},
      {"text on a blank row", textOnABlankRow, 4, true, false},
      {"a character never typed", untyped, 4, true, false},
      {"a form's length of line ends", lineEnds, 4, true, true},
      {"a page feed", "\f", 4, true, true},
      {"nothing", "", 4, true, false},
      {"nothing, cut by a failure", "", 4, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JobShapeFault(c.bytes, c.margin, c.whole, GivenCharacters()).empty(), c.fine);
  }
}

TEST(SoakChecks, StatusTextsTheProgramDraws) {
  StatusCatalogue catalogue;
  FakePc pc;
  Program program{pc.platform()};
  EXPECT_EQ(catalogue.NameOf(StatusOf(pc), program), "") << "blank rows";
  program.ShowCommandLine();
  EXPECT_EQ(catalogue.NameOf(StatusOf(pc), program), "command line");
  StatusRows changed = StatusOf(pc);
  changed.bottom[1] = '?';
  EXPECT_EQ(catalogue.NameOf(changed, program), "") << "one character changed";
  changed = StatusOf(pc);
  changed.topLook[1] = '.';
  EXPECT_EQ(catalogue.NameOf(changed, program), "") << "one highlight lost";
}

// The soak is only as good as the places its keys reach, so it must have
// reached every status text, every kind of job and both endings often.
void ExpectEverythingReached(const Tally& seen, const StatusCatalogue& catalogue, long keys) {
  std::vector<std::string> often = catalogue.Names();
  often.insert(often.end(), {"form", "line feed", "page feed", "job cut short",
                             "job failed at its end", "default file note", "job confirmed"});
  const auto count = [&seen](const std::string& what) {
    const auto found = seen.find(what);
    return found == seen.end() ? 0L : found->second;
  };
  for (const std::string& what : often) EXPECT_GE(count(what), keys / 5000) << what;
  for (const char* what : {"quit confirmed", "LPT1 refused at start-up"}) {
    EXPECT_GE(count(what), keys / 100000) << what;
  }
}

TEST(Soak, HundredThousandKeys) {
  const long keys = FromEnvironment("FORMPAD_SOAK_KEYS", kDefaultKeys);
  const auto seed = static_cast<std::uint32_t>(FromEnvironment("FORMPAD_SOAK_SEED", kSeed));
  Soak soak(seed, keys);
  const SoakResult result = soak.Run();
  ASSERT_TRUE(result.fault.empty()) << result.fault;
  ExpectEverythingReached(result.seen, soak.Catalogue(), keys);
  for (const auto& [what, count] : result.seen) std::printf("%9ld  %s\n", count, what.c_str());
}

}  // namespace
}  // namespace formpad
