/*
 * Checks a fake print scheduler against libcups itself, then uses that fake to see what the
 * printer devices send to a CUPS queue. The first test gives the fake a scripted reply, prints to
 * it from a client thread, and compares both sides: the request the fake kept and the reply as
 * libcups parsed it. The second takes the devices through open, begin, write and end, then reads
 * the job back from the fake. Both rest on what the fake records, so a failure in the first puts
 * the second in doubt.
 */
#include "printers/queue_port.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_scheduler.h"
#include "printers/printer_devices.h"
#include "printers/printer_test_support.h"

namespace formpad::printers {
namespace {

using test_support::LookupIn;

// What libcups made of an answer, taken on the client's own thread, where
// libcups keeps its last error.
struct Answered {
  // Stays false when the connection fails as well as when no answer comes; the swallowed case
  // tells these apart by the one request the fake kept.
  bool any = false;
  ipp_status_t status = IPP_STATUS_OK;
  std::string message;
  // Takes the job-id of every job in the answer, in order; the fields below take only the first
  // match and keep their defaults where there is none.
  std::vector<int> jobIds;
  int jobState = 0;
  std::vector<std::string> reasons;
  bool accepting = false;
  std::string stateMessage;
  std::string user;
};

// Copies the answer into plain values, so nothing libcups owns is needed after the call. The
// document descriptor stays the caller's to close.
Answered PrintThroughLibcups(const std::string& server, int document) {
  http_t* http = httpConnect2(server.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                              1, 5000, nullptr);
  Answered answered;
  if (http == nullptr) return answered;
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/printers/formpadtest");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", 7);
  const std::array<const char*, 2> wanted{"job-id", "document-name-supplied"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(wanted.size()), nullptr, wanted.data());
  // This call frees the request whether it succeeds or not, so only the response is deleted below.
  // The -1 means that no output file is wanted.
  ipp_t* response = cupsDoIORequest(http, request, "/printers/formpadtest", document, -1);
  if (response != nullptr) {
    answered.any = true;
    answered.status = ippGetStatusCode(response);
    answered.message = cupsLastErrorString();
    // libcups keeps this search's position inside the response, so another ippFindAttribute within
    // the loop would upset it.
    for (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER); id != nullptr;
         id = ippFindNextAttribute(response, "job-id", IPP_TAG_INTEGER)) {
      answered.jobIds.push_back(ippGetInteger(id, 0));
    }
    if (ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
      answered.jobState = ippGetInteger(state, 0);
    }
    if (ipp_attribute_t* reasons =
            ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
      for (int i = 0; i < ippGetCount(reasons); ++i) {
        answered.reasons.emplace_back(ippGetString(reasons, i, nullptr));
      }
    }
    if (ipp_attribute_t* accepting =
            ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
      answered.accepting = ippGetBoolean(accepting, 0) != 0;
    }
    if (ipp_attribute_t* text = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT)) {
      answered.stateMessage = ippGetString(text, 0, nullptr);
    }
    if (ipp_attribute_t* name =
            ippFindAttribute(response, "job-originating-user-name", IPP_TAG_NAME)) {
      answered.user = ippGetString(name, 0, nullptr);
    }
  }
  // Also reached with a null response, which ippDelete ignores.
  ippDelete(response);
  httpClose(http);
  return answered;
}

// The fake itself is checked first, through libcups alone: a request reaches
// it whole whether its document comes from a file (with a Content-Length) or
// from a pipe (in chunks), after the "100 Continue" libcups asks for, and
// what it answers reaches libcups as it was given, also once a held request
// is released; a swallowed one gets no answer but is kept all the same.
TEST(FakeScheduler, TakesEachRequestWholeAndAnswersAsTold) {
  // One limit for the four cases together: a client that is never answered would otherwise block
  // the join for good.
  alarm(30);
  const struct {
    const char* how;
    bool fromPipe;
    Delivery delivery;
  } cases[] = {
      {"from a file", false, Delivery::kAnswer},
      {"from a pipe", true, Delivery::kAnswer},
      {"held until released", false, Delivery::kHold},
      {"swallowed", false, Delivery::kSwallow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    SchedulerReply told(IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED, "job-name substituted");
    // Two jobs in one reply: jobIds must come out as {41, 42}, while job-state is given for the
    // first alone.
    told.groups.Job()
        .Integer("job-id", 41)
        .Enum("job-state", IPP_JSTATE_COMPLETED)
        .Keywords("job-state-reasons", {"job-completed-successfully", "job-printing"})
        .Job()
        .Integer("job-id", 42)
        .Name("job-originating-user-name", "formpad")
        .Printer()
        .Boolean("printer-is-accepting-jobs", true)
        .Text("printer-state-message", "warming up");
    told.delivery = c.delivery;
    FakeScheduler scheduler;
    scheduler.AnswerNext(IPP_OP_PRINT_JOB, told);

    std::array<int, 2> ends{-1, -1};
    int document = -1;
    if (c.fromPipe) {
      ASSERT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
      // Seven bytes fit in the pipe's buffer, so this returns before anyone reads. The write end
      // is then closed, or libcups would wait for more and never see the document end.
      ASSERT_EQ(write(ends[1], "A FORM\f", 7), 7);
      close(ends[1]);
      document = ends[0];
    } else {
      document = memfd_create("formpad-test", MFD_CLOEXEC);
      // This leaves the offset at 7, at the end of the file; the whole document still arrives
      // because libcups rewinds a regular file before reading it.
      ASSERT_EQ(write(document, "A FORM\f", 7), 7);
    }
    Answered answered;
    // The held case blocks the client inside libcups until this thread calls Release. Checks
    // before the join are EXPECT, not ASSERT: an early return would destroy a joinable thread and
    // terminate the program.
    std::thread client([&] { answered = PrintThroughLibcups(scheduler.Path(), document); });
    if (c.delivery == Delivery::kHold) {
      EXPECT_TRUE(scheduler.AwaitHeld(1));
      EXPECT_EQ(scheduler.Requests().size(), 1U) << "kept before it is answered";
      scheduler.Release();
    }
    // Until this returns, the client may still be filling answered and reading document.
    client.join();
    close(document);

    const std::vector<SchedulerRequest> requests = scheduler.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].operation, IPP_OP_PRINT_JOB);
    EXPECT_EQ(requests[0].line, "POST /printers/formpadtest HTTP/1.1");
    EXPECT_EQ(requests[0].resource, "/printers/formpadtest");
    EXPECT_EQ(requests[0].Value("printer-uri"), "ipp://localhost/printers/formpadtest");
    EXPECT_EQ(requests[0].Integer("job-id"), 7);
    EXPECT_EQ(requests[0].Values("requested-attributes"),
              (std::vector<std::string>{"job-id", "document-name-supplied"}));
    EXPECT_EQ(requests[0].document, "A FORM\f");
    EXPECT_TRUE(requests[0].expectsContinue);
    EXPECT_EQ(requests[0].chunked, c.fromPipe);
    EXPECT_EQ(scheduler.Held(), 0U);

    if (c.delivery == Delivery::kSwallow) {
      EXPECT_FALSE(answered.any);
      continue;
    }
    ASSERT_TRUE(answered.any);
    EXPECT_EQ(answered.status, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
    EXPECT_EQ(answered.message, "job-name substituted");
    EXPECT_EQ(answered.jobIds, (std::vector<int>{41, 42}));
    EXPECT_EQ(answered.jobState, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(answered.reasons,
              (std::vector<std::string>{"job-completed-successfully", "job-printing"}));
    EXPECT_TRUE(answered.accepting);
    EXPECT_EQ(answered.stateMessage, "warming up");
    EXPECT_EQ(answered.user, "formpad");
  }
  alarm(0);
}

// A job that ends reaches the scheduler, whole and once, so that a
// scheduler that gets nothing below means the job was not sent.
TEST(QueueJob, AWholeJobReachesTheSchedulerAsOnePrintJob) {
  alarm(30);
  // Declared before the devices, so it is destroyed after them.
  const FakeScheduler scheduler(SchedulerReply::QueueIn());
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", "cups:formpadtest"}}));
  ASSERT_EQ(printers.Open("LPT1"), 0) << printers.FailureReport();
  EXPECT_EQ(printers.Status(0), printer_status::kReady);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("A WHOLE "), 0);
  EXPECT_EQ(printers.Write("FORM"), 0);
  EXPECT_EQ(printers.EndJob(), 0) << printers.FailureReport();
  // Asking for Print-Job alone keeps other operations out of the count. Nothing waits here, so the
  // job must have arrived by the time EndJob returns.
  const std::vector<SchedulerRequest> jobs = scheduler.Requests(IPP_OP_PRINT_JOB);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].line, "POST /printers/formpadtest HTTP/1.1");
  EXPECT_EQ(jobs[0].Value("job-name"), "formpad form");
  EXPECT_EQ(jobs[0].document, "A WHOLE FORM");
  alarm(0);
}

}  // namespace
}  // namespace formpad::printers
