#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace formpad {

// What the fake scheduler answers every request with: an IPP status code
// (0x0000 successful-ok, 0x0001 successful-ok-ignored-or-substituted-attributes,
// 0x0404 client-error-not-possible ...) and, unless empty, a status-message.
struct SchedulerReply {
  std::uint16_t status = 0;
  std::string message;
};

// One request as the scheduler got it: its IPP operation (0x0002 Print-Job,
// 0x000B Get-Printer-Attributes ...), the resource it was posted to, and what
// followed the attributes (a job's document).
struct SchedulerRequest {
  std::uint16_t operation = 0;
  std::string resource;
  std::string document;
  bool expectsContinue = false;  // it came with "Expect: 100-continue"
};

// A print scheduler on a Unix socket in the test's temporary directory, for
// libcups to talk HTTP and IPP to once cupsSetServer names the socket. Each
// connection carries one request (CupsQueue makes a connection per call),
// which a thread reads whole and answers with the reply; it knows no queue
// and keeps no job. The requests must carry a Content-Length, as libcups's do
// for a request of attributes alone or with a document from a regular file.
class FakeScheduler {
 public:
  explicit FakeScheduler(SchedulerReply reply) : reply_(std::move(reply)) {
    path_ = testing::TempDir() + "formpad-scheduler-" + std::to_string(getpid()) + ".sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    unlink(path_.c_str());
    const auto* any = static_cast<const void*>(&address);
    EXPECT_EQ(bind(listener_, static_cast<const sockaddr*>(any), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 16), 0);
    server_ = std::thread([this] { Serve(); });
  }
  // Shutting the listening socket down wakes the accept that waits on it.
  ~FakeScheduler() {
    shutdown(listener_, SHUT_RDWR);
    server_.join();
    close(listener_);
    unlink(path_.c_str());
  }
  FakeScheduler(const FakeScheduler&) = delete;
  FakeScheduler& operator=(const FakeScheduler&) = delete;

  const std::string& Path() const { return path_; }
  std::vector<SchedulerRequest> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static constexpr std::string_view kEndOfHeaders = "\r\n\r\n";
  static constexpr std::size_t kIppHeaderSize = 8;  // version, operation, request id
  static constexpr char kEndOfAttributes = 0x03;

  void Serve() {
    while (true) {
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      // A client that stops halfway fails the test instead of hanging it.
      const timeval limit{5, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      Answer(connection);
      close(connection);
    }
  }

  void Answer(int connection) {
    std::string received;
    while (received.find(kEndOfHeaders) == std::string::npos) {
      if (!Receive(connection, received)) return;
    }
    const std::size_t bodyStart = received.find(kEndOfHeaders) + kEndOfHeaders.size();
    const std::string headers = Lowered(received.substr(0, bodyStart));
    // libcups sends the attributes, then waits up to a second for this before
    // it sends the document.
    const bool expectsContinue = headers.find("expect: 100-continue") != std::string::npos;
    if (expectsContinue) Send(connection, "HTTP/1.1 100 Continue\r\n\r\n");
    const std::size_t length = ContentLength(headers);
    while (received.size() < bodyStart + length) {
      if (!Receive(connection, received)) return;
    }
    const std::string body = received.substr(bodyStart, length);
    if (body.size() < kIppHeaderSize) {
      ADD_FAILURE() << "a request with no IPP message: " << received;
      return;
    }
    Record(Resource(received), body, expectsContinue);
    const std::string ipp = Response(body.substr(4, 4));
    Send(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                         std::to_string(ipp.size()) + "\r\nConnection: close\r\n\r\n" + ipp);
  }

  // The operation, and whatever follows the end-of-attributes tag. Each
  // attribute is a value tag, a two-byte name length, the name, a two-byte
  // value length and the value; a tag below 0x10 opens a group or ends them.
  void Record(std::string resource, const std::string& body, bool expectsContinue) {
    SchedulerRequest request{Number(body, 2), std::move(resource), {}, expectsContinue};
    std::size_t at = kIppHeaderSize;
    while (at < body.size() && body[at] != kEndOfAttributes) {
      if (static_cast<unsigned char>(body[at]) < 0x10) {
        ++at;
        continue;
      }
      at += 1 + 2 + std::size_t{Number(body, at + 1)};
      at += 2 + std::size_t{Number(body, at)};
    }
    if (at < body.size()) request.document = body.substr(at + 1);
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }

  // IPP 2.0, the reply's status, the request's id, and the operation
  // attributes every response starts with.
  std::string Response(const std::string& requestId) const {
    std::string ipp{'\x02', '\x00', static_cast<char>(reply_.status >> 8),
                    static_cast<char>(reply_.status & 0xFF)};
    ipp += requestId;
    ipp += '\x01';
    AddAttribute(ipp, '\x47', "attributes-charset", "utf-8");
    AddAttribute(ipp, '\x48', "attributes-natural-language", "en");
    if (!reply_.message.empty()) AddAttribute(ipp, '\x41', "status-message", reply_.message);
    ipp += kEndOfAttributes;
    return ipp;
  }

  static void AddAttribute(std::string& ipp, char tag, std::string_view name,
                           std::string_view value) {
    ipp += tag;
    AddNumber(ipp, name.size());
    ipp += name;
    AddNumber(ipp, value.size());
    ipp += value;
  }
  static void AddNumber(std::string& ipp, std::size_t number) {
    ipp += static_cast<char>(number >> 8);
    ipp += static_cast<char>(number & 0xFF);
  }
  static std::uint16_t Number(const std::string& bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                      static_cast<unsigned char>(bytes[at + 1]));
  }

  // "POST /printers/q HTTP/1.1 ...": the middle word.
  static std::string Resource(const std::string& request) {
    const std::size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
  }
  static std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static std::size_t ContentLength(const std::string& headers) {
    constexpr std::string_view kField = "\r\ncontent-length:";
    const std::size_t at = headers.find(kField);
    if (at == std::string::npos) {
      ADD_FAILURE() << "a request without a Content-Length:\n" << headers;
      return 0;
    }
    return std::stoul(headers.substr(at + kField.size()));
  }

  static bool Receive(int connection, std::string& received) {
    char buffer[4096];
    const ssize_t got = read(connection, buffer, sizeof buffer);
    if (got <= 0) {
      ADD_FAILURE() << "the request ended after " << received.size() << " bytes";
      return false;
    }
    received.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  static void Send(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  SchedulerReply reply_;
  std::string path_;
  int listener_ = -1;
  mutable std::mutex mutex_;
  std::vector<SchedulerRequest> requests_;
  std::thread server_;
};

}  // namespace formpad
