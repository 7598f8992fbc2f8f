#pragma once

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace formpad {

// Attribute groups for an answer, in the order they are added: the operation
// attributes (after the charset, the language and the status-message every
// answer starts with), the printer's, and one job group for each job, as a
// Get-Jobs answer lists them. An attribute added before any group is an
// operation attribute.
class IppGroups {
 public:
  IppGroups& Operation() { return Open(IPP_TAG_OPERATION); }
  IppGroups& Printer() { return Open(IPP_TAG_PRINTER); }
  IppGroups& Job() { return Open(IPP_TAG_JOB); }

  IppGroups& Integer(std::string_view name, std::int32_t value) {
    return Add(IPP_TAG_INTEGER, name, {FourBytes(value)});
  }
  IppGroups& Enum(std::string_view name, std::int32_t value) {
    return Add(IPP_TAG_ENUM, name, {FourBytes(value)});
  }
  IppGroups& Boolean(std::string_view name, bool value) {
    return Add(IPP_TAG_BOOLEAN, name, {std::string(1, value ? '\x01' : '\x00')});
  }
  IppGroups& Keywords(std::string_view name, std::initializer_list<std::string_view> values) {
    return Add(IPP_TAG_KEYWORD, name, {values.begin(), values.end()});
  }
  IppGroups& Keyword(std::string_view name, std::string_view value) {
    return Keywords(name, {value});
  }
  IppGroups& Text(std::string_view name, std::string_view value) {
    return Add(IPP_TAG_TEXT, name, {std::string(value)});
  }
  IppGroups& Name(std::string_view name, std::string_view value) {
    return Add(IPP_TAG_NAME, name, {std::string(value)});
  }

  // The operation groups' attributes, to go into the answer's one operation
  // group, and every other group with its delimiter.
  std::string OperationAttributes() const {
    std::string bytes;
    for (const Group& group : groups_) {
      if (group.tag == IPP_TAG_OPERATION) bytes += group.attributes;
    }
    return bytes;
  }
  std::string OtherGroups() const {
    std::string bytes;
    for (const Group& group : groups_) {
      if (group.tag == IPP_TAG_OPERATION) continue;
      bytes += static_cast<char>(group.tag);
      bytes += group.attributes;
    }
    return bytes;
  }

  // An attribute as IPP puts it: its value tag, a two-byte name length, the
  // name, a two-byte value length and the value; each further value of a set
  // goes the same way with an empty name.
  static void PutAttribute(std::string& out, ipp_tag_t tag, std::string_view name,
                           std::string_view value) {
    out += static_cast<char>(tag);
    PutShort(out, name.size());
    out += name;
    PutShort(out, value.size());
    out += value;
  }
  static void PutShort(std::string& out, std::size_t value) {
    out += static_cast<char>((value >> 8U) & 0xFFU);
    out += static_cast<char>(value & 0xFFU);
  }

 private:
  struct Group {
    ipp_tag_t tag;
    std::string attributes;
  };

  IppGroups& Open(ipp_tag_t tag) {
    groups_.push_back({tag, {}});
    return *this;
  }
  IppGroups& Add(ipp_tag_t tag, std::string_view name, const std::vector<std::string>& values) {
    if (groups_.empty()) Open(IPP_TAG_OPERATION);
    std::string_view named = name;
    for (const std::string& value : values) {
      PutAttribute(groups_.back().attributes, tag, named, value);
      named = {};
    }
    return *this;
  }
  static std::string FourBytes(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits >> 24U), static_cast<char>((bits >> 16U) & 0xFFU),
            static_cast<char>((bits >> 8U) & 0xFFU), static_cast<char>(bits & 0xFFU)};
  }

  std::vector<Group> groups_;
};

// What becomes of a request once the scheduler has read it whole: it is
// answered, the connection kept for the next one; or answered with
// "Connection: close" and the connection closed, as cupsd does when it
// drops a client; or held unanswered until the test releases it (and then
// answered) or the client gives up; or swallowed, the connection closed with
// no answer.
enum class Delivery { kAnswer, kAnswerThenClose, kHold, kSwallow };

// How the scheduler takes a request: the IPP status it answers with
// (successful-ok, client-error-not-found ...), the status-message unless
// empty, the attribute groups after the operation attributes, and what
// becomes of the request.
struct SchedulerReply {
  SchedulerReply() = default;
  // Not explicit, so that a table gives a reply as {status, message}.
  SchedulerReply(ipp_status_t code, std::string words = {}, IppGroups attributes = {},
                 Delivery how = Delivery::kAnswer)
      : status(code), message(std::move(words)), groups(std::move(attributes)), delivery(how) {}
  // A request held until the test releases it, then answered with success.
  static SchedulerReply Held() { return {IPP_STATUS_OK, {}, {}, Delivery::kHold}; }
  // A queue in the state that takes jobs, for whatever a test does not set:
  // idle, or stopped (paused) as cupsdisable leaves it.
  static SchedulerReply QueueIn(ipp_pstate_t state = IPP_PSTATE_IDLE) {
    SchedulerReply reply;
    reply.groups.Printer()
        .Enum("printer-state", state)
        .Boolean("printer-is-accepting-jobs", true)
        .Keyword("printer-state-reasons", state == IPP_PSTATE_STOPPED ? "paused" : "none");
    return reply;
  }

  // A request refused before its IPP message is looked at, as cupsd refuses
  // one that must prove who sent it ("401 Unauthorized" with the ways it
  // takes, in WWW-Authenticate) or come over TLS ("426 Upgrade Required").
  static SchedulerReply Refused(std::string statusLine, std::string header) {
    SchedulerReply reply;
    reply.httpStatusLine = std::move(statusLine);
    reply.httpHeader = std::move(header);
    return reply;
  }

  ipp_status_t status = IPP_STATUS_OK;
  std::string message;
  IppGroups groups;
  Delivery delivery = Delivery::kAnswer;
  std::string httpStatusLine = "200 OK";
  std::string httpHeader;  // one more header line, without its CRLF
  // How the answer's body comes: in one chunk and the last, empty one, and
  // apart from the header, this long after it, as cupsd writes them.
  bool chunked = false;
  std::chrono::milliseconds bodyAfter{0};
};

// One attribute of a request, each of its values as the bytes that came.
struct ReceivedAttribute {
  ipp_tag_t group = IPP_TAG_ZERO;
  ipp_tag_t tag = IPP_TAG_ZERO;
  std::string name;
  std::vector<std::string> values;
};

// One request as the scheduler got it: its HTTP request line and resource,
// its IPP operation and attributes, and what followed the attributes (a job's
// document).
struct SchedulerRequest {
  std::string line;  // "POST /printers/q HTTP/1.1"
  std::string resource;
  ipp_op_t operation = IPP_OP_CUPS_INVALID;
  std::vector<ReceivedAttribute> attributes;
  std::string body;  // the whole IPP message, the document at its end
  std::string document;
  bool expectsContinue = false;  // it came with "Expect: 100-continue"
  bool chunked = false;          // its body came in chunks, not with a Content-Length
  std::string authorization;     // its Authorization header, lowered
  std::string upgrade;           // its Upgrade header, lowered

  const ReceivedAttribute* Find(std::string_view name) const {
    const auto found = std::find_if(attributes.begin(), attributes.end(),
                                    [name](const ReceivedAttribute& a) { return a.name == name; });
    return found != attributes.end() ? &*found : nullptr;
  }
  // The first value of a string attribute (a URI, a name, a keyword, a text).
  std::optional<std::string> Value(std::string_view name) const {
    const ReceivedAttribute* found = Find(name);
    if (found == nullptr || found->values.empty()) return std::nullopt;
    return found->values.front();
  }
  std::vector<std::string> Values(std::string_view name) const {
    const ReceivedAttribute* found = Find(name);
    return found != nullptr ? found->values : std::vector<std::string>{};
  }
  // The first value of an integer or an enum (job-id, first-job-id ...).
  std::optional<std::int32_t> Integer(std::string_view name) const {
    const std::optional<std::string> value = Value(name);
    if (!value || value->size() != 4) return std::nullopt;
    std::uint32_t bits = 0;
    for (const char byte : *value) bits = bits << 8U | static_cast<unsigned char>(byte);
    return static_cast<std::int32_t>(bits);
  }
};

// How long the scheduler waits on others. A client that stops halfway through
// a request fails the test after clientRead instead of hanging it (between
// requests a client may keep its connection as long as it likes); a test
// that waits for a request to be held gives up after awaitHeld.
struct SchedulerLimits {
  std::chrono::milliseconds clientRead{5000};
  std::chrono::milliseconds awaitHeld{5000};
};

// A print scheduler on a Unix socket in the test's temporary directory,
// which libcups is pointed at for as long as it lives (cupsSetServer, and
// CUPS_SERVER for any other thread), and pointed back to its own default
// after. It speaks HTTP/1.1 as cupsd does, a connection carrying one request
// after another: a body with a Content-Length or in chunks, a "100 Continue"
// to a request that expects one. Each connection has a thread of its own, so
// that a request held does not hold the others up. It knows no queue and
// keeps no job: it answers each operation as the test said, and what it was
// not told with the fallback, and keeps every request it read whole.
class FakeScheduler {
 public:
  explicit FakeScheduler(SchedulerReply fallback = {}, SchedulerLimits limits = {})
      : fallback_(std::move(fallback)), limits_(limits) {
    Listen();
    if (pipe2(stop_.data(), O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    server_ = std::thread([this] { Serve(); });
  }
  // A scheduler that takes connections into its socket's backlog and never
  // accepts one, as a scheduler that hangs: every request goes unanswered.
  static FakeScheduler Silent() { return FakeScheduler(SilentTag{}); }

  ~FakeScheduler() {
    if (server_.joinable()) {
      [[maybe_unused]] const ssize_t written = write(stop_[1], "x", 1);
      server_.join();
      for (std::thread& connection : connections_) connection.join();
    }
    for (const int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
    unlink(path_.c_str());
    if (previousServer_) {
      setenv("CUPS_SERVER", previousServer_->c_str(), 1);
    } else {
      unsetenv("CUPS_SERVER");
    }
    cupsSetServer(nullptr);  // libcups finds its own default afresh
  }
  FakeScheduler(const FakeScheduler&) = delete;
  FakeScheduler& operator=(const FakeScheduler&) = delete;
  FakeScheduler(FakeScheduler&&) = delete;
  FakeScheduler& operator=(FakeScheduler&&) = delete;

  const std::string& Path() const { return path_; }

  // Every later request of the operation is taken so.
  void Answer(ipp_op_t operation, SchedulerReply reply) {
    const std::lock_guard lock(mutex_);
    standing_.insert_or_assign(operation, std::move(reply));
  }
  // Only the next request of the operation is taken so; given more than
  // once, the next ones in turn. It comes before what Answer said.
  void AnswerNext(ipp_op_t operation, SchedulerReply reply) {
    const std::lock_guard lock(mutex_);
    next_[operation].push_back(std::move(reply));
  }

  // Every request read whole, in the order they came.
  std::vector<SchedulerRequest> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<SchedulerRequest> Requests(ipp_op_t operation) const {
    std::vector<SchedulerRequest> of;
    for (SchedulerRequest& request : Requests()) {
      if (request.operation == operation) of.push_back(std::move(request));
    }
    return of;
  }

  // How many connections clients made.
  std::size_t Connections() const { return accepted_.load(); }

  // How many requests are held now.
  std::size_t Held() const {
    const std::lock_guard lock(mutex_);
    return releases_.size();
  }
  // Whether as many requests are held within the limit.
  bool AwaitHeld(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limits_.awaitHeld,
                             [this, count] { return releases_.size() >= count; });
  }
  // Every request held now is answered.
  void Release() {
    const std::lock_guard lock(mutex_);
    for (const int release : releases_) {
      [[maybe_unused]] const ssize_t written = write(release, "x", 1);
    }
    releases_.clear();
  }

 private:
  struct SilentTag {};
  static constexpr std::string_view kEndOfHeaders = "\r\n\r\n";
  static constexpr std::size_t kIppHeaderSize = 8;  // version, operation, request id

  explicit FakeScheduler(SilentTag /*silent*/) { Listen(); }

  // The socket, and libcups pointed at it.
  void Listen() {
    static std::atomic<int> made{0};
    path_ = ::testing::TempDir() + "formpad-scheduler-" + std::to_string(getpid()) + "-" +
            std::to_string(++made) + ".sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    unlink(path_.c_str());
    const auto* any = static_cast<const void*>(&address);
    EXPECT_EQ(bind(listener_, static_cast<const sockaddr*>(any), sizeof address), 0)
        << path_ << ": " << std::strerror(errno);
    EXPECT_EQ(listen(listener_, SOMAXCONN), 0) << std::strerror(errno);
    if (const char* previous = std::getenv("CUPS_SERVER")) previousServer_ = previous;
    setenv("CUPS_SERVER", path_.c_str(), 1);
    cupsSetServer(path_.c_str());
  }

  void Serve() {
    while (Readable(listener_, -1)) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      accepted_.fetch_add(1);
      connections_.emplace_back([this, client] {
        Converse(client);
        close(client);
      });
    }
  }

  void Converse(int client) {
    std::string pending;
    while (std::optional<SchedulerRequest> request = ReadRequest(client, pending)) {
      if (!request->line.starts_with("POST ")) {
        // An OPTIONS asking for TLS, which this scheduler cannot speak.
        Keep(*std::move(request));
        Send(client, "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\n\r\n");
        continue;
      }
      const std::string requestId = request->body.substr(4, 4);
      const SchedulerReply reply = Take(*std::move(request));
      if (reply.httpStatusLine != "200 OK") {
        Send(client, "HTTP/1.1 " + reply.httpStatusLine + "\r\nContent-Length: 0\r\n" +
                         (reply.httpHeader.empty() ? "" : reply.httpHeader + "\r\n") + "\r\n");
        continue;
      }
      if (reply.delivery == Delivery::kSwallow) return;
      if (reply.delivery == Delivery::kHold && !Hold(client, pending)) return;
      const bool closes = reply.delivery == Delivery::kAnswerThenClose;
      const std::string ipp = Response(reply, requestId);
      std::array<char, 17> size{};
      std::snprintf(size.data(), size.size(), "%zx", ipp.size());
      const std::string length = reply.chunked ? "Transfer-Encoding: chunked"
                                               : "Content-Length: " + std::to_string(ipp.size());
      Send(client, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n" + length +
                       (closes ? "\r\nConnection: close" : "") + "\r\n\r\n");
      std::this_thread::sleep_for(reply.bodyAfter);
      Send(client, reply.chunked ? std::string(size.data()) + "\r\n" + ipp + "\r\n0\r\n\r\n" : ipp);
      if (closes) return;
    }
  }

  void Keep(SchedulerRequest request) {
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }

  // Keeps the request and finds how to take it.
  SchedulerReply Take(SchedulerRequest request) {
    const std::lock_guard lock(mutex_);
    const ipp_op_t operation = request.operation;
    requests_.push_back(std::move(request));
    if (auto next = next_.find(operation); next != next_.end() && !next->second.empty()) {
      SchedulerReply reply = std::move(next->second.front());
      next->second.pop_front();
      return reply;
    }
    if (auto standing = standing_.find(operation); standing != standing_.end()) {
      return standing->second;
    }
    return fallback_;
  }

  // Until the test releases the request (true) or the client goes or the
  // scheduler ends (false).
  bool Hold(int client, std::string& pending) {
    std::array<int, 2> release{-1, -1};
    if (pipe2(release.data(), O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe: " << std::strerror(errno);
      return false;
    }
    {
      const std::lock_guard lock(mutex_);
      releases_.push_back(release[1]);
    }
    changed_.notify_all();
    bool released = false;
    while (true) {
      std::array<pollfd, 3> watched{
          {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}, {release[0], POLLIN, 0}}};
      if (poll(watched.data(), watched.size(), -1) < 0) continue;
      if (watched[2].revents != 0) {
        released = true;
        break;
      }
      if (watched[1].revents != 0 || !ReadSome(client, pending)) break;
    }
    {
      const std::lock_guard lock(mutex_);
      std::erase(releases_, release[1]);
    }
    close(release[0]);
    close(release[1]);
    return released;
  }

  // Whether fd has something to read (within the limit, when there is one)
  // before the scheduler ends; a read begun that stalls fails the test.
  bool Readable(int fd, int limitMs) const {
    std::array<pollfd, 2> watched{{{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}}};
    int ready = 0;
    while ((ready = poll(watched.data(), watched.size(), limitMs)) < 0 && errno == EINTR) {
    }
    if (ready == 0) ADD_FAILURE() << "a client stopped halfway through its request";
    return ready > 0 && watched[1].revents == 0;
  }
  static bool ReadSome(int fd, std::string& pending) {
    std::array<char, 4096> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) return false;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }
  // Waiting for a new request is not limited; the rest of one is.
  bool ReadMore(int fd, std::string& pending) const {
    const int limit = pending.empty() ? -1 : static_cast<int>(limits_.clientRead.count());
    return Readable(fd, limit) && ReadSome(fd, pending);
  }
  bool ReadUpTo(int fd, std::string& pending, std::size_t count) const {
    while (pending.size() < count) {
      if (!ReadMore(fd, pending)) return false;
    }
    return true;
  }
  // A body in chunks, each a hexadecimal size, CRLF, the bytes and CRLF, up to
  // the one of size 0.
  std::optional<std::string> ReadChunks(int fd, std::string& pending) const {
    std::string body;
    while (true) {
      while (pending.find("\r\n") == std::string::npos) {
        if (!ReadMore(fd, pending)) return std::nullopt;
      }
      std::size_t size = 0;
      const auto [end, error] =
          std::from_chars(pending.data(), pending.data() + pending.size(), size, 16);
      if (error != std::errc{}) {
        ADD_FAILURE() << "a chunk with no size: " << pending.substr(0, pending.find("\r\n"));
        return std::nullopt;
      }
      const std::size_t start = pending.find("\r\n") + 2;
      if (!ReadUpTo(fd, pending, start + size + 2)) return std::nullopt;
      body += pending.substr(start, size);
      pending.erase(0, start + size + 2);
      if (size == 0) return body;
    }
  }

  // The next request on the connection; nothing once the client closes it
  // (halfway or not) or the scheduler ends.
  std::optional<SchedulerRequest> ReadRequest(int fd, std::string& pending) const {
    while (pending.find(kEndOfHeaders) == std::string::npos) {
      if (!ReadMore(fd, pending)) return std::nullopt;
    }
    const std::size_t headersEnd = pending.find(kEndOfHeaders) + kEndOfHeaders.size();
    const std::string headers = pending.substr(0, headersEnd);
    pending.erase(0, headersEnd);
    SchedulerRequest request;
    request.line = headers.substr(0, headers.find("\r\n"));
    const std::size_t resourceStart = request.line.find(' ') + 1;
    request.resource =
        request.line.substr(resourceStart, request.line.find(' ', resourceStart) - resourceStart);
    // libcups sends the attributes, then waits up to a second for this before
    // it sends the document.
    request.expectsContinue = Header(headers, "expect") == "100-continue";
    if (request.expectsContinue) Send(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    request.authorization = Header(headers, "authorization").value_or("");
    request.upgrade = Header(headers, "upgrade").value_or("");
    if (!request.line.starts_with("POST ")) return request;
    request.chunked = Header(headers, "transfer-encoding") == "chunked";
    if (request.chunked) {
      std::optional<std::string> body = ReadChunks(fd, pending);
      if (!body) return std::nullopt;
      request.body = *std::move(body);
    } else {
      const std::string length = Header(headers, "content-length").value_or("0");
      std::size_t size = 0;
      std::from_chars(length.data(), length.data() + length.size(), size);
      if (!ReadUpTo(fd, pending, size)) return std::nullopt;
      request.body = pending.substr(0, size);
      pending.erase(0, size);
    }
    if (request.body.size() < kIppHeaderSize) {
      ADD_FAILURE() << "a request with no IPP message: " << request.line;
      return std::nullopt;
    }
    Parse(request);
    return request;
  }

  // The operation, the attributes group by group, and whatever follows the
  // end-of-attributes tag. A tag below 0x10 opens a group or ends them; an
  // attribute with no name is one more value of the one before it.
  static void Parse(SchedulerRequest& request) {
    const std::string& body = request.body;
    request.operation = static_cast<ipp_op_t>(Short(body, 2));
    ipp_tag_t group = IPP_TAG_ZERO;
    std::size_t at = kIppHeaderSize;
    while (at < body.size()) {
      const auto tag = static_cast<ipp_tag_t>(static_cast<unsigned char>(body[at]));
      ++at;
      if (tag == IPP_TAG_END) {
        request.document = body.substr(at);
        return;
      }
      if (tag < 0x10) {
        group = tag;
        continue;
      }
      const std::size_t nameLength = Short(body, at);
      const std::size_t valueAt = at + 2 + nameLength;
      const std::size_t valueLength = Short(body, valueAt);
      if (valueAt + 2 + valueLength > body.size()) break;
      std::string name = body.substr(at + 2, nameLength);
      std::string value = body.substr(valueAt + 2, valueLength);
      at = valueAt + 2 + valueLength;
      if (name.empty() && !request.attributes.empty()) {
        request.attributes.back().values.push_back(std::move(value));
      } else {
        request.attributes.push_back({group, tag, std::move(name), {std::move(value)}});
      }
    }
    ADD_FAILURE() << "a request whose attributes do not end: " << request.line;
  }

  // IPP 2.0, the reply's status, the request's id, and the operation
  // attributes every response starts with.
  static std::string Response(const SchedulerReply& reply, const std::string& requestId) {
    std::string ipp{'\x02', '\x00'};
    IppGroups::PutShort(ipp, static_cast<std::size_t>(reply.status));
    ipp += requestId;
    ipp += static_cast<char>(IPP_TAG_OPERATION);
    IppGroups::PutAttribute(ipp, IPP_TAG_CHARSET, "attributes-charset", "utf-8");
    IppGroups::PutAttribute(ipp, IPP_TAG_LANGUAGE, "attributes-natural-language", "en");
    if (!reply.message.empty()) {
      IppGroups::PutAttribute(ipp, IPP_TAG_TEXT, "status-message", reply.message);
    }
    ipp += reply.groups.OperationAttributes();
    ipp += reply.groups.OtherGroups();
    ipp += static_cast<char>(IPP_TAG_END);
    return ipp;
  }

  // A header's value, lowered, after the name and its colon.
  static std::optional<std::string> Header(const std::string& headers, std::string_view name) {
    std::string lowered = headers;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lowered.find("\r\n" + std::string(name) + ":");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = lowered.find_first_not_of(' ', at + name.size() + 3);
    return lowered.substr(start, lowered.find("\r\n", start) - start);
  }
  static std::uint16_t Short(const std::string& bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8U |
                                      static_cast<unsigned char>(bytes[at + 1]));
  }
  static void Send(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  SchedulerReply fallback_;
  SchedulerLimits limits_;
  std::string path_;
  std::optional<std::string> previousServer_;
  int listener_ = -1;
  std::array<int, 2> stop_{-1, -1};  // written once, when the scheduler ends
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<ipp_op_t, SchedulerReply> standing_;
  std::map<ipp_op_t, std::deque<SchedulerReply>> next_;
  std::vector<SchedulerRequest> requests_;
  std::vector<int> releases_;  // a pipe's end for each request held
  std::vector<std::thread> connections_;
  std::atomic<std::size_t> accepted_{0};
  std::thread server_;
};

}  // namespace formpad
