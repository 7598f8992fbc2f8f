#include "printers/queue_port.h"

#include <optional>
#include <utility>

namespace formpad::printers {

namespace {

using Clock = std::chrono::steady_clock;

// A target with a "?" that says no kind is a name the queue's check refuses.
CupsQueue QueueOf(std::string_view target, std::chrono::milliseconds schedulerTimeout) {
  const std::optional<QueueTarget> parsed = ParseQueueTarget(target);
  if (!parsed) return {std::string(target), schedulerTimeout};
  return {parsed->name, schedulerTimeout, kCupsLibraryName, parsed->kind};
}

}  // namespace

QueuePort::QueuePort(std::string_view target, std::chrono::milliseconds schedulerTimeout)
    : queue_(QueueOf(target, schedulerTimeout)) {}

int QueuePort::FormsPerSheet() const {
  return queue_.FormsPerSheet();
}

PortResult QueuePort::Open() {
  SchedulerAnswer answer = queue_.Check();
  return {answer.code, std::move(answer.reason)};
}

PortStatus QueuePort::Status(int /*heldDevice*/) {
  const QueueState state = queue_.State();
  const std::uint8_t byte = QueueStatusByte(state);
  if (printer_status::IsReady(byte)) return {byte, {}};
  return {byte, QueueStateReason(state, queue_.Name())};
}

PortResult QueuePort::BeginJob(PrintJob job, int ticket) {
  job_ = job;
  ticket_ = ticket;
  receipt_ = {};
  heldBytes_.clear();
  return {};
}

PortResult QueuePort::Write(std::string_view bytes, const JobWait& /*wait*/) {
  heldBytes_.append(bytes);
  return {};
}

// An empty job is no job at all. The job's wait is the stall limit, as a
// printer's would be, and the watch may cut it short. A job the scheduler
// took is followed a moment (CupsQueue::Follow), so that one its backend
// fails at once is a printer error and not a form that seems printed; the
// watch may end the following, and a job still open then is followed at
// key waits, where its end is told (News).
PortResult QueuePort::EndJob(const JobWait& wait) {
  const Clock::time_point start = Clock::now();
  const std::string bytes = std::exchange(heldBytes_, {});
  if (bytes.empty()) return {};
  std::string stopReason;
  const auto stopWaiting = [&] {
    stopReason = wait.stopReason();
    return !stopReason.empty();
  };
  SchedulerAnswer answer =
      queue_.Print(PrintJobTitle(job_), bytes, stopWaiting, wait.stallLimit, ticket_);
  receipt_.open = answer.open;
  if (answer.cutShort) {
    return {printer_error::kGeneralFailure,
            stopReason + (answer.reason.empty() ? "" : ": " + answer.reason)};
  }
  if (answer.code != 0 || answer.jobId <= 0) return {answer.code, std::move(answer.reason)};
  const int jobId = answer.jobId;
  receipt_.jobName = "job " + std::to_string(jobId);
  receipt_.place = "cups:" + queue_.Name();
  wait.nowWatching();
  const std::string identity = answer.identity;
  answer = queue_.Follow(jobId, stopWaiting, start + kJobFollowLimit);
  if (answer.open) {
    queue_.KeepFollowing(ticket_, jobId, identity);
    receipt_.open = true;
  }
  return {answer.code, std::move(answer.reason)};
}

JobReceipt QueuePort::LastJob() const {
  return receipt_;
}

std::vector<JobNews> QueuePort::News(NewsAsk ask, Clock::time_point deadline) {
  return queue_.News(ask, deadline);
}

// Nothing of a job given up on reaches the scheduler: what was held is let go.
void QueuePort::AbortJob() {
  heldBytes_ = std::string();
}

}  // namespace formpad::printers
