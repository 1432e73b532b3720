// A forked child process running a test body, with a byte pipe each way so that parent and child
// can take turns. The child starts with no open files but its pipes (and a clean lock registry),
// so it shares no open file description, and hence no lock, with the parent.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/byte_range_lock.h"

namespace estampo::testing {

class ChildProcess {
 public:
  // The child's end: Send reports to the parent, Receive waits for the parent.
  class Channel {
   public:
    Channel(int in, int out) : in_(in), out_(out) {}
    void Send(char c) {
      if (::write(out_, &c, 1) != 1) std::_Exit(97);
    }
    char Receive() {
      char c = 0;
      if (::read(in_, &c, 1) != 1) std::_Exit(96);
      return c;
    }

   private:
    int in_;
    int out_;
  };

  // Runs body in a new process; the child exits 0 when body returns, 99 when it throws.
  explicit ChildProcess(const std::function<void(Channel&)>& body) {
    int toChild[2];
    int toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      CloseInheritedFiles({toChild[0], toParent[1]});
      Channel channel(toChild[0], toParent[1]);
      int status = 0;
      try {
        body(channel);
      } catch (...) {
        status = 99;
      }
      std::_Exit(status);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    out_ = toChild[1];
    in_ = toParent[0];
  }

  ~ChildProcess() {
    if (pid_ > 0) {
      Kill();
    }
    ::close(in_);
    ::close(out_);
  }

  void Send(char c) {
    if (::write(out_, &c, 1) != 1) throw std::runtime_error("child gone");
  }

  // The child's next byte; 0 when it ended or said nothing within the timeout.
  char Receive(int timeoutMs = 30000) {
    pollfd p{in_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return 0;
    char c = 0;
    return ::read(in_, &c, 1) == 1 ? c : 0;
  }

  // Waits for the child to end; its exit code, or 128 + signal.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }

  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }

 private:
  static void CloseInheritedFiles(const std::vector<int>& keep) {
    std::vector<int> open;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
      while (dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != ::dirfd(dir)) open.push_back(fd);
      }
      ::closedir(dir);
    }
    for (int fd : open) {
      bool kept = false;
      for (int k : keep) kept = kept || k == fd;
      if (kept) continue;
      ForgetByteRanges(fd);
      ::close(fd);
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

}  // namespace estampo::testing
