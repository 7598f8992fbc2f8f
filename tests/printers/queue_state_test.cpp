/*
 * Checks how the state CUPS reports for a queue and its jobs becomes what the program shows and
 * acts on: a BIOS status byte, a resource path, a sentence saying why a queue does not print, a
 * failure code, and the fate of a job handed over earlier. The tests fill plain structs by hand
 * and pass them to free functions, so no scheduler is needed. They share no state and can run in
 * any order. The expected commands name the queue q, which comes either as an argument or from the
 * listed job.
 */
#include "printers/queue_state.h"

#include <cups/ipp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace formpad::printers {
namespace {

using namespace printer_status;

// One row of the status table: an input state and the whole byte expected, so a bit set by mistake
// fails as surely as one left out. The paper and I/O error bits follow the reasons, the rest the
// state and the accepting flag: media-empty at state 4 gives kReady | kOutOfPaper,
// media-empty-error at state 5 gives kNotBusy | kOutOfPaper.
struct QueueCase {
  const char* name;
  bool answered;
  int printerState;
  bool acceptingJobs;
  std::vector<std::string> reasons;
  std::uint8_t status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueueCase; without it a failing row would be printed as raw bytes.
void PrintTo(const QueueCase& c, std::ostream* out) {
  *out << c.name;
}

class QueueStatusTest : public testing::TestWithParam<QueueCase> {};

TEST_P(QueueStatusTest, MapsToTheBiosStatusByte) {
  const QueueCase& c = GetParam();
  // Fields without a column keep their defaults. The two unanswered rows still carry a state, one
  // idle and one stopped with a paper reason, and both expect plain kUnreachable, so nothing known
  // from before may add a bit.
  QueueState state;
  state.answered = c.answered;
  state.printerState = c.printerState;
  state.acceptingJobs = c.acceptingJobs;
  state.reasons = c.reasons;
  const std::uint8_t status = QueueStatusByte(state);
  // A std::uint8_t would be streamed as a character; widened to int, it shows as a hex number.
  EXPECT_EQ(status, c.status) << std::hex << int{status};
  // Ready means exactly kReady: a queue that accepts jobs but lacks paper, kReady | kOutOfPaper,
  // has to read as not ready.
  EXPECT_EQ(printer_status::IsReady(status), c.status == kReady)
      << "the print menu's readiness test reads it so";
}

// IPP printer-state: 3 idle, 4 processing, 5 stopped.
INSTANTIATE_TEST_SUITE_P(
    Queues, QueueStatusTest,
    testing::Values(
        QueueCase{"idle", true, 3, true, {"none"}, kReady},
        QueueCase{"processing", true, 4, true, {}, kReady},
        QueueCase{"stopped", true, 5, true, {"paused"}, kNotBusy},
        QueueCase{"rejecting", true, 3, false, {"none"}, kNotBusy},
        QueueCase{"stopped_and_rejecting", true, 5, false, {"paused"}, kNotBusy},
        QueueCase{"media_empty", true, 4, true, {"media-empty"}, kReady | kOutOfPaper},
        QueueCase{
            "media_empty_error", true, 5, true, {"media-empty-error"}, kNotBusy | kOutOfPaper},
        QueueCase{
            "media_needed_error", true, 4, true, {"media-needed-error"}, kReady | kOutOfPaper},
        QueueCase{
            "media_empty_warning_still_prints", true, 4, true, {"media-empty-warning"}, kReady},
        QueueCase{"offline_report", true, 4, true, {"offline-report"}, kReady | kIoError},
        QueueCase{"offline_and_out_of_paper",
                  true,
                  4,
                  true,
                  {"media-needed", "offline-report", "cups-waiting-for-job-completed"},
                  kReady | kOutOfPaper | kIoError},
        QueueCase{
            "unknown_reasons_are_no_fault", true, 3, true, {"toner-low-report", "other"}, kReady},
        QueueCase{"keyword_only_in_part", true, 3, true, {"media-empty-jam", "xoffline"}, kReady},
        QueueCase{"unanswered", false, 3, true, {}, kUnreachable},
        QueueCase{
            "unanswered_whatever_was_known", false, 5, false, {"media-empty"}, kUnreachable}));

TEST(QueueName, TakesOnlyWhatCupsNamesAQueue) {
  // The last name holds the UTF-8 bytes C3 BC, so these bytes above 0x7F pass, although 0x7F
  // itself is refused below.
  for (const char* good : {"formpadtest", "HP_LaserJet-4", "q.1", "a@b", "B\xc3\xbcro"}) {
    EXPECT_TRUE(IsQueueName(good)) << good;
  }
  for (const std::string& bad :
       {std::string(), std::string("two words"), std::string("../admin"), std::string("q#1"),
        std::string("q?x=1"), std::string("tab\there"), std::string("quote\"d"),
        std::string("back\\slash"), std::string("ctl\x01"), std::string("del\x7f"),
        std::string(128, 'q')}) {
    EXPECT_FALSE(IsQueueName(bad)) << bad;
  }
  // 127 bytes still pass; with the 128 refused above, this fixes the limit from both sides.
  EXPECT_TRUE(IsQueueName(std::string(127, 'q')));
}

// Letters, digits and the marks - . _ ~ go through as they are, while the other bytes tried here
// become % and two capital hex digits: @ is 0x40 and gives %40, and the two bytes of ü give
// %C3%BC. The percent sign itself has to become %25, or a name holding one could be read back as
// an escape.
TEST(QueueName, IsPercentEncodedInTheResource) {
  EXPECT_EQ(PrinterResource("formpadtest"), "/printers/formpadtest");
  EXPECT_EQ(PrinterResource("HP_LaserJet-4.a~"), "/printers/HP_LaserJet-4.a~");
  EXPECT_EQ(PrinterResource("B\xc3\xbcro"), "/printers/B%C3%BCro");
  EXPECT_EQ(PrinterResource("a@b%c"), "/printers/a%40b%25c");
}

// Why a queue is not ready, in the words the operator acts on: the
// scheduler's failure first, then the queue's own message, then each of its
// conditions, with the command that clears a stopped or rejecting queue
// after the message too; CUPS's words for the state alone are no message.
TEST(QueueStateReason, SaysWhatKeepsTheQueueFromPrintingAndWhatTakesItUp) {
  struct Case {
    const char* name;
    QueueState state;
    const char* reason;
  };
  const auto state = [](int printerState, bool accepting, std::string message,
                        std::vector<std::string> reasons = {}) {
    // The answered flag is not set here, so these rows rely on a new QueueState counting as
    // answered; otherwise they would not reach the queue's own words.
    QueueState made;
    made.printerState = printerState;
    made.acceptingJobs = accepting;
    made.message = std::move(message);
    made.reasons = std::move(reasons);
    return made;
  };
  constexpr int kIdle = IPP_PSTATE_IDLE;
  constexpr int kStopped = IPP_PSTATE_STOPPED;
  QueueState gone;
  gone.answered = false;
  gone.unanswered = "no queue q at /run/cups.sock";
  // An old message stays in the state so that the row proves it is neither shown nor joined to the
  // scheduler's failure.
  gone.message = "an old message";
  // Both texts hold the name given to QueueStateReason in the loop, so a different name there
  // means changing them here.
  constexpr const char* kEnable = "the queue is stopped: cupsenable q starts it";
  constexpr const char* kAccept = "the queue is not accepting jobs: cupsaccept q";
  // The parts are joined with "; " in the order message, stopped, rejecting. "Paused", "Rejecting
  // Jobs" and a blank message drop out and leave no separator behind. The printer's reports speak
  // where there is no message: media-empty-error gives "the printer is out of paper" on its own,
  // but adds nothing beside "Paper out in tray 1".
  for (const Case& c : {
           Case{"unanswered", gone, "no queue q at /run/cups.sock"},
           Case{"cupsdisable", state(kStopped, true, "Paused"), kEnable},
           Case{"cupsreject", state(kIdle, false, "Rejecting Jobs"), kAccept},
           Case{"cupsdisable -r", state(kStopped, true, "out of forms, load a new box"),
                "out of forms, load a new box; the queue is stopped: cupsenable q starts it"},
           Case{"cupsreject -r", state(kIdle, false, "full for today"),
                "full for today; the queue is not accepting jobs: cupsaccept q"},
           Case{"stopped and rejecting", state(kStopped, false, " \t"),
                "the queue is stopped: cupsenable q starts it; "
                "the queue is not accepting jobs: cupsaccept q"},
           Case{
               "the printer's reports",
               state(kIdle, true, "", {"media-empty-error", "offline-report", "toner-low-warning"}),
               "the printer is out of paper; the printer is off line"},
           Case{"a backend's message for the reports",
                state(kStopped, true, "Paper out in tray 1", {"media-empty-error"}),
                "Paper out in tray 1; the queue is stopped: cupsenable q starts it"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QueueStateReason(c.state, "q"), c.reason);
  }
}

// What a followed job's state makes of the print: a job CUPS is done with
// for good, holds, or stops, or one pending on a queue that stopped, is a
// printer error in the job's words, else the queue's (a backend's ERROR:
// line), 159 when paper is wanted; a job still on its way is none.
TEST(JobFailure, IsAFailureOnlyForAJobThatWillNotPrintNow) {
  // Code 0 with an empty reason stands for no failure; 159 is kept for paper, and the other
  // failures in the table are 162.
  struct Case {
    const char* name;
    JobState job;
    bool queueStopped;
    std::string queueMessage;
    std::vector<std::string> queueReasons;
    int code;
    const char* reason;
  };
  // The numbers are IPP job-state values: 3 pending, 4 held, 5 processing, 6 stopped, 7 cancelled,
  // 8 aborted. The last field is the job's own message.
  const JobState pending{true, 3, {"job-queued"}, ""};
  const JobState printing{true, 5, {"job-printing"}, "sending"};
  const JobState aborted{true, 8, {"aborted-by-system"}, ""};
  const JobState cancelled{true, 7, {"job-canceled-by-user"}, "cancelled by root"};
  const JobState held{true, 4, {"job-hold-until-specified"}, ""};
  const JobState stoppedForPaper{true, 6, {"media-empty-error"}, ""};
  // The reason is the first of these that has words: the job's message, the queue's message, a
  // stock phrase. A stopped queue then adds the cupsenable hint, as after "Printer not connected".
  // "Paused" does not count as words, so that row falls through to "the queue stopped". A want of
  // paper may stand in either list of reasons: stoppedForPaper has it in the job, the first
  // pending job on a stopped queue has it in the queue, and both give 159.
  for (const Case& c : {
           Case{"pending", pending, false, "", {}, 0, ""},
           Case{"printing", printing, false, "", {}, 0, ""},
           Case{"unanswered", JobState{}, false, "", {}, 0, ""},
           Case{"aborted, the queue's words",
                aborted,
                false,
                "paper jam at the tractor",
                {},
                162,
                "paper jam at the tractor"},
           Case{"aborted, no words", aborted, false, "", {}, 162, "CUPS aborted the job"},
           Case{"cancelled, its own words",
                cancelled,
                false,
                "old words",
                {},
                162,
                "cancelled by root"},
           Case{"held for a retry", held, false, "paper jam", {}, 162, "paper jam"},
           Case{"stopped for paper", stoppedForPaper, false, "", {}, 159, "CUPS stopped the job"},
           Case{"pending on a stopped queue",
                pending,
                true,
                "",
                {"media-needed-error"},
                159,
                "the queue stopped; cupsenable q starts the queue"},
           Case{"pending on a queue cupsdisable stopped",
                pending,
                true,
                "Paused",
                {"paused"},
                162,
                "the queue stopped; cupsenable q starts the queue"},
           Case{"aborted on a queue a backend stopped",
                aborted,
                true,
                "Printer not connected",
                {},
                162,
                "Printer not connected; cupsenable q starts the queue"},
       }) {
    SCOPED_TRACE(c.name);
    QueueState queue;
    // The queue's state alone can turn a pending job into a failure: the same job gives 0 with
    // state 3, and 159 or 162 with state 5.
    queue.printerState = c.queueStopped ? 5 : 3;
    queue.message = c.queueMessage;
    queue.reasons = c.queueReasons;
    const SchedulerAnswer answer = JobFailure(c.job, queue, "q");
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.reason, c.reason);
  }
}

// The job an abandoned one became is the one listed under its identity, and
// no other: not another job of the same title, user and time (an earlier run's,
// another process's), whatever its id.
ListedJob Job(int id, const char* identity, int state, std::vector<std::string> reasons = {},
              std::string message = {}) {
  // The braces fill ListedJob by position, so a change in the order of its members has to be
  // followed here. The queue is fixed as q, the name the cupsenable text in the FollowedJob table
  // expects.
  return {id, identity, state, "q", std::move(reasons), std::move(message)};
}

TEST(FindAbandoned, TakesOnlyTheJobOfItsOwnIdentity) {
  const AbandonedJob abandoned{"formpad 3fa9c2e1d07b5a68 job 4", "q", {}};
  struct Case {
    const char* name;
    std::vector<ListedJob> jobs;
    int found;  // 0: none
  };
  // Two of the near misses differ from the wanted identity in the job number alone or in the hex
  // part alone, so the whole text has to agree. In the last row the match stands second, so the
  // place in the list must not decide.
  for (const Case& c : {
           Case{"the job", {Job(43, "formpad 3fa9c2e1d07b5a68 job 4", 9)}, 43},
           Case{"none", {}, 0},
           Case{"an earlier job of this queue", {Job(42, "formpad 3fa9c2e1d07b5a68 job 3", 9)}, 0},
           Case{"another run's or process's", {Job(44, "formpad 00c0ffee00c0ffee job 4", 3)}, 0},
           Case{"a job sent by another program", {Job(45, "", 3)}, 0},
           Case{"among others",
                {Job(41, "formpad 00c0ffee00c0ffee job 4", 3),
                 Job(46, "formpad 3fa9c2e1d07b5a68 job 4", 3)},
                46},
       }) {
    SCOPED_TRACE(c.name);
    const ListedJob* found = FindAbandoned(abandoned, c.jobs);
    // No match comes back as a null pointer and is turned into 0, an id that no job in the table
    // has.
    EXPECT_EQ(found != nullptr ? found->id : 0, c.found);
  }
  // A default AbandonedJob has no identity, and neither has a job sent by another program, so a
  // plain comparison would pair the two and claim a stranger's job.
  EXPECT_EQ(FindAbandoned(AbandonedJob{}, {Job(45, "", 3)}), nullptr) << "no identity is no match";
}

// What a listing of the user's jobs tells of one followed after its
// hand-over: only an end is news, and a failure that could still print is
// cancelled before it is told.
TEST(FollowedJob, EndsAreToldOnceTheListingShowsThem) {
  // This one keeps the defaults, which must describe a running queue: the same pending job is
  // kOpen with idle and kFailed with stopped.
  QueueState idle;
  QueueState stopped;
  stopped.printerState = IPP_PSTATE_STOPPED;
  stopped.message = "Paused";
  struct Case {
    const char* name;
    std::optional<ListedJob> listed;
    // Held by reference, so both queues have to be declared before the table and outlive it.
    const QueueState& queue;
    JobFate fate;
    const char* words;
    bool cancel;
  };
  const ListedJob aborted = Job(7, "", IPP_JSTATE_ABORTED, {"job-aborted-by-system"},
                                "The printer may not exist or is unavailable at this time.");
  // The state alone does not settle a held job. Three rows share IPP_JSTATE_HELD, and the reason
  // tells them apart: a hold for release or authentication stays kOpen, while
  // resources-are-not-ready is kFailed and asks for a cancel. JobFailure differs here, as it
  // reports a job with job-hold-until-specified as 162.
  for (const Case& c : {
           Case{"pending", Job(7, "", IPP_JSTATE_PENDING), idle, JobFate::kOpen, "", false},
           Case{"printing", Job(7, "", IPP_JSTATE_PROCESSING), idle, JobFate::kOpen, "", false},
           Case{"completed", Job(7, "", IPP_JSTATE_COMPLETED), idle, JobFate::kPrinted, "", false},
           Case{"aborted later, in the backend's words", aborted, idle, JobFate::kFailed,
                "not printed: The printer may not exist or is unavailable at this time.", false},
           Case{"cancelled by someone else", Job(7, "", IPP_JSTATE_CANCELED), idle,
                JobFate::kFailed, "not printed: the job was cancelled", false},
           // Held by lpoptions' job-hold-until, say: it prints once released.
           Case{"held for a release", Job(7, "", IPP_JSTATE_HELD, {"job-hold-until-specified"}),
                idle, JobFate::kOpen, "held by CUPS; it prints once released", false},
           Case{"held for authentication",
                Job(7, "", IPP_JSTATE_HELD, {"cups-held-for-authentication"},
                    "Waiting for authentication"),
                idle, JobFate::kOpen,
                "held by CUPS: Waiting for authentication; it prints once released", false},
           // retry-job: a failed try, to be tried again unless cancelled.
           Case{"held after a failed try",
                Job(7, "", IPP_JSTATE_HELD, {"resources-are-not-ready"},
                    "Job held for 1 seconds since it could not be sent."),
                idle, JobFate::kFailed,
                "not printed: Job held for 1 seconds since it could not be sent.", true},
           Case{"pending on a queue that stopped", Job(7, "", IPP_JSTATE_PENDING), stopped,
                JobFate::kFailed, "not printed: the queue stopped; cupsenable q starts the queue",
                true},
           Case{"no longer listed", std::nullopt, idle, JobFate::kUnknown,
                "not known whether it printed: the scheduler no longer lists it", false},
       }) {
    SCOPED_TRACE(c.name);
    // A job gone from the listing is passed as a null pointer, which has to give kUnknown rather
    // than a guess at success or failure.
    const FollowedEnd end = EndOfFollowed(c.listed ? &*c.listed : nullptr, c.queue);
    EXPECT_EQ(end.fate, c.fate);
    EXPECT_EQ(end.words, c.words);
    EXPECT_EQ(end.cancel, c.cancel);
  }
}

// An abandoned job is judged by its own state, without a queue. Pending and held jobs are both to
// be cancelled and told as failed, where EndOfFollowed leaves a pending job on a running queue
// open. One already processing is left to print, so cancel stays false.
TEST(AbandonedJob, IsToldAsTheListingFindsIt) {
  struct Case {
    int state;
    JobFate fate;
    const char* words;
    bool cancel;
  };
  for (const Case& c : {
           Case{IPP_JSTATE_COMPLETED, JobFate::kPrinted, "the abandoned form was printed after all",
                false},
           Case{IPP_JSTATE_PROCESSING, JobFate::kOpen, "the abandoned form is printing", false},
           Case{IPP_JSTATE_PENDING, JobFate::kFailed, "the abandoned form was cancelled", true},
           Case{IPP_JSTATE_HELD, JobFate::kFailed, "the abandoned form was cancelled", true},
           // Someone else ended it: not printed, which the operator is told.
           Case{IPP_JSTATE_CANCELED, JobFate::kFailed,
                "the abandoned form was not printed: the job was cancelled", false},
           Case{IPP_JSTATE_ABORTED, JobFate::kFailed,
                "the abandoned form was not printed: CUPS aborted the job", false},
       }) {
    SCOPED_TRACE(c.state);
    const FollowedEnd end = EndOfAbandoned(Job(9, "formpad x job 1", c.state));
    EXPECT_EQ(end.fate, c.fate);
    EXPECT_EQ(end.words, c.words);
    EXPECT_EQ(end.cancel, c.cancel);
  }
}

}  // namespace
}  // namespace formpad::printers
