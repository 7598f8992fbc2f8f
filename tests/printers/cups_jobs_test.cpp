#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/fake_scheduler.h"
#include "printers/cups_queue.h"

// A queue's jobs against the fake scheduler with real job states: what a
// followed job's end makes of the print, what the news tells of it, and an
// abandoned job looked for by its identity.

namespace formpad::printers {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kJobId = 41;

SchedulerReply JobIn(ipp_jstate_t state, std::string_view reason) {
  SchedulerReply reply;
  reply.groups.Job()
      .Integer("job-id", kJobId)
      .Enum("job-state", state)
      .Keyword("job-state-reasons", reason);
  return reply;
}

bool NeverStop() {
  return false;
}

// A job CUPS is done with (cancelled, aborted) needs no cancelling and is no
// job that may still print; one pending on a stopped queue would print once
// the queue is started, so it is cancelled, and one whose cancel is refused
// is told as one that may still print.
TEST(FollowedJob, IsCancelledOnlyWhereItCouldStillPrint) {
  alarm(30);
  struct Case {
    const char* name;
    ipp_jstate_t state;
    const char* reason;
    ipp_pstate_t queue;
    bool cancelRefused;
    bool cancelSent;
    bool mayStillPrint;
  };
  for (const Case& c : {
           Case{"cancelled by CUPS", IPP_JSTATE_CANCELED, "job-canceled-at-device", IPP_PSTATE_IDLE,
                false, false, false},
           Case{"aborted", IPP_JSTATE_ABORTED, "aborted-by-system", IPP_PSTATE_IDLE, false, false,
                false},
           Case{"pending on a stopped queue", IPP_JSTATE_PENDING, "job-queued", IPP_PSTATE_STOPPED,
                false, true, false},
           Case{"pending, the cancel refused", IPP_JSTATE_PENDING, "job-queued", IPP_PSTATE_STOPPED,
                true, true, true},
       }) {
    SCOPED_TRACE(c.name);
    FakeScheduler scheduler(SchedulerReply::QueueIn(c.queue));
    scheduler.Answer(IPP_OP_GET_JOB_ATTRIBUTES, JobIn(c.state, c.reason));
    if (c.cancelRefused) {
      scheduler.Answer(IPP_OP_CANCEL_JOB, {IPP_STATUS_ERROR_NOT_POSSIBLE, "not possible"});
    }
    CupsQueue queue("formpadtest", milliseconds(500), kCupsLibraryName, KindChoice::kRaw);
    const SchedulerAnswer end = queue.Follow(kJobId, NeverStop, Clock::now() + milliseconds(450));
    EXPECT_NE(end.code, 0) << "a job that will not print now is a failure";
    EXPECT_EQ(scheduler.Requests(IPP_OP_CANCEL_JOB).empty(), !c.cancelSent);
    EXPECT_EQ(end.reason.find("may still print") != std::string::npos, c.mayStillPrint)
        << end.reason;
    EXPECT_EQ(end.open, c.mayStillPrint);
  }
  alarm(0);
}

// A follow asks on one connection, however many times it asks. One that
// lost an answer is made anew by the follow, once, not by libcups twice
// (its own reconnect after a failure waits 30 s, which nothing cuts short).
TEST(FollowedJob, IsAskedOnOneConnection) {
  alarm(30);
  for (const bool loseOne : {false, true}) {
    SCOPED_TRACE(loseOne ? "a queue's state lost once" : "every ask answered");
    FakeScheduler scheduler(SchedulerReply::QueueIn(IPP_PSTATE_IDLE));
    scheduler.Answer(IPP_OP_GET_JOB_ATTRIBUTES, JobIn(IPP_JSTATE_PROCESSING, "job-printing"));
    if (loseOne) {
      scheduler.AnswerNext(IPP_OP_GET_PRINTER_ATTRIBUTES,
                           {IPP_STATUS_OK, {}, {}, Delivery::kSwallow});
    }
    CupsQueue queue("formpadtest", milliseconds(500), kCupsLibraryName, KindChoice::kRaw);
    const SchedulerAnswer end = queue.Follow(kJobId, NeverStop, Clock::now() + milliseconds(300));
    EXPECT_TRUE(end.open) << "still printing when the follow ends";
    EXPECT_GT(scheduler.Requests(IPP_OP_GET_JOB_ATTRIBUTES).size(), 2U);
    EXPECT_EQ(scheduler.Connections(), loseOne ? 2U : 1U);
  }
  alarm(0);
}

// The news of a followed job the listing shows ended: a job someone
// cancelled is told as not printed and not cancelled again.
TEST(JobNews, AJobAlreadyCancelledIsNotCancelledAgain) {
  alarm(30);
  FakeScheduler scheduler(SchedulerReply::QueueIn(IPP_PSTATE_IDLE));
  const std::string identity = "formpad 3fa9c2e1d07b5a68 job 1";
  SchedulerReply listing;
  listing.groups.Job()
      .Integer("job-id", kJobId)
      .Enum("job-state", IPP_JSTATE_CANCELED)
      .Name("document-name-supplied", identity)
      .Keyword("job-state-reasons", "job-canceled-by-user");
  scheduler.Answer(IPP_OP_GET_JOBS, listing);
  CupsQueue queue("formpadtest", milliseconds(500), kCupsLibraryName, KindChoice::kRaw);
  queue.KeepFollowing(7, kJobId, identity);
  const std::vector<JobNews> news = queue.News(NewsAsk::kNow, Clock::now() + kNewsTimeout);
  ASSERT_EQ(news.size(), 1U);
  EXPECT_EQ(news[0].ticket, 7);
  EXPECT_EQ(news[0].fate, JobFate::kFailed);
  EXPECT_EQ(news[0].words, "not printed: the job was cancelled");
  EXPECT_TRUE(scheduler.Requests(IPP_OP_CANCEL_JOB).empty());
  alarm(0);
}

// A cancel lost on its way leaves its job followed, told as one that may
// still print; the news sends no other cancel on that connection, which
// libcups would make anew within its own 30 s, and the other job waits for
// the next ask.
TEST(JobNews, NoCancelFollowsOneLostOnItsWay) {
  alarm(30);
  FakeScheduler scheduler(SchedulerReply::QueueIn(IPP_PSTATE_STOPPED));
  SchedulerReply listing;
  for (const int id : {kJobId, kJobId + 1}) {
    listing.groups.Job()
        .Integer("job-id", id)
        .Enum("job-state", IPP_JSTATE_PENDING)
        .Name("document-name-supplied", "formpad 3fa9c2e1d07b5a68 job " + std::to_string(id))
        .Keyword("job-state-reasons", "none");
  }
  scheduler.Answer(IPP_OP_GET_JOBS, listing);
  scheduler.AnswerNext(IPP_OP_CANCEL_JOB, {IPP_STATUS_OK, {}, {}, Delivery::kSwallow});
  CupsQueue queue("formpadtest", milliseconds(500), kCupsLibraryName, KindChoice::kRaw);
  for (const int id : {kJobId, kJobId + 1}) {
    queue.KeepFollowing(id, id, "formpad 3fa9c2e1d07b5a68 job " + std::to_string(id));
  }
  const std::vector<JobNews> news = queue.News(NewsAsk::kNow, Clock::now() + kNewsTimeout);
  alarm(0);
  EXPECT_EQ(scheduler.Requests(IPP_OP_CANCEL_JOB).size(), 1U);
  EXPECT_EQ(scheduler.Connections(), 1U);
  ASSERT_EQ(news.size(), 2U);
  for (const JobNews& told : news) {
    EXPECT_EQ(told.fate, JobFate::kOpen);
    EXPECT_NE(told.words.find("may still print: cancel it"), std::string::npos) << told.words;
  }
}

// A job whose Print-Job went unanswered is one that may still print, whether
// the operator gave up on it or its limit ran out, and it is looked for in
// the listing by its own identity: one listed job is the news of one
// abandoned job, never of two.
TEST(AbandonedJob, IsLookedForByItsIdentityAndToldOnce) {
  alarm(30);
  FakeScheduler scheduler(SchedulerReply::QueueIn(IPP_PSTATE_IDLE));
  scheduler.Answer(IPP_OP_PRINT_JOB, SchedulerReply::Held());
  CupsQueue queue("formpadtest", milliseconds(500), kCupsLibraryName, KindChoice::kRaw);
  int looks = 0;
  const auto givenUp = [&looks] { return ++looks > 3; };
  const SchedulerAnswer abandoned =
      queue.Print("formpad form", "a form\f", givenUp, milliseconds(5000), 1);
  const SchedulerAnswer outlasted =
      queue.Print("formpad form", "a form\f", NeverStop, milliseconds(200), 2);
  for (const SchedulerAnswer& answer : {abandoned, outlasted}) {
    EXPECT_EQ(answer.reason, kNoAnswerMayPrint);
    EXPECT_TRUE(answer.open);
  }
  const std::vector<SchedulerRequest> sent = scheduler.Requests(IPP_OP_PRINT_JOB);
  ASSERT_EQ(sent.size(), 2U);
  const std::string first = sent[0].Value("document-name").value_or("");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(sent[1].Value("document-name"), first);
  scheduler.Release();
  SchedulerReply listing;
  listing.groups.Job()
      .Integer("job-id", 5)
      .Enum("job-state", IPP_JSTATE_COMPLETED)
      .Name("document-name-supplied", first);
  scheduler.Answer(IPP_OP_GET_JOBS, listing);
  const std::vector<JobNews> news = queue.News(NewsAsk::kNow, Clock::now() + kNewsTimeout);
  ASSERT_EQ(news.size(), 1U) << "one listed job, one news";
  EXPECT_EQ(news[0].ticket, 1);
  EXPECT_EQ(news[0].fate, JobFate::kPrinted);
  EXPECT_FALSE(scheduler.Requests(IPP_OP_GET_JOBS).empty()) << "the outlasted job was looked for";
  EXPECT_TRUE(queue.News(NewsAsk::kNow, Clock::now() + kNewsTimeout).empty())
      << "the second is not listed yet: nothing to tell of it";
  alarm(0);
}

}  // namespace
}  // namespace formpad::printers
