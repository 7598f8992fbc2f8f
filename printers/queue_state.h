#pragma once

// What the scheduler's answers mean for the program: a queue's state as the
// BIOS status byte, its conditions and the words for them; what a job's
// state makes of its print; which listed job an abandoned one became. Pure
// rules on plain values, with no libcups, so that they are tested as tables.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/printer_port.h"

namespace formpad::printers {

// What a scheduler says of a queue, as far as the readiness test goes.
struct QueueState {
  bool answered = true;  // the scheduler was reached and knows the queue
  int printerState = 3;  // IPP printer-state: 3 idle, 4 processing, 5 stopped
  bool acceptingJobs = true;
  std::vector<std::string> reasons;  // printer-state-reasons keywords
  std::string message;               // printer-state-message, the queue's own words
  std::string unanswered;            // why the scheduler did not answer, when it did not
};

// The conditions of a queue that keep its printer from being ready.
enum class QueueCondition {
  kUnanswered,    // no scheduler, or no such queue
  kStopped,       // cupsdisable
  kRejecting,     // cupsreject
  kOutOfPaper,    // media-empty, media-needed
  kOfflineReport  // the printer itself is off line
};

// How one condition shows in the BIOS printer status byte, which starts from
// a ready printer (not busy, selected).
struct QueueStatusRule {
  QueueCondition condition;
  std::uint8_t setBits;
  std::uint8_t clearBits;
};

// A queue the scheduler cannot be asked about is an unreachable printer (I/O
// error and time-out); a stopped or rejecting queue is a printer switched off
// line; paper and off line reports are the printer's own lines.
inline constexpr std::array<QueueStatusRule, 5> kQueueStatusRules{{
    {QueueCondition::kUnanswered, printer_status::kUnreachable, printer_status::kReady},
    {QueueCondition::kStopped, 0, printer_status::kSelected},
    {QueueCondition::kRejecting, 0, printer_status::kSelected},
    {QueueCondition::kOutOfPaper, printer_status::kOutOfPaper, 0},
    {QueueCondition::kOfflineReport, printer_status::kIoError, 0},
}};

// The conditions a queue's state holds. A reason counts as given, with or
// without the "-error" or "-report" suffix; a "-warning" lets the printer print.
std::vector<QueueCondition> QueueConditions(const QueueState& state);

// The BIOS status byte for a queue's state, by kQueueStatusRules.
std::uint8_t QueueStatusByte(const QueueState& state);

// Why a queue in this state is not ready, for the operator: the scheduler's
// failure; else the queue's own message, where it is more than CUPS's word
// for the state ("Paused", "Rejecting Jobs"), followed by the command that
// clears a stopped or rejecting queue; without such a message, each of its
// conditions in words, with those commands. queueName names the queue in
// them.
std::string QueueStateReason(const QueueState& state, std::string_view queueName);

// A name a CUPS queue can have: no control bytes, blanks, '/', '\\', '?',
// quotes or '#', at most 127 bytes; bytes from 0x80 up (UTF-8) are in, as
// lpadmin takes them. Anything else would change what the request names.
bool IsQueueName(std::string_view name);

// The HTTP resource of a queue: "/printers/" and its name, each byte but
// the unreserved ones percent-encoded ("/printers/B%C3%BCro").
std::string PrinterResource(std::string_view name);

// How a call to the scheduler went: 0 or a printer failure code, and the
// scheduler's own words for a failure.
struct SchedulerAnswer {
  int code = 0;
  std::string reason;
  bool cutShort = false;  // stopWaiting ended the wait
  int jobId = 0;          // the job a Print-Job made, when the scheduler named it
  // How the job ended is not known yet: a Print-Job that went unanswered,
  // or a job still pending, held or printing when its following ended.
  bool open = false;
  std::string identity = {};  // the document name the job was sent under
};

// What became of a job in the time it was followed, as far as is known.
struct JobState {
  bool answered = false;
  int jobState = 0;  // IPP job-state: 3 pending … 6 stopped, 7 canceled, 8 aborted, 9 completed
  std::vector<std::string> reasons;  // job-state-reasons
  std::string message;               // job-state-message
};

// A job of the user's as Get-Jobs lists it.
struct ListedJob {
  int id = 0;
  std::string identity;  // document-name-supplied: the document name it was sent with
  int jobState = 0;
  std::string queue;                 // the queue it was listed on
  std::vector<std::string> reasons;  // job-state-reasons
  std::string message;               // job-state-message
};

// Every job goes to the scheduler under a document name that no other job
// of any run or process has ("formpad 3fa9c2e1d07b5a68 job 4": the queue's
// own random token and the job's number on it), so that a job given up on
// before the scheduler answered is known again by that name alone. Its
// title stays what the job is ("formpad form"), for lpstat.
struct AbandonedJob {
  std::string identity;
  std::string queue;  // where it was sent
  std::chrono::steady_clock::time_point at{};
  int ticket = 0;  // the devices' number for the job
};

// What one listing tells of a followed job: nothing new while it may still
// print (a job held by CUPS is told of and waits for its release), else
// its fate and words, and whether it must be cancelled first (pending on a
// stopped queue, it would print once the queue is started).
struct FollowedEnd {
  JobFate fate = JobFate::kOpen;
  std::string words;
  bool cancel = false;
};
FollowedEnd EndOfFollowed(const ListedJob* listed, const QueueState& queue);

// What one listing tells of an abandoned job that it lists: printed after
// all, printing (followed from now on), waiting, when it is cancelled, or
// ended by someone else, with why.
FollowedEnd EndOfAbandoned(const ListedJob& listed);

// The listed job an abandoned one became, if any: the one of its identity.
// A job the program cannot prove its own is never taken for it.
const ListedJob* FindAbandoned(const AbandonedJob& abandoned, const std::vector<ListedJob>& jobs);

// Whether a followed job failed: a printer failure code and its reason, or 0
// while it may still print. queue is the queue's state at the same time, and
// a stopped one's reason ends with the command that starts it (named
// queueName).
SchedulerAnswer JobFailure(const JobState& job, const QueueState& queue,
                           std::string_view queueName);

// A job the scheduler took whose end is not known yet. It is known by its id
// and its identity together, so that a scheduler whose ids started again
// (its job history lost) lends no other job for it.
struct FollowedJob {
  int ticket = 0;
  int jobId = 0;
  std::string queue;
  std::string identity;
  std::string told;  // what was said of it last while it stays open
};

// The queues the open jobs were sent to, each once, with the lowest job id
// followed there, or 0 where an abandoned job of unknown id may be.
std::vector<std::pair<std::string, int>> QueuesToList(const std::vector<AbandonedJob>& abandoned,
                                                      const std::vector<FollowedJob>& followed);

// The listed job that is the followed one: the same id, queue and identity.
const ListedJob* Listed(const std::vector<ListedJob>& jobs, const FollowedJob& followed);

// A hold someone asked for, which ends when they release the job; a hold
// after a failed try (retry-job: resources-are-not-ready) is no such hold.
bool HeldForRelease(const std::vector<std::string>& reasons);

}  // namespace formpad::printers
