// The locks that runs hold and wait for, as the kernel's lock table
// (/proc/locks) shows them, a lock that a test holds as a living run would,
// and bounded waits for runs: the tests that show runs taking turns prove each
// wait from the table, never from the time that passed.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {

// The processes that hold a lock on the object at `path` (a file or a
// directory), and those that wait for one, as one reading of /proc/locks
// shows them (none where it cannot be read).
struct Locks {
  std::set<pid_t> holding, waiting;
};
inline Locks locks_on(const std::string& path) {
  Locks locks;
  struct stat st {};
  std::ifstream in("/proc/locks");
  if (::stat(path.c_str(), &st) != 0 || !in) return locks;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  // "1: FLOCK  ADVISORY  WRITE 4711 fd:01:1234 0 EOF", and "1: -> FLOCK ..." for a waiting process.
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> tokens{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    for (std::size_t k = 1; k < tokens.size(); ++k) {
      if (tokens[k] != id) continue;
      const pid_t pid = static_cast<pid_t>(std::atol(tokens[k - 1].c_str()));
      (tokens[1] == "->" ? locks.waiting : locks.holding).insert(pid);
    }
  }
  return locks;
}

// A lock that the test holds on a file or a directory, as a living run does.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) release();
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return fd_ >= 0; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Whether the lock table shows the lock that this process holds on `path`:
// where it cannot, no wait of a run can be seen either.
inline bool lock_table_shows(const std::string& path) { return locks_on(path).holding.count(::getpid()) > 0; }

// Waits until every one of `runs` waits for a lock on its object (run k on
// paths[k]), for at most a minute; false when one of them ends first.
inline bool all_waiting(const std::vector<Process*>& runs, const std::vector<std::string>& paths) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (runs[k]->ended()) return false;
      all = all && locks_on(paths[k]).waiting.count(runs[k]->pid()) > 0;
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The end of a run, waited for at most two minutes: a run that is still
// going then (two runs waiting for each other) is killed.
inline RunResult end_of(Process& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!run.ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return run.ended() ? run.wait() : run.kill();
}

}  // namespace e2e
