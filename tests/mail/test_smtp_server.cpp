/*
 * Runs a Python SMTP server as a child process for the mail tests and reads back what it stored.
 * Start builds the server's command line from the options and spawns the interpreter with its
 * stdout on a pipe and its stderr in folder/server.log. It then waits up to 20 seconds for a first
 * line "READY <port>". Received walks the msg-1, msg-2 … folders the server writes under
 * folder/received, and the destructor stops the child with SIGTERM. MakeTestCertificate runs the
 * openssl command the same way to produce the PEM files that the TLS modes take.
 */
#include "mail/test_smtp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace estampo {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, since the stream then yields no characters.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The Debian interpreter, which sees the packaged aiosmtpd even when another python3 comes
// first on the PATH.
std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// posix_spawnp looks args[0] up on the PATH and passes the parent's environment. Stdout is
// redirected only when stdoutFd is not negative, and stderr is truncated into logFile. Returns the
// child pid, or -1 when spawning fails.
pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, const fs::path& logFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive until posix_spawnp returns; the
  // call only takes char*, hence the const_cast.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Blocks until the child ends and reaps it; returns its exit code, or -1 when it was ended by a
// signal.
int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string ReceivedMail::One(const std::string& key) const {
  const auto it = summary.find(key);
  return it == summary.end() ? "<none>" : it->second;
}

// Values for one key keep their insertion order, which is the order of the lines in summary.txt.
std::vector<std::string> ReceivedMail::All(const std::string& key) const {
  std::vector<std::string> values;
  for (auto [it, end] = summary.equal_range(key); it != end; ++it) values.push_back(it->second);
  return values;
}

TestSmtpServer::~TestSmtpServer() {
  // pid_ stays -1 when Start was never called or failed, so nothing is signalled then.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    WaitExit(pid_);
  }
}

std::string TestSmtpServer::Start(const TestServerOptions& options, const fs::path& folder) {
  received_ = folder / "received";
  fs::create_directories(received_);
  // Each optional setting adds its flags only when set; for example, two refused recipients add
  // two "--refuse-rcpt" pairs.
  std::vector<std::string> args = {Python(), MAIL_TEST_SERVER, "--out",      received_.string(),
                                   "--mode", options.mode,     "--lifetime", "120"};
  if (!options.certificate.empty()) {
    args.insert(args.end(), {"--cert", options.certificate, "--key", options.key});
  }
  if (!options.auth.empty()) args.insert(args.end(), {"--auth", options.auth});
  for (const std::string& r : options.refusedRecipients) {
    args.insert(args.end(), {"--refuse-rcpt", r});
  }
  if (options.stallAfterData) args.push_back("--stall-data");

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe for the SMTP test server";
  const fs::path log = folder / "server.log";
  // The parent closes its copy of the write end right after spawning, so read returns end of file
  // once the child exits instead of blocking.
  pid_ = Spawn(args, pipeFds[1], log);
  close(pipeFds[1]);
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads until the first newline, the deadline or end of file. Poll waits at most 200 ms at a
  // time so the deadline is checked even while the child prints nothing. A failed spawn leaves
  // pid_ at -1 and skips the loop.
  while (pid_ > 0 && output.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  // "READY 2525\n" gives port 2525: stoi parses from offset 6 and stops at the newline.
  if (output.rfind("READY ", 0) == 0) {
    port_ = std::stoi(output.substr(6));
    return "";
  }
  // pid_ is reset after the child is stopped so the destructor does not signal it again; the log
  // then carries the server's stderr into the message.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    WaitExit(pid_);
    pid_ = -1;
  }
  return "the Python SMTP test server (aiosmtpd) did not start: " + ReadAll(log);
}

std::vector<ReceivedMail> TestSmtpServer::Received() const {
  std::vector<ReceivedMail> mails;
  // Messages are numbered from 1 and the scan stops at the first missing msg-n folder; attachments
  // likewise run att-0.bin, att-1.bin … until the first gap.
  for (int n = 1; fs::exists(received_ / ("msg-" + std::to_string(n))); ++n) {
    const fs::path dir = received_ / ("msg-" + std::to_string(n));
    ReceivedMail mail;
    mail.raw = ReadAll(dir / "raw.eml");
    mail.body = ReadAll(dir / "body.txt");
    std::istringstream summary(ReadAll(dir / "summary.txt"));
    for (std::string line; std::getline(summary, line);) {
      // Each line is split at its first tab; a line without a tab becomes a key with an empty
      // value.
      const std::size_t tab = line.find('\t');
      mail.summary.emplace(line.substr(0, tab),
                           tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    for (int i = 0; fs::exists(dir / ("att-" + std::to_string(i) + ".bin")); ++i) {
      mail.attachments.push_back(ReadAll(dir / ("att-" + std::to_string(i) + ".bin")));
    }
    mails.push_back(std::move(mail));
  }
  return mails;
}

std::string MakeTestCertificate(const fs::path& folder, const std::string& altName,
                                std::string* certificate, std::string* key) {
  // The output paths are filled before openssl runs, so the caller receives them even when making
  // the certificate fails.
  fs::create_directories(folder);
  *certificate = (folder / "cert.pem").string();
  *key = (folder / "key.pem").string();
  const pid_t pid =
      Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", *key, "-out", *certificate, "-days", "2", "-subj",
             "/CN=Estampo test", "-addext", "subjectAltName=" + altName},
            -1, folder / "openssl.log");
  // A pid of -1 means posix_spawnp could not start openssl at all.
  if (pid <= 0) return "the openssl command is not available";
  // Success needs both a zero exit code and the certificate file on disk.
  if (WaitExit(pid) != 0 || !fs::exists(*certificate)) {
    return "openssl could not make a test certificate: " + ReadAll(folder / "openssl.log");
  }
  return "";
}

}  // namespace estampo
