#pragma once

#include <cups/http.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/printer_port.h"
#include "printers/cups_library.h"
#include "printers/queue_state.h"
#include "printers/text_job.h"

namespace formpad::printers {

// How long a job the scheduler took is followed while the operator waits,
// from the start of its hand-over, and how often it is asked about: long
// enough for a backend that fails at once to have failed (about 200 ms),
// short enough that the editor is back within half a second of the print.
// After it the job is followed at key waits (News).
inline constexpr std::chrono::milliseconds kJobFollowLimit{450};
inline constexpr std::chrono::milliseconds kJobFollowInterval{50};

// How long an ask for news of open jobs may wait: it runs at each draw of
// the print menu and at key waits, so a hung scheduler must not be felt;
// and how often it is asked at key waits, while any job is open.
inline constexpr std::chrono::milliseconds kNewsTimeout{200};
inline constexpr std::chrono::milliseconds kNewsInterval{3000};

// What the operator is told of a job given up on unanswered: the scheduler
// may have taken it all the same.
inline constexpr std::string_view kNoAnswerMayPrint =
    "no answer from the scheduler; the form may still print";

// How long a job given up on is looked for: a request still on its way
// reaches the scheduler within it, and one that has not by then was never
// made into a job (it was cut off on its way), so no menu asks for it
// for ever.
inline constexpr std::chrono::seconds kAbandonedLookout{60};

// What goes to the scheduler for one job: its document and how the queue is
// to take it.
struct OutgoingJob {
  const char* format = nullptr;    // document-format
  std::string document;            // the bytes, or for a text queue their text
  std::vector<JobOption> options;  // a text queue's job options; none for a raw one
};

// One queue of the CUPS scheduler that libcups finds (CUPS_SERVER, client.conf
// or the local one). Every call is a connection of its own and none waits for
// longer than the time-out: a scheduler that is slow or gone makes the queue
// not ready, it never holds the program up. libcups is loaded at the queue's
// first call, not before; where it cannot be, every call fails with the
// reason, as a port that cannot be opened does.
class CupsQueue {
 public:
  // An empty name stands for the user's default destination. The library is
  // libcups's own but for a test, which can name one that is not there. The
  // kind is found out from the scheduler unless the user said which it is.
  CupsQueue(std::string name, std::chrono::milliseconds timeout,
            std::string library = kCupsLibraryName, KindChoice kind = KindChoice::kFindOut);

  // Whether the queue can be printed to: a name that is no queue name, or a
  // queue the scheduler does not know, fails; a scheduler that cannot be reached does not, as it
  // may be back by the time of the job, and the readiness test tells the operator.
  SchedulerAnswer Check();
  // The queue's state; asking it also finds out the queue's kind, once, and
  // for a text queue how many forms a sheet holds, as its options stand now.
  QueueState State();
  // How many forms one sheet holds, as last found: 0 for a raw queue, or
  // while the queue's kind is not known.
  int FormsPerSheet() const;
  // The queue's name, the default destination's once it has been looked up.
  const std::string& Name() const { return name_; }
  // The job as one CUPS job under the title, given up on when the scheduler
  // has not taken it within the limit or stopWaiting says so. A job the
  // scheduler did not get whole is no job, so no half form is printed. A raw
  // queue gets the bytes as they are, and no option; a text queue gets them
  // as text (TextJobDocument) with its text job options (TextJobOptions). A
  // queue whose kind cannot be found out gets nothing.
  // ticket is the devices' number for the job, which news of it is told by.
  SchedulerAnswer Print(std::string_view title, std::string_view bytes,
                        const std::function<bool()>& stopWaiting, std::chrono::milliseconds limit,
                        int ticket = 0);
  // A job Print handed over, followed until the deadline or until
  // stopWatching says so: a job that CUPS aborts, cancels or stops, or holds,
  // or whose queue stops, fails with the job's or the queue's words; a job
  // that failed and could still print is cancelled, so that a failure told
  // is a form not printed. A completed job is 0; one whose end is not known
  // by then is 0 and open (cut short when stopWatching ended it), and its
  // caller hands it to KeepFollowing.
  SchedulerAnswer Follow(int jobId, const std::function<bool()>& stopWatching,
                         std::chrono::steady_clock::time_point deadline);
  // A job whose end is still to be told, by News.
  void KeepFollowing(int ticket, int jobId, std::string identity);
  // Word of the jobs followed and of those Print gave up on unanswered,
  // once the scheduler answers. A followed job that ended badly is told
  // (EndOfFollowed), one that printed is told with no words. An abandoned
  // one still pending or held is cancelled ("the abandoned form was
  // cancelled"), one printed or printing is told; one not listed yet is
  // looked for again at the next ask, for kAbandonedLookout, as its request
  // may still reach the scheduler. Asks only while something is open, on
  // one connection, with one Get-Jobs for each queue (and the queue's state
  // while a job waits), for kNewsTimeout at most, so a hung scheduler holds
  // nothing up; with kIfDue no sooner than kNewsInterval after the last ask.
  // The ask ends by the deadline, which several queues may share.
  std::vector<JobNews> News(NewsAsk ask, std::chrono::steady_clock::time_point deadline);

 private:
  bool FindName(http_t* http);
  // Finds out the queue's kind, if it is not known yet, from its attributes
  // (and its members', for a class), and for a text queue reads its options
  // and the forms a sheet holds. False when the scheduler could not tell,
  // with its words in said.
  bool Learn(const CupsLibrary& cups, http_t* http, ipp_t* attributes, std::string& said);
  // What to send for the bytes, or nothing with what the scheduler did not
  // tell in unknown and its words in said.
  std::optional<OutgoingJob> Outgoing(const CupsLibrary& cups, http_t* http, std::string_view bytes,
                                      std::string& unknown, std::string& said);
  // A text queue's job options, from its destination; nothing when the
  // scheduler could not tell.
  std::optional<std::vector<JobOption>> TextOptions(const CupsLibrary& cups, http_t* http);
  // The job's and the queue's state, asked once on the follow's connection;
  // unanswered where it failed.
  std::pair<JobState, QueueState> AskJob(const CupsLibrary& cups, http_t* http, int jobId);
  // A followed job's failure, with the job cancelled where it could still
  // print, and told so where the cancel does not go through.
  SchedulerAnswer CancelledIfItCouldPrint(SchedulerAnswer failure, const JobState& job, int jobId);
  bool CancelJob(const std::string& queue, int jobId);
  // The open jobs' queues listed, with each queue's state; false when a
  // listing went unanswered.
  bool ListOpenJobs(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds timeout,
                    std::vector<ListedJob>& jobs,
                    std::vector<std::pair<std::string, QueueState>>& states);
  // News steps: the followed jobs and the abandoned ones, as listed; cancel
  // cancels a job by queue and id on the news ask's connection.
  using Cancel = std::function<bool(const std::string&, int)>;
  void TellFollowed(const std::vector<ListedJob>& jobs,
                    const std::function<const QueueState&(const std::string&)>& stateOf,
                    const Cancel& cancel, std::vector<JobNews>& news);
  void TellAbandoned(const std::vector<ListedJob>& jobs, const Cancel& cancel,
                     std::vector<JobNews>& news);
  // The loaded library, or nullptr with the reason in failure.
  const CupsLibrary* Cups(std::string& failure);

  std::string name_;
  bool isDefault_;
  KindChoice choice_;
  std::optional<QueueKind> kind_;  // from the choice, or once found out
  int formsPerSheet_ = 0;          // of a text queue, as last found
  std::chrono::milliseconds timeout_;
  std::string library_;
  std::unique_ptr<CupsLibrary> cups_;  // from the first call on
  std::vector<AbandonedJob> abandoned_;
  std::vector<FollowedJob> followed_;
  std::chrono::steady_clock::time_point nextNewsAsk_{};
  std::string token_;  // this queue's part of each job's identity
  int jobsSent_ = 0;
};

}  // namespace formpad::printers
