#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form/form_data.h"
#include "platform/printer_port.h"  // JobFate: what became of a job, as the devices tell it

namespace formpad {

// One job that carried a form.
struct FormJob {
  int ticket = 0;           // the printer devices' number for the job; 0 when none was sent
  int port = 1;             // 1..3, LPT1..LPT3
  std::string destination;  // where the port prints, as named: "cups:q", "|lp -d x", "lpt1.prn",
                            // "/dev/usb/lp0"
  std::string jobName;      // the scheduler's name for it, "job 17", or empty
  JobFate fate = JobFate::kOpen;
  std::string reason;  // why it failed, or why its fate is not known
};

// A form as the run printed it: every job that carried the same values.
struct RecordedForm {
  int number = 0;  // in this run, from 1
  FormTable values;
  std::vector<FormJob> jobs;
};

class RunRecord {
 public:
  // A job that carried a form has ended at the devices (printed, failed or
  // still open). A form with the same values as one recorded earlier is that
  // form again (a reprint), and keeps its number; else it gets the next.
  // Returns the form's number.
  int FormSent(const FormTable& values, FormJob job);
  // What became of an open job, by its ticket. Returns the form it carried,
  // or nullptr for a ticket no form job has (a pattern or a feed). A job whose
  // fate is known already keeps it, except that kPrinted/kFailed/kUnknown
  // replace kOpen and kUnknown.
  const RecordedForm* JobEnded(int ticket, JobFate fate, std::string reason);
  // Jobs still open, across all forms.
  int OpenJobs() const;
  const std::vector<RecordedForm>& Forms() const { return forms_; }

 private:
  std::vector<RecordedForm> forms_;
};

// An amount as the operator typed it, in cents; nothing when it cannot be
// read as one. Blanks around it and one '$' ahead of the digits are allowed
// (the boxes' sample values are "  $         "), and a field of only blanks
// and a '$' is 0. Digits may be grouped by commas in threes ("1,234.56"),
// with at most two decimals ("12.5" is 1250 cents). Anything else (letters,
// a minus sign, two points, "1,23", more than 2 decimals, a value that would
// overflow int64) is nothing.
std::optional<std::int64_t> AmountInCents(std::string_view text);

// "1,234.56" from 123456 cents.
std::string AmountText(std::int64_t cents);

// The lines written to standard output when the run ends (each without a
// newline); none for a run that sent no form.
std::vector<std::string> RunSummary(const RunRecord& record);

}  // namespace formpad
