/*
 * Turns what is known of a queue into decisions about its jobs: whether they go out raw or as
 * text, and for text, which options they carry, how many forms fit a sheet and what characters are
 * sent. LinesPerPage reads margins and lpi from an option list such as TextJobOptions builds, and
 * FormsPerSheet divides its result into forms. No state is kept between calls.
 */
#include "printers/text_job.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/cp437.h"

namespace formpad::printers {
namespace {

constexpr std::string_view kRawSuffix = "?raw";
constexpr std::string_view kTextSuffix = "?text";
constexpr double kPointsPerInch = 72.0;

// The grid and the margins the program asks of every text job.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTextJobSettings{{
    {"cpi", kTextJobCpi},
    {"lpi", kTextJobLpi},
    {"wrap", "false"},
    {"page-left", "0"},
    {"page-right", "0"},
    {"page-top", "0"},
    {"page-bottom", "0"},
}};

// The first match wins where a name occurs twice. The pointer leads into the caller's vector, so
// it holds only until that vector changes.
const JobOption* Find(const std::vector<JobOption>& options, std::string_view name) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [name](const JobOption& option) { return option.name == name; });
  return found != options.end() ? &*found : nullptr;
}

// A number at the start of an option's value ("18", "18pt"); a value that
// starts with no number gives the fallback.
double NumberIn(const std::vector<JobOption>& options, std::string_view name, double fallback) {
  const JobOption* option = Find(options, name);
  if (option == nullptr) return fallback;
  double value = 0;
  const std::string& text = option->value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan" as numbers, which would spoil the line count, so they
  // give the fallback too.
  if (error != std::errc() || !std::isfinite(value)) return fallback;
  return value;
}

}  // namespace

std::optional<QueueTarget> ParseQueueTarget(std::string_view text) {
  QueueTarget target;
  if (text.ends_with(kRawSuffix)) {
    target.kind = KindChoice::kRaw;
    text.remove_suffix(kRawSuffix.size());
  } else if (text.ends_with(kTextSuffix)) {
    target.kind = KindChoice::kText;
    text.remove_suffix(kTextSuffix.size());
  }
  // Only one suffix is taken off, so "office?raw?text" still has a '?' here and is refused, while
  // "?raw" alone passes with an empty name.
  if (text.find('?') != std::string_view::npos) return std::nullopt;
  target.name = std::string(text);
  return target;
}

QueueKind KindOf(const QueueDescription& queue) {
  const auto raw = [](const std::string& model) {
    return model.empty() || model == kRawQueueModel;
  };
  if (!queue.isClass) return raw(queue.makeAndModel) ? QueueKind::kRaw : QueueKind::kText;
  // all_of holds for an empty list, so a class with no members counts as raw.
  return std::all_of(queue.memberModels.begin(), queue.memberModels.end(), raw) ? QueueKind::kRaw
                                                                                : QueueKind::kText;
}

std::vector<JobOption> TextJobOptions(const std::vector<JobOption>& queueOptions) {
  std::vector<JobOption> options = queueOptions;
  for (const auto& [name, value] : kTextJobSettings) {
    if (Find(queueOptions, name) == nullptr)
      options.push_back({std::string(name), std::string(value)});
  }
  return options;
}

// The text filter's own count: the room between the top and bottom margins,
// in lines, the part of a line left over dropped.
int LinesPerPage(double pageLengthPoints, const std::vector<JobOption>& options) {
  const double top = NumberIn(options, "page-top", 0);
  const double bottom = NumberIn(options, "page-bottom", 0);
  double lpi = NumberIn(options, "lpi", 6);
  if (lpi <= 0) lpi = 6;
  // 792 points without margins at 6 lpi give 792 / 72 * 6 = 66 lines; margins of 36 points at top
  // and bottom leave 60.
  const double lines = (pageLengthPoints - top - bottom) / kPointsPerInch * lpi;
  return lines < 1 ? 1 : static_cast<int>(lines);
}

int FormsPerSheet(int linesPerPage) {
  // 66 lines hold 3 forms and 60 hold 2; fewer than 22 would divide to 0, hence the minimum of 1.
  return std::max(1, linesPerPage / kFormLines);
}

std::string TextJobDocument(std::string_view cp437) {
  std::string text;
  text.reserve(cp437.size());
  std::size_t start = 0;
  while (start < cp437.size()) {
    // Without a further CR or LF, find_first_of gives npos, which min turns into the end of the
    // text.
    const std::size_t end = std::min(cp437.find_first_of("\r\n", start), cp437.size());
    text += Utf8FromCp437(cp437.substr(start, end - start));
    // The line end is copied as it is, past the conversion. In "AB\r\n" the run between CR and LF
    // is empty and adds nothing.
    if (end < cp437.size()) text += cp437[end];
    start = end + 1;
  }
  return text;
}

}  // namespace formpad::printers
