#include "printers/queue_port.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "printers/printer_devices.h"

namespace formpad::printers {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kPrintJob = 0x0002;  // the IPP operation

// One request as the scheduler got it: the HTTP request line, the IPP
// operation and the whole body (the IPP message, then the document).
struct SchedulerRequest {
  std::string line;
  int operation = 0;
  std::string body;
};

void PutShort(std::string& out, std::size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void PutAttribute(std::string& out, char tag, std::string_view name, std::string_view value) {
  out += tag;
  PutShort(out, name.size());
  out += name;
  PutShort(out, value.size());
  out += value;
}

// successful-ok for any request: a queue that is idle and takes jobs.
std::string IppAnswer(std::string_view request) {
  std::string out("\x02\x00\x00\x00", 4);
  out += request.substr(4, 4);  // the request-id
  out += '\x01';                // operation attributes
  PutAttribute(out, '\x47', "attributes-charset", "utf-8");
  PutAttribute(out, '\x48', "attributes-natural-language", "en");
  out += '\x04';  // printer attributes
  PutAttribute(out, '\x23', "printer-state", std::string("\0\0\0\x03", 4));
  PutAttribute(out, '\x22', "printer-is-accepting-jobs", "\x01");
  PutAttribute(out, '\x44', "printer-state-reasons", "none");
  out += '\x03';
  return out;
}

std::optional<std::string> Header(std::string_view head, std::string_view name) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\n" + std::string(name) + ":");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = lower.find_first_not_of(' ', at + name.size() + 3);
  return lower.substr(start, lower.find("\r\n", start) - start);
}

// A print scheduler of the test's own, on a Unix socket that CUPS_SERVER
// names. It answers every request with success, but a Print-Job only when
// told to: otherwise it holds the job unanswered, as a scheduler that hangs.
// Either way it keeps every request it got.
class FakeScheduler {
 public:
  explicit FakeScheduler(bool answerJobs) : answerJobs_(answerJobs) {
    path_ = testing::TempDir() + "formpad-fake-cups-" + std::to_string(getpid()) + ".sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    unlink(path_.c_str());
    const auto* any = static_cast<const void*>(&address);
    if (bind(listener_, static_cast<const sockaddr*>(any), sizeof address) != 0 ||
        listen(listener_, 4) != 0 || pipe2(stop_.data(), O_CLOEXEC) != 0) {
      throw std::runtime_error("no socket for the fake scheduler");
    }
    setenv("CUPS_SERVER", path_.c_str(), 1);
    cupsSetServer(nullptr);  // libcups reads CUPS_SERVER afresh
    server_ = std::thread([this] { Serve(); });
  }
  ~FakeScheduler() {
    [[maybe_unused]] const ssize_t written = write(stop_[1], "x", 1);
    server_.join();
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
    for (const int fd : {listener_, stop_[0], stop_[1]}) close(fd);
    unlink(path_.c_str());
  }
  FakeScheduler(const FakeScheduler&) = delete;
  FakeScheduler& operator=(const FakeScheduler&) = delete;

  std::vector<SchedulerRequest> Requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Waits for fd to be readable; false once the test stops the scheduler.
  bool Readable(int fd) const {
    std::array<pollfd, 2> watched{{{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}}};
    while (poll(watched.data(), watched.size(), -1) < 0) {
    }
    return watched[1].revents == 0;
  }
  bool ReadMore(int fd, std::string& pending) const {
    if (!Readable(fd)) return false;
    std::array<char, 4096> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) return false;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }
  bool ReadBytes(int fd, std::string& pending, std::size_t count) const {
    while (pending.size() < count) {
      if (!ReadMore(fd, pending)) return false;
    }
    return true;
  }
  // A chunked body, chunk by chunk, up to the last one.
  std::optional<std::string> ReadChunks(int fd, std::string& pending) const {
    std::string body;
    for (;;) {
      while (pending.find("\r\n") == std::string::npos) {
        if (!ReadMore(fd, pending)) return std::nullopt;
      }
      const std::size_t size = std::stoul(pending, nullptr, 16);
      const std::size_t start = pending.find("\r\n") + 2;
      if (!ReadBytes(fd, pending, start + size + 2)) return std::nullopt;
      body += pending.substr(start, size);
      pending.erase(0, start + size + 2);
      if (size == 0) return body;
    }
  }
  std::optional<SchedulerRequest> ReadRequest(int fd, std::string& pending) const {
    while (pending.find("\r\n\r\n") == std::string::npos) {
      if (!ReadMore(fd, pending)) return std::nullopt;
    }
    const std::size_t headEnd = pending.find("\r\n\r\n") + 4;
    const std::string head = pending.substr(0, headEnd);
    pending.erase(0, headEnd);
    if (Header(head, "expect")) Send(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    SchedulerRequest request;
    request.line = head.substr(0, head.find("\r\n"));
    if (Header(head, "transfer-encoding") == "chunked") {
      std::optional<std::string> body = ReadChunks(fd, pending);
      if (!body) return std::nullopt;
      request.body = *body;
    } else {
      const std::size_t length = std::stoul(Header(head, "content-length").value_or("0"));
      if (!ReadBytes(fd, pending, length)) return std::nullopt;
      request.body = pending.substr(0, length);
      pending.erase(0, length);
    }
    if (request.body.size() >= 8) {
      request.operation = static_cast<unsigned char>(request.body[2]) << 8 |
                          static_cast<unsigned char>(request.body[3]);
    }
    return request;
  }
  static void Send(int fd, const std::string& bytes) {
    [[maybe_unused]] const ssize_t written = write(fd, bytes.data(), bytes.size());
  }
  void Converse(int fd) {
    std::string pending;
    while (std::optional<SchedulerRequest> request = ReadRequest(fd, pending)) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(*request);
      }
      if (request->operation == kPrintJob && !answerJobs_) {
        while (ReadMore(fd, pending)) {  // held until the client gives up
        }
        return;
      }
      const std::string answer = IppAnswer(request->body);
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                   std::to_string(answer.size()) + "\r\n\r\n" + answer);
    }
  }
  void Serve() {
    while (Readable(listener_)) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Converse(client);
      close(client);
    }
  }

  bool answerJobs_;
  std::string path_;
  int listener_ = -1;
  std::array<int, 2> stop_{-1, -1};
  mutable std::mutex mutex_;
  std::vector<SchedulerRequest> requests_;
  std::thread server_;
};

std::optional<std::string> QueueOnLpt1(std::string_view name) {
  if (name == "FORMPAD_LPT1") return "cups:formpadtest";
  return std::nullopt;
}

std::vector<SchedulerRequest> PrintJobs(const FakeScheduler& scheduler) {
  std::vector<SchedulerRequest> jobs;
  for (const SchedulerRequest& request : scheduler.Requests()) {
    if (request.operation == kPrintJob) jobs.push_back(request);
  }
  return jobs;
}

// The fake itself is checked first: a job that ends reaches it, whole and
// once, so that a scheduler that gets nothing below means the job was not sent.
TEST(QueueJob, AWholeJobReachesTheSchedulerAsOnePrintJob) {
  alarm(30);
  const FakeScheduler scheduler(true);
  PrinterDevices printers(QueueOnLpt1);
  ASSERT_EQ(printers.Open("LPT1"), 0) << printers.FailureReport();
  EXPECT_EQ(printers.Status(0), printer_status::kReady);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("A WHOLE "), 0);
  EXPECT_EQ(printers.Write("FORM"), 0);
  EXPECT_EQ(printers.EndJob(), 0) << printers.FailureReport();
  const std::vector<SchedulerRequest> jobs = PrintJobs(scheduler);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].line, "POST /printers/formpadtest HTTP/1.1");
  EXPECT_NE(jobs[0].body.find("formpad form"), std::string::npos);
  EXPECT_TRUE(jobs[0].body.ends_with("A WHOLE FORM"));
  alarm(0);
}

// A job cut short never reaches the scheduler, and cutting it short waits for
// nothing: the scheduler here would hold a job it got for the whole stall
// limit. An exception out of the middle of a job ends it as the devices'
// destruction does.
TEST(QueueJob, AJobEndedShortNeverReachesTheScheduler) {
  alarm(30);
  const struct {
    const char* how;
    std::function<void(std::optional<PrinterDevices>&)> endShort;
  } cases[] = {
      {"the devices destroyed", [](auto& printers) { printers.reset(); }},
      {"closed", [](auto& printers) { EXPECT_EQ(printers->Close(), 0); }},
      {"the port opened anew", [](auto& printers) { EXPECT_EQ(printers->Open("LPT1"), 0); }},
      {"another port opened",
       [](auto& printers) { EXPECT_EQ(printers->Open("LPT2"), 2) << "no such file"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const FakeScheduler scheduler(false);
    std::optional<PrinterDevices> printers;
    printers.emplace([](std::string_view name) -> std::optional<std::string> {
      if (name == "FORMPAD_LPT2") return "/nonexistent/formpad/lpt2";
      return QueueOnLpt1(name);
    });
    ASSERT_EQ(printers->Open("LPT1"), 0) << printers->FailureReport();
    printers->BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers->Write("HALF-OF-A-FORM"), 0);
    const Clock::time_point start = Clock::now();
    c.endShort(printers);
    EXPECT_LT(Clock::now() - start, milliseconds(500));
    EXPECT_EQ(PrintJobs(scheduler).size(), 0U) << "a Print-Job reached the scheduler";
    for (const SchedulerRequest& request : scheduler.Requests()) {
      EXPECT_EQ(request.body.find("HALF-OF-A-FORM"), std::string::npos) << request.line;
    }
  }
  alarm(0);
}

}  // namespace
}  // namespace formpad::printers
