// The SMTP server of the mail tests: smtp_test_server.py (aiosmtpd) run as a child process on
// 127.0.0.1, storing each message it accepts in a folder, plus a certificate made with the
// openssl command for its TLS modes, and a port that never answers or refuses.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace estampo {

struct TestServerOptions {
  std::string mode = "plain";  // "plain", "starttls" or "implicit"
  std::string certificate;     // PEM files for the TLS modes
  std::string key;
  std::string auth;  // "login:password" required before sending; empty: none
  std::vector<std::string> refusedRecipients;
  bool stallAfterData = false;
};

// A message as the server received it and Python's email package read it back.
struct ReceivedMail {
  std::string raw;
  std::multimap<std::string, std::string> summary;  // see smtp_test_server.py
  std::string body;
  std::vector<std::string> attachments;  // decoded bytes, in order

  std::string One(const std::string& key) const;
  std::vector<std::string> All(const std::string& key) const;
};

class TestSmtpServer {
 public:
  TestSmtpServer() = default;
  TestSmtpServer(const TestSmtpServer&) = delete;
  TestSmtpServer& operator=(const TestSmtpServer&) = delete;
  ~TestSmtpServer();

  // Starts the server storing into folder/received; returns why it could not, or "".
  std::string Start(const TestServerOptions& options, const std::filesystem::path& folder);
  int port() const { return port_; }
  // Every message received so far, oldest first.
  std::vector<ReceivedMail> Received() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path received_;
};

// A listening socket on 127.0.0.1 that never accepts: connections complete in the backlog and
// then hear nothing. Closed, its port refuses connections.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentPort() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Writes a self-signed certificate for the given subjectAltName (e.g. "IP:127.0.0.1") and its
// key into the folder; returns why it could not, or "".
std::string MakeTestCertificate(const std::filesystem::path& folder, const std::string& altName,
                                std::string* certificate, std::string* key);

}  // namespace estampo
