#include "print/run_record.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "platform/cp437.h"

namespace formpad {
namespace {

constexpr std::int64_t kMostCents = std::numeric_limits<std::int64_t>::max();
constexpr int kVoidScreen = 1;
constexpr int kVoidField = 1;
constexpr int kRecipientScreen = 2;
constexpr int kRecipientNameField = 2;
constexpr int kAmountsScreen = 3;
constexpr int kWithheldBox = 4;
constexpr int kLastAmountBox = 8;  // box 9 is a check box

constexpr std::string_view TrimmedStart(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

constexpr std::string_view TrimmedEnd(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

constexpr std::string_view Trimmed(std::string_view text) {
  return TrimmedStart(TrimmedEnd(text));
}

// The value with the digits written after it; nothing for a text that is not
// all digits, or for a value past int64.
constexpr std::optional<std::int64_t> WithDigits(std::optional<std::int64_t> value,
                                                 std::string_view digits) {
  for (const char character : digits) {
    if (!value || character < '0' || character > '9') return std::nullopt;
    const int digit = character - '0';
    if (*value > (kMostCents - digit) / 10) return std::nullopt;
    value = *value * 10 + digit;
  }
  return value;
}

// Whole dollars written plain ("1234") or grouped ("1,234"): a first group of
// one to three digits, then groups of exactly three.
constexpr std::optional<std::int64_t> WholeDollars(std::string_view whole) {
  const std::size_t comma = whole.find(',');
  if (comma == std::string_view::npos) return WithDigits(std::int64_t{0}, whole);
  if (comma == 0 || comma > 3) return std::nullopt;
  std::optional<std::int64_t> value = WithDigits(std::int64_t{0}, whole.substr(0, comma));
  for (whole.remove_prefix(comma); !whole.empty(); whole.remove_prefix(4)) {
    if (whole.size() < 4 || whole.front() != ',') return std::nullopt;
    value = WithDigits(value, whole.substr(1, 3));
  }
  return value;
}

int TimesPrinted(const RecordedForm& form) {
  return static_cast<int>(std::ranges::count(form.jobs, JobFate::kPrinted, &FormJob::fate));
}

bool Voided(const RecordedForm& form) {
  return !Trimmed(form.values.At(kVoidScreen, kVoidField).Text()).empty();
}

// Typed text is code page 437, and the summary goes to a terminal or a log of
// any character set, so every code beyond ASCII goes as its ASCII stand-in.
std::string Shown(std::string_view typed) {
  std::string shown;
  for (const char code : typed) shown += Cp437AsciiStandIn(static_cast<std::uint8_t>(code));
  return shown;
}

// A form without a name is still told apart by its number.
std::string FormTitle(const RecordedForm& form) {
  const std::string_view name =
      TrimmedEnd(form.values.At(kRecipientScreen, kRecipientNameField).Text());
  const std::string title = "form " + std::to_string(form.number);
  return name.empty() ? title : title + " (" + Shown(name) + ")";
}

std::string Counted(int count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

std::string WithReason(const std::string& text, const std::string& reason) {
  return reason.empty() ? text : text + ": " + reason;
}

// "LPT1 cups:q job 17": enough for the operator to find the job again.
std::string JobText(const FormJob& job) {
  std::string text = "LPT" + std::to_string(job.port);
  for (const std::string* part : {&job.destination, &job.jobName}) {
    if (!part->empty()) text += " " + *part;
  }
  return text;
}

std::vector<std::string> JobTexts(const RecordedForm& form, JobFate fate, bool withReasons) {
  std::vector<std::string> texts;
  for (const FormJob& job : form.jobs) {
    if (job.fate != fate) continue;
    texts.push_back(withReasons ? WithReason(JobText(job), job.reason) : JobText(job));
  }
  return texts;
}

// A form counts once, under the port and destination of its first printed
// job, however often and wherever it was printed again.
struct PortTally {
  int port = 0;
  std::string destination;
  int forms = 0;
};

std::vector<PortTally> PortTallies(const std::vector<RecordedForm>& forms) {
  std::vector<PortTally> tallies;
  for (const RecordedForm& form : forms) {
    const auto first = std::ranges::find(form.jobs, JobFate::kPrinted, &FormJob::fate);
    if (first == form.jobs.end()) continue;
    const auto tally = std::ranges::find_if(tallies, [&first](const PortTally& each) {
      return each.port == first->port && each.destination == first->destination;
    });
    if (tally == tallies.end()) {
      tallies.push_back({first->port, first->destination, 1});
    } else {
      ++tally->forms;
    }
  }
  std::ranges::stable_sort(tallies, {}, &PortTally::port);
  return tallies;
}

std::string PrintedLine(const std::vector<RecordedForm>& forms) {
  int printed = 0;
  std::vector<std::string> parts;
  for (const PortTally& tally : PortTallies(forms)) {
    printed += tally.forms;
    parts.push_back(std::to_string(tally.forms) + " on LPT" + std::to_string(tally.port) + " (" +
                    tally.destination + ")");
  }
  if (printed == 0) return "no form printed";
  return Counted(printed, "form") + " printed: " + Joined(parts, ", ");
}

std::optional<std::string> ReprintLine(const RecordedForm& form) {
  const int times = TimesPrinted(form);
  if (times < 2) return std::nullopt;
  return FormTitle(form) + " printed " + std::to_string(times) +
         " times: " + Joined(JobTexts(form, JobFate::kPrinted, false), ", ");
}

// A form already printed may have a copy still open; the line must not read
// as if the form itself were still to come. A job the scheduler named had
// not ended when the run did; one it never answered for may not have
// reached it at all.
std::optional<std::string> OpenLine(const RecordedForm& form) {
  std::vector<std::string> open;
  for (const FormJob& job : form.jobs) {
    if (job.fate != JobFate::kOpen) continue;
    open.push_back(JobText(job) + (job.jobName.empty() ? " (sent with no answer; it may print)"
                                                       : " (not ended yet)"));
  }
  if (open.empty()) return std::nullopt;
  const std::string_view state =
      TimesPrinted(form) > 0 ? " printed; not known yet: " : " not known yet: ";
  return FormTitle(form) + std::string(state) + Joined(open, ", ");
}

// Reasons may hold commas of their own, hence the semicolons between jobs.
std::optional<std::string> UnknownLine(const RecordedForm& form) {
  const std::vector<std::string> unknown = JobTexts(form, JobFate::kUnknown, true);
  if (unknown.empty() || TimesPrinted(form) > 0) return std::nullopt;
  return FormTitle(form) + " not known whether printed: " + Joined(unknown, "; ");
}

// The last job says what stands in the way now; earlier ones may be mended.
std::optional<std::string> FailedLine(const RecordedForm& form) {
  const bool failed = !form.jobs.empty() && std::ranges::all_of(form.jobs, [](const FormJob& job) {
    return job.fate == JobFate::kFailed;
  });
  if (!failed) return std::nullopt;
  return FormTitle(form) +
         " not printed: " + WithReason(JobText(form.jobs.back()), form.jobs.back().reason);
}

// Only forms that reached paper go on the transmittal, so only theirs are checked.
void AddUnreadableAmounts(const RecordedForm& form, std::vector<std::string>& lines) {
  if (TimesPrinted(form) == 0 || Voided(form)) return;
  for (int box = 1; box <= kLastAmountBox; ++box) {
    const std::string& typed = form.values.At(kAmountsScreen, box).Text();
    if (AmountInCents(typed)) continue;
    lines.push_back(FormTitle(form) + " box " + std::to_string(box) + " \"" +
                    Shown(Trimmed(typed)) + "\" is not an amount; left out of the totals");
  }
}

// A total is nothing once it no longer fits: a wrong sum on a transmittal is
// worse than none.
struct Totals {
  int forms = 0;
  int voided = 0;
  int notKnown = 0;  // forms that may have printed, and are not counted
  std::optional<std::int64_t> withheld = 0;
  std::optional<std::int64_t> reported = 0;
};

void Add(std::optional<std::int64_t>& total, std::int64_t cents) {
  if (total && *total <= kMostCents - cents) {
    *total += cents;
  } else {
    total.reset();
  }
}

Totals TotalsOf(const std::vector<RecordedForm>& forms) {
  Totals totals;
  for (const RecordedForm& form : forms) {
    if (TimesPrinted(form) == 0) {
      const bool mayHave = std::ranges::any_of(form.jobs, [](const FormJob& job) {
        return job.fate == JobFate::kOpen || job.fate == JobFate::kUnknown;
      });
      if (mayHave) ++totals.notKnown;
      continue;
    }
    if (Voided(form)) {
      ++totals.voided;
      continue;
    }
    ++totals.forms;
    for (int box = 1; box <= kLastAmountBox; ++box) {
      const auto cents = AmountInCents(form.values.At(kAmountsScreen, box).Text());
      if (cents) Add(box == kWithheldBox ? totals.withheld : totals.reported, *cents);
    }
  }
  return totals;
}

std::string TotalText(std::string_view name, const std::optional<std::int64_t>& total) {
  return std::string(name) + (total ? " " + AmountText(*total) : " too large to add up");
}

// The transmittal's words: federal income tax withheld (box 4) and the total
// amount reported (boxes 1-3 and 5-8).
// Two lines, so that each fits a terminal's 80 columns.
std::array<std::string, 2> TotalsLines(const Totals& totals) {
  std::string forms = "transmittal: " + Counted(totals.forms, "form");
  if (totals.voided > 0) forms += " (" + Counted(totals.voided, "voided form") + " apart)";
  if (totals.notKnown > 0)
    forms += "; not counted: " + Counted(totals.notKnown, "form") + " not known";
  return {forms, TotalText("withheld (box 4)", totals.withheld) + "; " +
                     TotalText("reported (boxes 1-3, 5-8)", totals.reported)};
}

using FormLine = std::optional<std::string> (*)(const RecordedForm&);
constexpr std::array<FormLine, 4> kFormLines{ReprintLine, OpenLine, UnknownLine, FailedLine};

}  // namespace

// The '$' may stand anywhere in the field's sample, and an operator who types
// after it leaves the blanks between, so blanks after the '$' are allowed too.
std::optional<std::int64_t> AmountInCents(std::string_view text) {
  text = Trimmed(text);
  if (text.starts_with('$')) text = TrimmedStart(text.substr(1));
  if (text.empty()) return 0;
  if (text.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  const std::size_t point = text.find('.');
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const std::optional<std::int64_t> dollars = WholeDollars(text.substr(0, point));
  std::optional<std::int64_t> cents = WithDigits(std::int64_t{0}, fraction);
  if (!dollars || !cents || fraction.size() > 2) return std::nullopt;
  if (fraction.size() == 1) *cents *= 10;
  if (*dollars > (kMostCents - *cents) / 100) return std::nullopt;
  return *dollars * 100 + *cents;
}

std::string AmountText(std::int64_t cents) {
  const bool negative = cents < 0;
  // Unsigned, so that the most negative amount has a magnitude as well.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string whole = std::to_string(magnitude / 100);
  for (std::size_t end = whole.size(); end > 3; end -= 3) whole.insert(end - 3, 1, ',');
  const std::uint64_t hundredths = magnitude % 100;
  return (negative ? "-" : "") + whole + (hundredths < 10 ? ".0" : ".") +
         std::to_string(hundredths);
}

int RunRecord::FormSent(const FormTable& values, FormJob job) {
  const auto same = std::ranges::find(forms_, values, &RecordedForm::values);
  if (same != forms_.end()) {
    same->jobs.push_back(std::move(job));
    return same->number;
  }
  const int number = static_cast<int>(forms_.size()) + 1;
  forms_.push_back({number, values, {std::move(job)}});
  return number;
}

// Ticket 0 is every job that never reached the devices, so it names none.
const RecordedForm* RunRecord::JobEnded(int ticket, JobFate fate, std::string reason) {
  if (ticket == 0) return nullptr;
  for (RecordedForm& form : forms_) {
    const auto job = std::ranges::find(form.jobs, ticket, &FormJob::ticket);
    if (job == form.jobs.end()) continue;
    const bool settled = job->fate == JobFate::kPrinted || job->fate == JobFate::kFailed;
    if (!settled && fate != JobFate::kOpen) {
      job->fate = fate;
      job->reason = std::move(reason);
    }
    return &form;
  }
  return nullptr;
}

int RunRecord::OpenJobs() const {
  std::ptrdiff_t open = 0;
  for (const RecordedForm& form : forms_) {
    open += std::ranges::count(form.jobs, JobFate::kOpen, &FormJob::fate);
  }
  return static_cast<int>(open);
}

// Grouped by what the operator has to do about them: reprints to sort out,
// jobs to watch, forms to print again, amounts to mend, then the totals.
std::vector<std::string> RunSummary(const RunRecord& record) {
  const std::vector<RecordedForm>& forms = record.Forms();
  if (forms.empty()) return {};
  std::vector<std::string> lines{PrintedLine(forms)};
  for (const FormLine formLine : kFormLines) {
    for (const RecordedForm& form : forms) {
      if (std::optional<std::string> line = formLine(form)) lines.push_back(std::move(*line));
    }
  }
  for (const RecordedForm& form : forms) AddUnreadableAmounts(form, lines);
  const Totals totals = TotalsOf(forms);
  if (totals.forms + totals.voided > 0) {
    for (std::string& line : TotalsLines(totals)) lines.push_back(std::move(line));
  }
  for (std::string& line : lines) line.insert(0, "formpad: ");
  return lines;
}

}  // namespace formpad
