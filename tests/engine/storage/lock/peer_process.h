// A lock peer (lock_peer) started as a process of its own: commands go to its standard input one
// line at a time and each answer is one line of its standard output. The peer shares nothing
// with the test process but the database file.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace estampo::testing {

class PeerProcess {
 public:
  explicit PeerProcess(std::vector<std::string> args = {}) {
    int toPeer[2];
    int fromPeer[2];
    if (::pipe(toPeer) != 0 || ::pipe(fromPeer) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    posix_spawn_file_actions_addclose(&actions, toPeer[1]);
    posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
    args.insert(args.begin(), LOCK_PEER_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid_, LOCK_PEER_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    if (failed != 0) throw std::runtime_error("cannot start " LOCK_PEER_PATH);
    in_ = fromPeer[0];
    out_ = toPeer[1];
  }

  ~PeerProcess() {
    ::close(out_);
    if (pid_ > 0) Kill();
    ::close(in_);
  }

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Sends a command and answers the peer's reply ("" when it said nothing within the timeout).
  std::string Ask(const std::string& command, int timeoutMs = 60000) {
    const std::string line = command + "\n";
    if (::write(out_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("peer gone");
    }
    return ReadLine(timeoutMs);
  }

  // The peer's next line of output ("" at its end or after the timeout).
  std::string ReadLine(int timeoutMs = 60000) {
    while (true) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) != 1) return "";
      char chunk[512];
      const ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Ends the peer the polite way (it disconnects its sessions); answers its exit code.
  int Exit() {
    const std::string line = "exit\n";
    if (::write(out_, line.data(), line.size()) < 0) {
      // Already gone: its exit code tells.
    }
    return Wait();
  }

  // Ends the peer at once, as a crash would: its sessions never disconnect.
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }

  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace estampo::testing
