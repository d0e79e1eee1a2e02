// The run's lock and the yearly lock, the only locks a run takes.
//
// Why no two runs can wait on each other: a run takes at most two locks, the
// run's lock first, always on a regular file, and the yearly lock second and
// last, always on a directory. So a run waiting for a run's lock holds
// nothing yet, and a run holding a yearly lock waits for nothing more: every
// chain of waits ends at a run that goes on.
#include "record/run_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "record/file.h"

namespace rec {

namespace {

// An object that this process holds locked, and the descriptor that holds it.
struct Held {
  dev_t device;
  ino_t inode;
  int fd;
};

std::vector<Held>& held() {
  static std::vector<Held> objects;
  return objects;
}

FlockFunction& flock_function() {
  static FlockFunction f = ::flock;
  return f;
}

const Held* held_object(const struct stat& st) {
  for (const Held& h : held())
    if (h.device == st.st_dev && h.inode == st.st_ino) return &h;
  return nullptr;
}

// Locks the open object `fd` and keeps it held, unless this process holds it
// already or it is not of the `kind` (S_IFREG, S_IFDIR) that the lock takes.
// A lock that the platform refuses is done without. Returns the descriptor
// that holds the object, or -1 when this process does not hold it; `fd` is
// kept or closed.
int hold(int fd, mode_t kind) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != kind) {
    ::close(fd);
    return -1;
  }
  if (const Held* h = held_object(st)) {
    ::close(fd);
    return h->fd;
  }
  while (flock_function()(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  held().push_back({st.st_dev, st.st_ino, fd});
  return fd;
}

// Removes what earlier runs left of the temporary files of the yearly file
// `base` in the directory `dir_fd`: `<base>.orvistad.<run>.tmp`, and the
// `<base>.orvistad.tmp` of earlier versions. This run's own are kept; an
// entry that this user may not remove is left alone.
void remove_leftovers(int dir_fd, const std::string& base) {
  const int fd = ::dup(dir_fd);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const std::string prefix = base + std::string(kTempInfix);
  const std::string own = temp_prefix(base);
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() >= prefix.size() + 3 && name.starts_with(prefix) && name.ends_with(kTempSuffix) &&
        !name.starts_with(own))
      leftovers.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : leftovers) ::unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace

void take_run_lock(const std::string& report) {
  if (report.empty() || report.find('\0') != std::string::npos) return;
  // O_NONBLOCK: a FIFO under the name is not waited for; it is no file to lock.
  constexpr int flags = O_CREAT | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(report.c_str(), O_RDONLY | flags, 0666);
  // A report that the user may write but not read.
  if (fd < 0 && errno == EACCES) fd = ::open(report.c_str(), O_WRONLY | flags, 0666);
  if (fd >= 0) hold(fd, S_IFREG);
}

void take_yearly_lock(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return;
  const std::string target = link_target(name);
  const int fd = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (const int held_fd = hold(fd, S_IFDIR); held_fd >= 0) remove_leftovers(held_fd, base_name_of(target));
}

bool holds_lock_on(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && held_object(st) != nullptr;
}

void release_run_locks() {
  for (const Held& h : held()) ::close(h.fd);
  held().clear();
}

void set_flock_function(FlockFunction f) { flock_function() = f != nullptr ? f : ::flock; }

}  // namespace rec
