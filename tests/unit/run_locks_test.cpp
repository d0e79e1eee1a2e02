// The run's lock and the yearly lock: which object each one locks, the
// objects that this process holds (one lock for two names of one object),
// the leftovers that the yearly lock removes, and the setups where a lock
// cannot be had and the run goes on without it.
//
// Whether another process would have to wait for a lock is asked of a child
// process (fork) that tries the same lock without waiting: its answer is the
// proof, so nothing here depends on time.
#include "record/run_locks.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// flock without waiting: a lock that another process holds is refused at once.
int flock_at_once(int fd, int operation) { return ::flock(fd, operation | LOCK_NB); }

// What a child process finds when it takes a lock as a run would, but
// without waiting: 1 when it then holds `path`, 0 when it does not, -1 when
// the child failed. The child first lets go of what it inherited.
int child_takes(const std::function<void()>& take, const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    rec::release_run_locks();
    rec::set_flock_function(flock_at_once);
    take();
    ::_exit(rec::holds_lock_on(path) ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Whether another process would have to wait for a lock on `path` (a file
// or a directory) that this process holds.
bool others_wait_for(const std::string& path) {
  return child_takes(
             [&] {
               if (fs::is_directory(path)) rec::take_yearly_lock(path + "/any");
               else rec::take_run_lock(path);
             },
             path) == 0;
}

class RunLocksTest : public ::testing::Test {
 protected:
  ~RunLocksTest() override {
    rec::release_run_locks();
    rec::set_flock_function(nullptr);
  }
  void put(const std::string& name, const std::string& bytes = "") { std::ofstream(name, std::ios::binary) << bytes; }
  std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }

  testdir::ScratchDirectory scratch_{"run_locks"};
};

TEST_F(RunLocksTest, RunLockIsOnTheReportAndYearlyLockOnTheDirectoryOfTheYearlyFile) {
  // The report and the yearly file in one directory: the report file is
  // locked, then the directory; each once, however often it is asked for.
  fs::create_directory("level");
  put("runReport.txt", "earlier line\r\n");
  rec::take_run_lock("runReport.txt");
  rec::take_run_lock("runReport.txt");
  EXPECT_TRUE(rec::holds_lock_on("runReport.txt"));
  EXPECT_FALSE(rec::holds_lock_on("."));
  EXPECT_TRUE(others_wait_for("runReport.txt"));

  for (const char* yearly : {"lake.tb0", "runReport.txt", "./lake.tb0"}) {
    SCOPED_TRACE(yearly);
    rec::take_yearly_lock(yearly);
    EXPECT_TRUE(rec::holds_lock_on("."));
    EXPECT_FALSE(rec::holds_lock_on("level"));
    EXPECT_TRUE(others_wait_for(scratch_.path().string()));
  }
  rec::take_yearly_lock("level/2024_lvl.tb0");
  EXPECT_TRUE(rec::holds_lock_on("level"));
  // Nothing made but the locks: the report as it was, no yearly file.
  EXPECT_EQ(names_in("."), (std::set<std::string>{"level", "runReport.txt"}));

  rec::release_run_locks();
  for (const char* path : {"runReport.txt", ".", "level"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(rec::holds_lock_on(path));
    EXPECT_FALSE(others_wait_for(path));
  }
}

TEST_F(RunLocksTest, ReleaseLetsGoOfEveryDescriptor) {
  // A process that runs the program again and again (the fuzz targets) keeps
  // as many descriptors open as before.
  auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  fs::create_directory("level");
  rec::set_flock_function(flock_at_once);  // a lock left behind is no wait for ever
  const auto before = open_descriptors();
  for (int run = 0; run < 200; ++run) {
    rec::take_run_lock("runReport.txt");
    rec::take_yearly_lock("level/lake.tb0");
    rec::take_yearly_lock("lake.tb0");
    rec::release_run_locks();
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_FALSE(others_wait_for("runReport.txt"));
}

TEST_F(RunLocksTest, ReportIsMadeWhenMissingAndOnlyARegularFileIsLocked) {
  rec::take_run_lock("runReport.txt");
  EXPECT_TRUE(fs::is_regular_file("runReport.txt"));
  EXPECT_EQ(fs::file_size("runReport.txt"), 0u);
  EXPECT_TRUE(rec::holds_lock_on("runReport.txt"));
  rec::release_run_locks();

  // A report that is a directory, a device or a FIFO: no lock, nothing waited for.
  fs::create_directory("adir");
  fs::create_symlink("/dev/null", "null");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  for (const char* report : {"adir", "null", "fifo"}) {
    SCOPED_TRACE(report);
    rec::take_run_lock(report);
    EXPECT_FALSE(rec::holds_lock_on(report));
  }
  EXPECT_TRUE(fs::is_fifo("fifo"));
}

TEST_F(RunLocksTest, TwoNamesOfOneObjectAreOneLock) {
  // A report shared by two working directories through a link, and a yearly
  // file reached through a link to another directory: the object that the
  // name leads to is locked, once.
  for (const char* dir : {"a", "b", "shared"}) fs::create_directory(dir);
  put("a/runReport.txt");
  fs::create_symlink("../a/runReport.txt", "b/runReport.txt");
  fs::create_symlink("../shared/lake.tb0", "b/lake.tb0");  // a file not made yet

  rec::take_run_lock("a/runReport.txt");
  rec::take_run_lock("b/runReport.txt");  // held already: no second lock, no wait
  EXPECT_TRUE(rec::holds_lock_on("b/runReport.txt"));
  EXPECT_EQ(child_takes([] { rec::take_run_lock("b/runReport.txt"); }, "a/runReport.txt"), 0);

  rec::take_yearly_lock("b/lake.tb0");
  EXPECT_TRUE(rec::holds_lock_on("shared"));
  EXPECT_FALSE(rec::holds_lock_on("b"));
  EXPECT_EQ(child_takes([] { rec::take_yearly_lock("shared/lake.tb0"); }, "shared"), 0);

  rec::release_run_locks();
  EXPECT_EQ(child_takes([] { rec::take_run_lock("b/runReport.txt"); }, "a/runReport.txt"), 1);
  EXPECT_EQ(child_takes([] { rec::take_yearly_lock("b/lake.tb0"); }, "shared"), 1);
}

TEST_F(RunLocksTest, YearlyLockRemovesWhatEarlierRunsLeftOfItsTemporaryFiles) {
  fs::create_directory("level");
  fs::create_directory("level/lake.tb0.orvistad.1.00000000.tmp");  // no file: stays
  const std::string own = "lake.tb0.orvistad." + std::to_string(::getpid()) + ".0000abcd.tmp";
  const std::vector<std::string> left = {"lake.tb0.orvistad.tmp", "lake.tb0.orvistad.4242.0badcafe.tmp"};
  const std::vector<std::string> kept = {"lake.tb0",       "lake.tb0.orvistad.4242.tmp.old", "other.tb0.orvistad.1.2.tmp",
                                         "lake.tb0.tmp",   "lake.tb0.orvistad.tm",           own};
  for (const std::string& name : left) put("level/" + name);
  fs::create_symlink("/dev/null", "level/lake.tb0.orvistad.1.2.tmp");  // a link is removed, not followed
  for (const std::string& name : kept) put("level/" + name);

  rec::take_yearly_lock("level/lake.tb0");
  std::set<std::string> want(kept.begin(), kept.end());
  want.insert("lake.tb0.orvistad.1.00000000.tmp");
  EXPECT_EQ(names_in("level"), want);
  EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST_F(RunLocksTest, LockThatCannotBeHadIsDoneWithout) {
  // The platform refuses the lock (a file system without locks): the run
  // goes on without it and removes no leftover. An interrupted wait is
  // taken up again.
  struct Case {
    const char* name;
    int error;
    bool held;
  };
  const std::vector<Case> cases = {
      {"no locks (ENOLCK)", ENOLCK, false},
      {"not supported (EOPNOTSUPP)", EOPNOTSUPP, false},
      {"a bad descriptor (EBADF)", EBADF, false},
      {"interrupted once (EINTR)", EINTR, true},
  };
  static int error = 0;
  static int calls = 0;
  fs::create_directory("level");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("level/lake.tb0.orvistad.tmp", "left by a killed run");
    error = c.error;
    calls = 0;
    rec::set_flock_function([](int fd, int operation) {
      if (++calls == 1 || error != EINTR) {
        errno = error;
        return -1;
      }
      return ::flock(fd, operation);
    });
    rec::take_run_lock("runReport.txt");
    rec::take_yearly_lock("level/lake.tb0");
    EXPECT_EQ(rec::holds_lock_on("runReport.txt"), c.held);
    EXPECT_EQ(rec::holds_lock_on("level"), c.held);
    EXPECT_EQ(fs::exists("level/lake.tb0.orvistad.tmp"), !c.held);
    rec::release_run_locks();
  }
}

TEST_F(RunLocksTest, DirectoryThatCannotBeReadIsNotLocked) {
  // A yearly file's directory that the user may write but not read (mode
  // 0333): it cannot be opened to be locked; the run goes on without, and a
  // leftover there stays. The superuser reads every directory: the case
  // runs as nobody then.
  const uid_t nobody = 65534;
  fs::create_directory("level");
  put("level/lake.tb0.orvistad.tmp");
  ::chmod(".", 0755);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown("level", nobody, nobody), 0);
  }
  ASSERT_EQ(::chmod("level", 0333), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
      ::_exit(2);
    if (::access(".", X_OK) != 0) ::_exit(3);  // a scratch directory that nobody cannot reach
    rec::take_yearly_lock("level/lake.tb0");
    ::_exit(rec::holds_lock_on("level") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::chmod("level", 0755);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the scratch directory cannot be reached as nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists("level/lake.tb0.orvistad.tmp"));
}

}  // namespace
