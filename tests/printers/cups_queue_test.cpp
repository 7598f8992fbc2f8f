#include "printers/cups_queue.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_scheduler.h"
#include "printers/cups_library.h"
#include "printers/printer_devices.h"
#include "printers/queue_port.h"

namespace formpad::printers {
namespace {

using namespace printer_status;

struct QueueCase {
  const char* name;
  bool answered;
  int printerState;
  bool acceptingJobs;
  std::vector<std::string> reasons;
  std::uint8_t status;
};

void PrintTo(const QueueCase& c, std::ostream* out) {
  *out << c.name;
}

class QueueStatusTest : public testing::TestWithParam<QueueCase> {};

TEST_P(QueueStatusTest, MapsToTheBiosStatusByte) {
  const QueueCase& c = GetParam();
  QueueState state;
  state.answered = c.answered;
  state.printerState = c.printerState;
  state.acceptingJobs = c.acceptingJobs;
  state.reasons = c.reasons;
  const std::uint8_t status = QueueStatusByte(state);
  EXPECT_EQ(status, c.status) << std::hex << int{status};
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
  EXPECT_TRUE(IsQueueName(std::string(127, 'q')));
}

TEST(QueueName, IsPercentEncodedInTheResource) {
  EXPECT_EQ(PrinterResource("formpadtest"), "/printers/formpadtest");
  EXPECT_EQ(PrinterResource("HP_LaserJet-4.a~"), "/printers/HP_LaserJet-4.a~");
  EXPECT_EQ(PrinterResource("B\xc3\xbcro"), "/printers/B%C3%BCro");
  EXPECT_EQ(PrinterResource("a@b%c"), "/printers/a%40b%25c");
}

// Without a scheduler to talk to, a queue port opens (the scheduler may be
// back by the time of the job), reads as unreachable, and fails its job with
// the reason; a name that is no queue name is refused before anything is sent.
TEST(CupsPort, NoSchedulerMeansNotReadyAndANamedFailure) {
  cupsSetServer("/nonexistent/formpad-test/cups.sock");
  PrinterDevices printers([](std::string_view name) -> std::optional<std::string> {
    if (name == "FORMPAD_LPT1") return "cups:formpadtest";
    if (name == "FORMPAD_LPT2") return "cups:";
    if (name == "FORMPAD_LPT3") return "cups:../admin";
    return std::nullopt;
  });
  EXPECT_EQ(printers.Open("LPT3"), 2);
  EXPECT_EQ(printers.FailureReport(), "LPT3 (cups:../admin): not a queue name");

  for (const char* port : {"LPT1", "LPT2"}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(printers.Open(port), 0);
    EXPECT_EQ(printers.Status(port[3] - '1'), kUnreachable);
    EXPECT_TRUE(printers.StatusReason(port[3] - '1')
                    .starts_with("cannot reach the CUPS scheduler at "
                                 "/nonexistent/formpad-test/cups.sock: No such file or directory"))
        << printers.StatusReason(port[3] - '1');
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.Write("a form"), 0) << "held until the job is whole";
    EXPECT_EQ(printers.EndJob(), 152);
    EXPECT_NE(printers.FailureReport().find("/nonexistent/formpad-test/cups.sock"),
              std::string::npos)
        << printers.FailureReport();
  }
  cupsSetServer(nullptr);
}

// A scheduler's port where nothing listens refuses the connection, and the
// reason says so rather than libcups's "Host is down".
TEST(CupsPort, ASchedulerPortThatRefusesIsToldAsRefused) {
  const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Bound and not listening: the port is taken, and every connection to it refused.
  const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  cupsSetServer(server.c_str());
  PrinterDevices printers([](std::string_view name) -> std::optional<std::string> {
    if (name == "FORMPAD_LPT1") return "cups:formpadtest";
    return std::nullopt;
  });
  EXPECT_EQ(printers.Open("LPT1"), 0);
  EXPECT_EQ(printers.Status(0), kUnreachable);
  EXPECT_EQ(printers.StatusReason(0),
            "cannot reach the CUPS scheduler at " + server + ": " + std::strerror(ECONNREFUSED));
  cupsSetServer(nullptr);
  close(bound);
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
  gone.message = "an old message";
  constexpr const char* kEnable = "the queue is stopped: cupsenable q starts it";
  constexpr const char* kAccept = "the queue is not accepting jobs: cupsaccept q";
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
  struct Case {
    const char* name;
    JobState job;
    bool queueStopped;
    std::string queueMessage;
    std::vector<std::string> queueReasons;
    int code;
    const char* reason;
  };
  const JobState pending{true, 3, {"job-queued"}, ""};
  const JobState printing{true, 5, {"job-printing"}, "sending"};
  const JobState aborted{true, 8, {"aborted-by-system"}, ""};
  const JobState cancelled{true, 7, {"job-canceled-by-user"}, "cancelled by root"};
  const JobState held{true, 4, {"job-hold-until-specified"}, ""};
  const JobState stoppedForPaper{true, 6, {"media-empty-error"}, ""};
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
  return {id, identity, state, "q", std::move(reasons), std::move(message)};
}

TEST(FindAbandoned, TakesOnlyTheJobOfItsOwnIdentity) {
  const AbandonedJob abandoned{"formpad 3fa9c2e1d07b5a68 job 4", "q", {}};
  struct Case {
    const char* name;
    std::vector<ListedJob> jobs;
    int found;  // 0: none
  };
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
    EXPECT_EQ(found != nullptr ? found->id : 0, c.found);
  }
  EXPECT_EQ(FindAbandoned(AbandonedJob{}, {Job(45, "", 3)}), nullptr) << "no identity is no match";
}

// What a listing of the user's jobs tells of one followed after its
// hand-over: only an end is news, and a failure that could still print is
// cancelled before it is told.
TEST(FollowedJob, EndsAreToldOnceTheListingShowsThem) {
  QueueState idle;
  QueueState stopped;
  stopped.printerState = IPP_PSTATE_STOPPED;
  stopped.message = "Paused";
  struct Case {
    const char* name;
    std::optional<ListedJob> listed;
    const QueueState& queue;
    JobFate fate;
    const char* words;
    bool cancel;
  };
  const ListedJob aborted = Job(7, "", IPP_JSTATE_ABORTED, {"job-aborted-by-system"},
                                "The printer may not exist or is unavailable at this time.");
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
    const FollowedEnd end = EndOfFollowed(c.listed ? &*c.listed : nullptr, c.queue);
    EXPECT_EQ(end.fate, c.fate);
    EXPECT_EQ(end.words, c.words);
    EXPECT_EQ(end.cancel, c.cancel);
  }
}

// News is asked at key waits and menu draws, so a hung scheduler must cost
// no more than its time-out: its requests go without the "100 Continue"
// libcups waits a whole second for. A job the listing leaves out is one whose
// end cannot be known; it is told once, and asked about no more.
TEST(CupsQueueNews, AsksWithoutWaitingForAContinueAndOnlyWhenDue) {
  const FakeScheduler scheduler({IPP_STATUS_OK, {}});
  cupsSetServer(scheduler.Path().c_str());
  CupsQueue queue("formpadtest", std::chrono::milliseconds(2000));
  queue.KeepFollowing(7, 41, "formpad 3fa9c2e1d07b5a68 job 1");
  const auto soon = [] { return std::chrono::steady_clock::now() + kNewsTimeout; };
  EXPECT_TRUE(queue.News(NewsAsk::kIfDue, soon()).empty()) << "not due yet";
  EXPECT_TRUE(queue.News(NewsAsk::kNow, std::chrono::steady_clock::now()).empty())
      << "no time left of the ask's limit";
  EXPECT_TRUE(scheduler.Requests().empty());
  const std::vector<JobNews> news = queue.News(NewsAsk::kNow, soon());
  ASSERT_EQ(news.size(), 1U);
  EXPECT_EQ(news[0].ticket, 7);
  EXPECT_EQ(news[0].fate, JobFate::kUnknown);
  EXPECT_TRUE(queue.News(NewsAsk::kNow, soon()).empty()) << "nothing open any more";
  cupsSetServer(nullptr);
  const std::vector<SchedulerRequest> requests = scheduler.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].operation, IPP_OP_GET_JOBS);
  EXPECT_EQ(requests[1].operation, IPP_OP_GET_PRINTER_ATTRIBUTES);
  for (const SchedulerRequest& request : requests) EXPECT_FALSE(request.expectsContinue);
}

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

// A scheduler that answers but does not know the queue (deleted while the
// program runs) says so, naming the queue and the scheduler.
TEST(CupsPort, AQueueTheSchedulerDoesNotKnowIsNamedInTheReason) {
  alarm(30);  // a hang fails the test instead of holding it up
  const FakeScheduler scheduler({IPP_STATUS_ERROR_NOT_FOUND, "The printer does not exist."});
  cupsSetServer(scheduler.Path().c_str());
  QueuePort port("formpadtest", kSchedulerTimeout);
  const PortStatus status = port.Status(-1);
  cupsSetServer(nullptr);
  alarm(0);
  EXPECT_EQ(status.byte, kUnreachable);
  EXPECT_EQ(status.reason, "no queue formpadtest at " + scheduler.Path());
}

// A scheduler that takes connections and never answers: the kernel accepts
// them into the backlog of a socket nobody accepts from.
class SilentScheduler {
 public:
  SilentScheduler() {
    path_ = testing::TempDir() + "formpad-silent-" + std::to_string(getpid()) + ".sock";
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    unlink(path_.c_str());
    const auto* any = static_cast<const void*>(&address);
    EXPECT_EQ(bind(fd_, static_cast<const sockaddr*>(any), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    cupsSetServer(path_.c_str());
  }
  ~SilentScheduler() {
    cupsSetServer(nullptr);
    close(fd_);
    unlink(path_.c_str());
  }
  SilentScheduler(const SilentScheduler&) = delete;
  SilentScheduler& operator=(const SilentScheduler&) = delete;

 private:
  std::string path_;
  int fd_ = -1;
};

struct AbandoningWatch : PrinterWaitWatch {
  bool Abandon(std::string_view /*portName*/, JobWaitPhase /*phase*/) override {
    return ++looks == 3;
  }
  void JobOver() override { ++jobsOver; }
  int looks = 0;
  int jobsOver = 0;
};

// A scheduler that hangs holds nothing up for good: the port opens, its
// status is unreachable once the time-out is over, and a job that waits on it
// is watched and can be abandoned like any other.
TEST(CupsPort, ASchedulerThatNeverAnswersCanBeWaitedOutAndAbandoned) {
  alarm(60);  // a hang fails the test instead of holding it up
  const SilentScheduler scheduler;
  const struct {
    const char* target;
    const char* reason;
  } cases[] = {
      {"cups:formpadtest?raw", "abandoned: no answer from the scheduler; the form may still print"},
      // Asked what the queue takes before its first job, the scheduler
      // never got the job.
      {"cups:formpadtest",
       "abandoned: nothing was sent: the scheduler did not tell whether queue formpadtest has a "
       "driver"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    AbandoningWatch watch;
    PrinterDevices printers(
        [&c](std::string_view name) -> std::optional<std::string> {
          if (name == "FORMPAD_LPT1") return c.target;
          return std::nullopt;
        },
        {}, kPrinterStallLimit, &watch);
    ASSERT_EQ(printers.Open("LPT1"), 0);
    EXPECT_EQ(printers.Status(0), kUnreachable);
    printers.BeginJob(PrintJob::kFeed);
    printers.Write("\f");
    EXPECT_EQ(printers.EndJob(), 162);
    EXPECT_EQ(printers.FailureReason(), c.reason);
    EXPECT_EQ(watch.looks, 3);
    EXPECT_EQ(watch.jobsOver, 1);
  }
  alarm(0);
}

// What the scheduler answers a whole job with is the job's outcome: any
// status in the successful range has printed it, whatever the scheduler
// changed on the way, and a refusal is told in the scheduler's own words, not
// taken for a scheduler that did not answer.
struct AnswerCase {
  const char* name;
  SchedulerReply reply;
  int code;
  const char* reason;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

class SchedulerAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(SchedulerAnswerTest, IsTheOutcomeOfTheJob) {
  const AnswerCase& c = GetParam();
  alarm(30);  // a hang fails the test instead of holding it up
  const FakeScheduler scheduler(c.reply);
  cupsSetServer(scheduler.Path().c_str());
  CupsQueue queue("formpadtest", kSchedulerTimeout, kCupsLibraryName, KindChoice::kRaw);
  const SchedulerAnswer answer = queue.Print(
      "formpad form", "a whole form\f", [] { return false; }, kPrinterStallLimit);
  cupsSetServer(nullptr);
  alarm(0);
  EXPECT_EQ(answer.code, c.code);
  EXPECT_EQ(answer.reason, c.reason);
  EXPECT_FALSE(answer.cutShort);
  const std::vector<SchedulerRequest> requests = scheduler.Requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].operation, IPP_OP_PRINT_JOB);
  EXPECT_EQ(requests[0].resource, "/printers/formpadtest");
  EXPECT_EQ(requests[0].document, "a whole form\f");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SchedulerAnswerTest,
    testing::Values(AnswerCase{"ok", {IPP_STATUS_OK, ""}, 0, ""},
                    AnswerCase{"ok_with_attributes_ignored_or_substituted",
                               {IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED, "job-name substituted"},
                               0,
                               ""},
                    AnswerCase{"refused_in_its_own_words",
                               {IPP_STATUS_ERROR_NOT_POSSIBLE, "paper jam at the tractor"},
                               162,
                               "paper jam at the tractor"}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// Without libcups2 a queue is a port that cannot be used, told by the calls
// that would have loaded it: the check at start-up or selection fails with
// error 2 and the reason, the queue reads as unreachable, and a job fails as
// the check does.
TEST(CupsLibrary, WithoutItAQueueFailsLikeAPortThatCannotBeOpened) {
  CupsQueue queue("formpadtest", kSchedulerTimeout, "libcups-formpad-absent.so.2");
  const SchedulerAnswer check = queue.Check();
  EXPECT_EQ(check.code, 2);
  EXPECT_EQ(check.reason, "libcups2 is not installed");
  EXPECT_EQ(QueueStatusByte(queue.State()), kUnreachable);
  const SchedulerAnswer job = queue.Print(
      "formpad form", "a form", [] { return false; }, kPrinterStallLimit);
  EXPECT_EQ(job.code, 2);
  EXPECT_EQ(job.reason, "libcups2 is not installed");
}

TEST(CupsLibrary, OneThatLacksAFunctionIsNotUsable) {
  std::string failure;
  EXPECT_EQ(CupsLibrary::Load("libm.so.6", failure), nullptr);
  EXPECT_EQ(failure, "libcups2 is not usable: libm.so.6 has no cupsAddOption");
}

// Each function is looked up by a name spelt apart from its member, and a
// name given to the wrong member of the same type (ippGetInteger for
// ippGetBoolean) would still compile; the test links libcups, so the
// functions it sees are the ones each member must hold.
TEST(CupsLibrary, EachFunctionIsTheOneOfItsName) {
  std::string failure;
  const std::unique_ptr<CupsLibrary> cups = CupsLibrary::Load(kCupsLibraryName, failure);
  ASSERT_NE(cups, nullptr) << failure;
  EXPECT_EQ(cups->cupsAddOption, &::cupsAddOption);
  EXPECT_EQ(cups->cupsDoIORequest, &::cupsDoIORequest);
  EXPECT_EQ(cups->cupsDoRequest, &::cupsDoRequest);
  EXPECT_EQ(cups->cupsEncodeOptions2, &::cupsEncodeOptions2);
  EXPECT_EQ(cups->cupsEncryption, &::cupsEncryption);
  EXPECT_EQ(cups->cupsFreeDests, &::cupsFreeDests);
  EXPECT_EQ(cups->cupsFreeOptions, &::cupsFreeOptions);
  EXPECT_EQ(cups->cupsGetDefault2, &::cupsGetDefault2);
  EXPECT_EQ(cups->cupsGetNamedDest, &::cupsGetNamedDest);
  EXPECT_EQ(cups->cupsLastError, &::cupsLastError);
  EXPECT_EQ(cups->cupsLastErrorString, &::cupsLastErrorString);
  EXPECT_EQ(cups->cupsServer, &::cupsServer);
  EXPECT_EQ(cups->cupsSetPasswordCB2, &::cupsSetPasswordCB2);
  EXPECT_EQ(cups->cupsUser, &::cupsUser);
  EXPECT_EQ(cups->httpAssembleURI, &::httpAssembleURI);
  EXPECT_EQ(cups->httpClose, &::httpClose);
  EXPECT_EQ(cups->httpConnect2, &::httpConnect2);
  EXPECT_EQ(cups->httpSetTimeout, &::httpSetTimeout);
  EXPECT_EQ(cups->ippAddBoolean, &::ippAddBoolean);
  EXPECT_EQ(cups->ippAddInteger, &::ippAddInteger);
  EXPECT_EQ(cups->ippAddString, &::ippAddString);
  EXPECT_EQ(cups->ippAddStrings, &::ippAddStrings);
  EXPECT_EQ(cups->ippDelete, &::ippDelete);
  EXPECT_EQ(cups->ippFindAttribute, &::ippFindAttribute);
  EXPECT_EQ(cups->ippFirstAttribute, &::ippFirstAttribute);
  EXPECT_EQ(cups->ippGetBoolean, &::ippGetBoolean);
  EXPECT_EQ(cups->ippGetCount, &::ippGetCount);
  EXPECT_EQ(cups->ippGetInteger, &::ippGetInteger);
  EXPECT_EQ(cups->ippGetName, &::ippGetName);
  EXPECT_EQ(cups->ippGetString, &::ippGetString);
  EXPECT_EQ(cups->ippNewRequest, &::ippNewRequest);
  EXPECT_EQ(cups->ippNextAttribute, &::ippNextAttribute);
  EXPECT_EQ(cups->ippPort, &::ippPort);
  EXPECT_EQ(cups->pwgMediaForLegacy, &::pwgMediaForLegacy);
  EXPECT_EQ(cups->pwgMediaForPPD, &::pwgMediaForPPD);
  EXPECT_EQ(cups->pwgMediaForPWG, &::pwgMediaForPWG);
}

}  // namespace
}  // namespace formpad::printers
