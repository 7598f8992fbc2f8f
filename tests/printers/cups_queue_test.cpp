#include "printers/cups_queue.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_scheduler.h"
#include "printers/cups_library.h"
#include "printers/printer_devices.h"
#include "printers/queue_port.h"
#include "printers/scheduler_requests.h"

namespace formpad::printers {
namespace {

using namespace printer_status;

// A scheduler that asks for a password gets none: libcups's own answer
// would be a "Password for ..." prompt on the editor's terminal, read there.
// Whatever answered before, the queue's first use of libcups puts in its own
// answer, which is none.
TEST(CupsPort, NoPasswordIsAskedOfTheTerminal) {
  static bool asked = false;
  ::cupsSetPasswordCB2(
      [](const char*, http_t*, const char*, const char*, void*) -> const char* {
        asked = true;
        return "a password";
      },
      nullptr);
  cupsSetServer("/nonexistent/formpad-test/cups.sock");
  CupsQueue queue("formpadtest", std::chrono::milliseconds(100), kCupsLibraryName,
                  KindChoice::kRaw);
  queue.Check();
  cupsSetServer(nullptr);
  EXPECT_EQ(::cupsGetPassword2("Password for formpad? ", nullptr, "POST", "/"), nullptr);
  EXPECT_FALSE(asked);
  ::cupsSetPasswordCB2(nullptr, nullptr);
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

// News is asked at key waits and menu draws, so a hung scheduler must cost
// no more than its time-out: its requests go without the "100 Continue"
// libcups waits a whole second for. A job the listing leaves out is one whose
// end cannot be known; it is told once, and asked about no more. The
// scheduler closes the connection after each answer, so the ask's second
// request goes on a connection made anew.
TEST(CupsQueueNews, AsksWithoutWaitingForAContinueAndOnlyWhenDue) {
  const FakeScheduler scheduler({IPP_STATUS_OK, {}, {}, Delivery::kAnswerThenClose});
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
  const std::vector<SchedulerRequest> requests = scheduler.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].operation, IPP_OP_GET_JOBS);
  EXPECT_EQ(requests[1].operation, IPP_OP_GET_PRINTER_ATTRIBUTES);
  for (const SchedulerRequest& request : requests) EXPECT_FALSE(request.expectsContinue);
}

// A scheduler that answers but does not know the queue (deleted while the
// program runs) says so, naming the queue and the scheduler.
TEST(CupsPort, AQueueTheSchedulerDoesNotKnowIsNamedInTheReason) {
  alarm(30);  // a hang fails the test instead of holding it up
  const FakeScheduler scheduler({IPP_STATUS_ERROR_NOT_FOUND, "The printer does not exist."});
  QueuePort port("formpadtest", kSchedulerTimeout);
  const PortStatus status = port.Status(-1);
  alarm(0);
  EXPECT_EQ(status.byte, kUnreachable);
  EXPECT_EQ(status.reason, "no queue formpadtest at " + scheduler.Path());
}

// A scheduler that hangs holds nothing up for good: the port opens, its
// status is unreachable once the time-out is over, and a job that waits on it
// is watched and can be abandoned like any other. The port is asked with a
// short time-out of its own, so the test waits no 2 s for each.
TEST(CupsPort, ASchedulerThatNeverAnswersCanBeWaitedOutAndAbandoned) {
  alarm(60);  // a hang fails the test instead of holding it up
  constexpr std::chrono::milliseconds kShortTimeout{100};
  // It takes connections and never answers.
  const FakeScheduler scheduler = FakeScheduler::Silent();
  const struct {
    const char* target;
    const char* reason;
  } cases[] = {
      {"formpadtest?raw", "abandoned: no answer from the scheduler; the form may still print"},
      // Asked what the queue takes before its first job, the scheduler
      // never got the job.
      {"formpadtest",
       "abandoned: nothing was sent: the scheduler did not tell whether queue formpadtest has a "
       "driver"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    QueuePort port(c.target, kShortTimeout);
    int looks = 0;
    const JobWait wait{[&looks] { return ++looks == 3 ? "abandoned" : ""; }, kPrinterStallLimit};
    ASSERT_EQ(port.Open().code, 0);
    EXPECT_EQ(port.Status(-1).byte, kUnreachable);
    ASSERT_EQ(port.BeginJob(PrintJob::kFeed, 1).code, 0);
    ASSERT_EQ(port.Write("\f", wait).code, 0);
    const PortResult ended = port.EndJob(wait);
    EXPECT_EQ(ended.code, 162);
    EXPECT_EQ(ended.reason, c.reason);
    EXPECT_EQ(looks, 3) << "the job's wait stopped at the look that said so";
  }
  alarm(0);
}

// The scheduler makes no job of a request it did not get whole, so a job
// stopped on its way (more than the socket holds, to a scheduler that takes
// none of it) is a plain failure, never one that may print.
TEST(CupsPort, AJobStoppedBeforeItWentOutWholeIsNoJobThatMayPrint) {
  alarm(30);  // a hang fails the test instead of holding it up
  const FakeScheduler scheduler = FakeScheduler::Silent();
  CupsQueue queue("formpadtest", kSchedulerTimeout, kCupsLibraryName, KindChoice::kRaw);
  int looks = 0;
  const SchedulerAnswer answer = queue.Print(
      "formpad form", std::string(std::size_t{4} << 20U, 'x'), [&looks] { return ++looks == 3; },
      kPrinterStallLimit);
  alarm(0);
  EXPECT_EQ(answer.code, 162);
  EXPECT_EQ(answer.reason, "the job did not reach the print scheduler: stopped on its way");
  EXPECT_TRUE(answer.cutShort);
  EXPECT_FALSE(answer.open);
}

// An answer given up on in the middle of a chunk leaves its rest to come on
// the connection, which the follow and the news go on using: the next
// request goes on a connection made anew and reads its own answer.
TEST(CupsPort, ARequestAfterAnAnswerGivenUpOnReadsItsOwnAnswer) {
  alarm(30);  // a hang fails the test instead of holding it up
  SchedulerReply late = SchedulerReply::QueueIn();
  late.chunked = true;
  late.bodyAfter = std::chrono::milliseconds(300);
  FakeScheduler scheduler(SchedulerReply::QueueIn(IPP_PSTATE_STOPPED));
  scheduler.AnswerNext(IPP_OP_GET_PRINTER_ATTRIBUTES, late);
  std::string failure;
  const std::unique_ptr<CupsLibrary> cups = CupsLibrary::Load(kCupsLibraryName, failure);
  ASSERT_NE(cups, nullptr) << failure;
  WaitLimit limit{std::chrono::steady_clock::now() + std::chrono::milliseconds(100)};
  const Connection http = Connect(*cups, kSchedulerTimeout, limit, failure);
  ASSERT_TRUE(http) << failure;
  const Reply givenUp = QueueAttributes(*cups, http.get(), kSchedulerTimeout, "formpadtest");
  EXPECT_FALSE(givenUp.answer);
  EXPECT_FALSE(givenUp.status);
  limit.deadline = std::chrono::steady_clock::now() + kSchedulerTimeout;
  const Reply next = QueueAttributes(*cups, http.get(), kSchedulerTimeout, "formpadtest");
  alarm(0);
  ASSERT_TRUE(next.answer) << next.words;
  EXPECT_EQ(StateFrom(*cups, next.answer.get()).printerState, IPP_PSTATE_STOPPED);
  EXPECT_EQ(scheduler.Connections(), 2U);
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
  CupsQueue queue("formpadtest", kSchedulerTimeout, kCupsLibraryName, KindChoice::kRaw);
  const SchedulerAnswer answer = queue.Print(
      "formpad form", "a whole form\f", [] { return false; }, kPrinterStallLimit);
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

// A scheduler that wants the user proven or the connection encrypted before
// it takes a request is answered as libcups answers it: by the peer's
// credentials over its local socket, and the request sent again; never by a
// password, which the program has no way to ask for; and by a try for TLS,
// which this scheduler cannot speak, so the job fails in HTTP's words. The
// queue's state asked so is told as refused, not as unanswered.
TEST(CupsPort, ARequestRefusedOverHttpIsMendedOrToldAsLibcupsWould) {
  alarm(30);  // a hang fails the test instead of holding it up
  std::string user = ::cupsUser();
  for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const struct {
    const char* name;
    SchedulerReply refusal;
    int code;
    const char* reason;
    std::size_t printJobs;
    const char* state;
  } cases[] = {
      {"peer credentials",
       SchedulerReply::Refused("401 Unauthorized", "WWW-Authenticate: PeerCred"), 0, "", 2, ""},
      {"a password",
       SchedulerReply::Refused("401 Unauthorized", "WWW-Authenticate: Basic realm=\"CUPS\""), 162,
       "Unauthorized", 1, " refused: Unauthorized"},
      {"TLS", SchedulerReply::Refused("426 Upgrade Required", "Upgrade: TLS/1.2,TLS/1.1,TLS/1.0"),
       162, "Upgrade Required", 1, " refused: Upgrade Required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScheduler scheduler;
    scheduler.AnswerNext(IPP_OP_PRINT_JOB, c.refusal);
    CupsQueue queue("formpadtest", kSchedulerTimeout, kCupsLibraryName, KindChoice::kRaw);
    const SchedulerAnswer answer = queue.Print(
        "formpad form", "a whole form\f", [] { return false; }, kPrinterStallLimit);
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.reason, c.reason);
    const std::vector<SchedulerRequest> jobs = scheduler.Requests(IPP_OP_PRINT_JOB);
    ASSERT_EQ(jobs.size(), c.printJobs);
    EXPECT_EQ(jobs.back().document, "a whole form\f");
    if (c.printJobs == 2) {
      EXPECT_EQ(jobs[1].authorization, "peercred " + user);
      EXPECT_EQ(scheduler.Connections(), 2U) << "one for the refusal, one for the proven job";
    }
    if (c.refusal.httpStatusLine.starts_with("426")) {
      const std::vector<SchedulerRequest> all = scheduler.Requests();
      ASSERT_EQ(all.size(), 2U);
      EXPECT_EQ(all[1].line, "OPTIONS * HTTP/1.1");
      EXPECT_TRUE(all[1].upgrade.starts_with("tls/")) << all[1].upgrade;
    }
    scheduler.AnswerNext(IPP_OP_GET_PRINTER_ATTRIBUTES, c.refusal);
    const QueueState state = queue.State();
    EXPECT_EQ(state.unanswered,
              *c.state == '\0' ? "" : "the CUPS scheduler at " + scheduler.Path() + c.state);
  }
  alarm(0);
}

// An answer is read whole however it comes: in chunks, whose last one is
// read out before the next request on the connection, or with its body a
// moment after its header, as cupsd writes them apart. A Print-Job the
// scheduler read whole and then dropped may have made the job: it is one
// that may print, looked for later, never a plain failure.
TEST(CupsPort, AnAnswerIsReadWholeHoweverItComesAndAJobDeliveredMayPrint) {
  alarm(30);  // a hang fails the test instead of holding it up
  SchedulerReply taken;
  taken.groups.Operation().Integer("job-id", 7);
  SchedulerReply chunkedQueue = SchedulerReply::QueueIn();
  chunkedQueue.chunked = true;
  SchedulerReply late = taken;
  late.bodyAfter = std::chrono::milliseconds(200);
  const struct {
    const char* name;
    SchedulerReply queue;
    SchedulerReply job;
    int jobId;
    std::string_view reason;
  } cases[] = {
      {"a chunked answer, then the job on its connection", chunkedQueue, taken, 7, ""},
      {"a body after its header", SchedulerReply::QueueIn(), late, 7, ""},
      {"a job read whole and dropped",
       SchedulerReply::QueueIn(),
       {IPP_STATUS_OK, {}, {}, Delivery::kSwallow},
       0,
       kNoAnswerMayPrint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScheduler scheduler;
    scheduler.Answer(IPP_OP_GET_PRINTER_ATTRIBUTES, c.queue);
    scheduler.AnswerNext(IPP_OP_PRINT_JOB, c.job);
    // Its kind found out at the job, on the job's connection.
    CupsQueue queue("formpadtest", kSchedulerTimeout, kCupsLibraryName);
    const SchedulerAnswer answer = queue.Print(
        "formpad form", "a whole form\f", [] { return false; }, kPrinterStallLimit);
    EXPECT_EQ(answer.reason, c.reason);
    EXPECT_EQ(answer.jobId, c.jobId);
    EXPECT_EQ(answer.open, c.jobId == 0);
    ASSERT_EQ(scheduler.Requests(IPP_OP_PRINT_JOB).size(), 1U);
    EXPECT_EQ(scheduler.Requests(IPP_OP_PRINT_JOB)[0].document, "a whole form\f");
    EXPECT_EQ(scheduler.Connections(), 1U);
  }
  alarm(0);
}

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

// A library that is there but damaged is no missing one: the loader's own
// words say what is wrong, so the user mends it rather than installs it.
TEST(CupsLibrary, ADamagedOneIsToldFromAMissingOne) {
  const std::string damaged = testing::TempDir() + "libcups-formpad-damaged.so.2";
  {
    std::ofstream file(damaged, std::ios::binary);
    file << "not a shared object";
  }
  std::string failure;
  EXPECT_EQ(CupsLibrary::Load(damaged, failure), nullptr);
  EXPECT_TRUE(failure.starts_with("libcups2 cannot be loaded: " + damaged)) << failure;
  EXPECT_EQ(failure.find("not installed"), std::string::npos) << failure;
  std::remove(damaged.c_str());
}

// Each function is looked up by a name spelt apart from its member, and a
// name given to the wrong member of the same type (ippGetInteger for
// ippGetBoolean) would still compile; the test links libcups, so the
// functions it sees are the ones each member must hold. The tests build with
// Debian's 2.4 headers, so a member CUPS 2.5 renamed holds the old name's.
TEST(CupsLibrary, EachFunctionIsTheOneOfItsName) {
  std::string failure;
  const std::unique_ptr<CupsLibrary> cups = CupsLibrary::Load(kCupsLibraryName, failure);
  ASSERT_NE(cups, nullptr) << failure;
  EXPECT_EQ(cups->cupsAddOption, &::cupsAddOption);
  EXPECT_EQ(cups->cupsCancelJob2, &::cupsCancelJob2);
  EXPECT_EQ(cups->cupsDoAuthentication, &::cupsDoAuthentication);
  EXPECT_EQ(cups->cupsEncodeOptions2, &::cupsEncodeOptions2);
  EXPECT_EQ(cups->cupsGetEncryption, &::cupsEncryption);
  EXPECT_EQ(cups->cupsFreeDests, &::cupsFreeDests);
  EXPECT_EQ(cups->cupsFreeOptions, &::cupsFreeOptions);
  EXPECT_EQ(cups->cupsGetDefault2, &::cupsGetDefault2);
  EXPECT_EQ(cups->cupsGetNamedDest, &::cupsGetNamedDest);
  EXPECT_EQ(cups->cupsGetError, &::cupsLastError);
  EXPECT_EQ(cups->cupsGetErrorString, &::cupsLastErrorString);
  EXPECT_EQ(cups->cupsGetServer, &::cupsServer);
  EXPECT_EQ(cups->cupsSetPasswordCB2, &::cupsSetPasswordCB2);
  EXPECT_EQ(cups->cupsGetUser, &::cupsUser);
  EXPECT_EQ(cups->httpAssembleURI, &::httpAssembleURI);
  EXPECT_EQ(cups->httpClose, &::httpClose);
  EXPECT_EQ(cups->httpConnect2, &::httpConnect2);
  EXPECT_EQ(cups->httpSetTimeout, &::httpSetTimeout);
  EXPECT_EQ(cups->httpGetAuthString, &::httpGetAuthString);
  EXPECT_EQ(cups->httpSetAuthString, &::httpSetAuthString);
  EXPECT_EQ(cups->httpStatusString, &::httpStatus);
  EXPECT_EQ(cups->httpWrite2, &::httpWrite2);
  EXPECT_EQ(cups->httpGetError, &::httpError);
  EXPECT_EQ(cups->httpShutdown, &::httpShutdown);
  EXPECT_EQ(cups->httpWait, &::httpWait);
  EXPECT_EQ(cups->httpGetFd, &::httpGetFd);
  EXPECT_EQ(cups->httpIsEncrypted, &::httpIsEncrypted);
  EXPECT_EQ(cups->httpGetState, &::httpGetState);
  EXPECT_EQ(cups->httpRead2, &::httpRead2);
  EXPECT_EQ(cups->ippReadIO, &::ippReadIO);
  EXPECT_EQ(cups->ippAddBoolean, &::ippAddBoolean);
  EXPECT_EQ(cups->ippAddInteger, &::ippAddInteger);
  EXPECT_EQ(cups->ippAddString, &::ippAddString);
  EXPECT_EQ(cups->ippAddStrings, &::ippAddStrings);
  EXPECT_EQ(cups->ippDelete, &::ippDelete);
  EXPECT_EQ(cups->ippErrorString, &::ippErrorString);
  EXPECT_EQ(cups->ippSetState, &::ippSetState);
  EXPECT_EQ(cups->ippFindAttribute, &::ippFindAttribute);
  EXPECT_EQ(cups->ippGetFirstAttribute, &::ippFirstAttribute);
  EXPECT_EQ(cups->ippGetBoolean, &::ippGetBoolean);
  EXPECT_EQ(cups->ippGetCount, &::ippGetCount);
  EXPECT_EQ(cups->ippGetInteger, &::ippGetInteger);
  EXPECT_EQ(cups->ippGetName, &::ippGetName);
  EXPECT_EQ(cups->ippGetString, &::ippGetString);
  EXPECT_EQ(cups->ippNewRequest, &::ippNewRequest);
  EXPECT_EQ(cups->ippGetNextAttribute, &::ippNextAttribute);
  EXPECT_EQ(cups->ippGetPort, &::ippPort);
  EXPECT_EQ(cups->pwgMediaForLegacy, &::pwgMediaForLegacy);
  EXPECT_EQ(cups->pwgMediaForPPD, &::pwgMediaForPPD);
  EXPECT_EQ(cups->pwgMediaForPWG, &::pwgMediaForPWG);
  EXPECT_EQ(cups->ippGetLength, &::ippLength);
}

}  // namespace
}  // namespace formpad::printers
