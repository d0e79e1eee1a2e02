// Runs that take turns, end to end: the run's lock on the run report and the
// yearly lock on the directory of the yearly level file, in the setups that a
// modeller's site has: one report for several runs (users of one directory,
// links from several directories), one yearly file for several working
// directories, shared directories of several users, reports and yearly files
// crossed between directories, a FIFO where the yearly file should be, and
// runs that run out of descriptors.
//
// Every wait is proven from the kernel's lock table: the test holds the lock
// that a living run would hold, sees each run wait for it, then lets go.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "lock_table.h"

namespace {

namespace fs = std::filesystem;
using e2e::crlf;
using e2e::names_in;

constexpr const char* kConfig = "2024_Orvistad.cfg";
constexpr const char* kReport = "runReport.txt";
constexpr const char* kYearly = "level/2024_lvl.tb0";

// The bundled example in `wd`, its yearly level file configured as `yearly`.
void lake(const e2e::WorkDir& wd, const std::string& yearly = "level\\2024_lvl.tb0") {
  wd.copy_from_source("examples/lake");
  std::string config = wd.read(kConfig);
  const std::string configured = "level\\2024_lvl.tb0";
  config.replace(config.find(configured), configured.size(), yearly);
  wd.write(kConfig, config);
}

// The yearly level file of the example after `runs` runs one after the other.
std::string after_runs(int runs) {
  e2e::WorkDir ref;
  lake(ref);
  for (int k = 0; k < runs; ++k) EXPECT_EQ(ref.run({"2024"}).status, 0);
  return ref.read(kYearly);
}

// Why runs as nobody cannot be had here, or nothing.
std::optional<std::string> no_runs_as_nobody() {
  if (std::string why = e2e::why_no_run_as_nobody(); !why.empty()) return why;
  return std::nullopt;
}

e2e::StartOptions as_nobody() {
  e2e::StartOptions options;
  options.user = e2e::nobody();
  return options;
}

// ---------------------------------------------------------------------------
// The order of the locks: a run that waits for its report holds nothing.

TEST(Locks, RunWaitingForItsReportHoldsNothing) {
  e2e::WorkDir shared(false), wd;
  lake(wd, fs::canonical(shared.path()).string() + "/lake_lvl.tb0");
  const std::string report = wd.path() + "/" + kReport;
  wd.write(kReport, "");
  e2e::HeldLock held(report);
  ASSERT_TRUE(held.held());
  if (!e2e::lock_table_shows(report)) GTEST_SKIP() << "the lock table does not show the locks";
  e2e::Process run = wd.start({"2024"});
  EXPECT_TRUE(e2e::all_waiting({&run}, {report}));
  for (const std::string& dir : {wd.path(), shared.path(), wd.path() + "/level"}) {
    SCOPED_TRACE(dir);
    const e2e::Locks locks = e2e::locks_on(dir);
    EXPECT_TRUE(locks.holding.empty() && locks.waiting.empty());
  }
  held.release();
  const e2e::RunResult r = e2e::end_of(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(shared.path()), std::set<std::string>{"lake_lvl.tb0"});
}

// ---------------------------------------------------------------------------
// One report for two runs: each run's lines whole and in order.

TEST(Locks, RunsSharingOneReportTakeTurns) {
  struct Case {
    std::string name;
    bool as_nobody;
    // Sets up the working directories of the two runs (the first holds the
    // report) after a first run in `a`; returns the second run's options.
    std::function<void(const e2e::WorkDir& a, const e2e::WorkDir& b, e2e::StartOptions& first,
                       e2e::StartOptions& second)>
        set_up;
  };
  const std::vector<Case> cases = {
      {"the superuser and an ordinary user in a directory that only the superuser may read (0333)", true,
       [](const e2e::WorkDir& a, const e2e::WorkDir&, e2e::StartOptions& first, e2e::StartOptions& second) {
         first = as_nobody();
         second = {};
         ASSERT_EQ(::chmod(a.path().c_str(), 0333), 0);
       }},
      {"two working directories, the report of one a link to the other's", false,
       [](const e2e::WorkDir& a, const e2e::WorkDir& b, e2e::StartOptions&, e2e::StartOptions&) {
         lake(b);
         fs::create_symlink(fs::path(a.path()) / kReport, fs::path(b.path()) / kReport);
       }},
  };
  const std::optional<std::string> no_nobody = no_runs_as_nobody();
  const std::string yearly_after_three = after_runs(3);
  int skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && no_nobody) {
      ++skipped;
      continue;
    }
    e2e::WorkDir a, b;
    lake(a);
    if (c.as_nobody) a.give_to(e2e::nobody());
    e2e::StartOptions first, second;
    ASSERT_EQ(a.start({"2024"}, c.as_nobody ? as_nobody() : first).wait().status, 0);
    const std::string one_run = a.read(kReport);  // the lines of one run
    c.set_up(a, b, first, second);
    const bool same_directory = !fs::exists(fs::path(b.path()) / kReport);
    const e2e::WorkDir& other = same_directory ? a : b;

    const std::string report = a.path() + "/" + kReport;
    e2e::HeldLock held(report);
    ASSERT_TRUE(held.held());
    if (!e2e::lock_table_shows(report)) GTEST_SKIP() << "the lock table does not show the locks";
    e2e::Process one = a.start({"2024"}, first);
    e2e::Process two = other.start({"2024"}, second);
    EXPECT_TRUE(e2e::all_waiting({&one, &two}, {report, report}));
    held.release();
    const e2e::RunResult r1 = e2e::end_of(one);
    const e2e::RunResult r2 = e2e::end_of(two);
    ::chmod(a.path().c_str(), 0700);
    EXPECT_EQ(r1.status, 0) << r1.err;
    EXPECT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(r1.err + r2.err, "");
    EXPECT_EQ(e2e::visible(a.read(kReport)), e2e::visible(one_run + one_run + one_run));
    if (same_directory) {
      EXPECT_TRUE(a.read(kYearly) == yearly_after_three);
    } else {
      EXPECT_TRUE(fs::is_symlink(fs::path(b.path()) / kReport));
    }
  }
  if (skipped > 0) GTEST_SKIP() << *no_nobody;
}

// ---------------------------------------------------------------------------
// One yearly file for several working directories.

TEST(Locks, ThreeRunsSharingOneYearlyFileKeepEveryMerge) {
  // Each run adds the offsets to the hours that it does not merge, so the
  // yearly file shows how many runs went through it: one that read the file
  // before another had written it would lose that run's merge.
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "an existing yearly file" : "no yearly file yet");
    e2e::WorkDir shared(false), a, b, c;
    const std::string yearly = fs::canonical(shared.path()).string() + "/lake_lvl.tb0";
    for (const e2e::WorkDir* wd : {&a, &b, &c}) lake(*wd, yearly);
    if (existing) {
      ASSERT_EQ(a.run({"2024"}).status, 0);
    }
    e2e::HeldLock held(shared.path());
    ASSERT_TRUE(held.held());
    if (!e2e::lock_table_shows(shared.path())) GTEST_SKIP() << "the lock table does not show the locks";
    e2e::Process ra = a.start({"2024"}), rb = b.start({"2024"}), rc = c.start({"2024"});
    EXPECT_TRUE(e2e::all_waiting({&ra, &rb, &rc}, {shared.path(), shared.path(), shared.path()}));
    held.release();
    for (e2e::Process* run : {&ra, &rb, &rc}) {
      const e2e::RunResult r = e2e::end_of(*run);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(shared.read("lake_lvl.tb0") == after_runs(existing ? 4 : 3));
    EXPECT_EQ(names_in(shared.path()), std::set<std::string>{"lake_lvl.tb0"});
  }
}

TEST(Locks, LeftoverOfAnotherUserInASharedStickyDirectoryIsLeftAlone) {
  // A shared level directory of mode 1777 holds the yearly file of an
  // ordinary user; a killed run of the superuser left its temporary files
  // there, which the user may not remove. The user's runs go on; the user's
  // own leftovers are removed.
  if (const std::optional<std::string> why = no_runs_as_nobody()) GTEST_SKIP() << *why;
  e2e::WorkDir shared(false), wd;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  lake(wd, fs::canonical(shared.path()).string() + "/lake_lvl.tb0");
  wd.give_to(e2e::nobody());
  ASSERT_EQ(wd.start({"2024"}, as_nobody()).wait().status, 0);
  const std::set<std::string> others = {"lake_lvl.tb0.orvistad.tmp", "lake_lvl.tb0.orvistad.4242.0badcafe.tmp"};
  for (const std::string& name : others) shared.write(name, "left by a killed run of the superuser");
  const std::string own = shared.path() + "/lake_lvl.tb0.orvistad.4243.0badcafe.tmp";
  shared.write("lake_lvl.tb0.orvistad.4243.0badcafe.tmp", "left by a killed run of the user");
  ASSERT_EQ(::chown(own.c_str(), e2e::nobody(), e2e::nobody()), 0);

  const e2e::RunResult r = wd.start({"2024"}, as_nobody()).wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(shared.read("lake_lvl.tb0") == after_runs(2));
  std::set<std::string> want = others;
  want.insert("lake_lvl.tb0");
  EXPECT_EQ(names_in(shared.path()), want);
}

TEST(Locks, CrossedReportsOfDirectoriesThatCannotBeReadWaitForNothing) {
  // Two working directories of mode 0333 whose configurations each name the
  // other's run report as the yearly file. Each run holds its report and
  // reads the other's: both end, as a run whose yearly file has no header
  // ends (failure 24), however the two meet.
  if (const std::optional<std::string> why = no_runs_as_nobody()) GTEST_SKIP() << *why;
  e2e::WorkDir x, y;
  const std::string report_x = fs::canonical(x.path()).string() + "/" + kReport;
  const std::string report_y = fs::canonical(y.path()).string() + "/" + kReport;
  lake(x, report_y);
  lake(y, report_x);
  std::string long_report;
  for (int k = 0; k < 20000; ++k) long_report += crlf({"Orvistad.exe - started", "Orvistad.exe - normal ending"});
  for (const e2e::WorkDir* wd : {&x, &y}) {
    wd->write(kReport, long_report);
    wd->give_to(e2e::nobody());
    ASSERT_EQ(::chmod(wd->path().c_str(), 0333), 0);
  }
  e2e::HeldLock held_x(report_x), held_y(report_y);
  ASSERT_TRUE(held_x.held() && held_y.held());
  if (!e2e::lock_table_shows(report_x)) GTEST_SKIP() << "the lock table does not show the locks";
  e2e::Process run_x = x.start({"2024"}, as_nobody());
  e2e::Process run_y = y.start({"2024"}, as_nobody());
  EXPECT_TRUE(e2e::all_waiting({&run_x, &run_y}, {report_x, report_y}));
  held_x.release();
  held_y.release();
  const e2e::RunResult rx = e2e::end_of(run_x);
  const e2e::RunResult ry = e2e::end_of(run_y);
  for (const e2e::WorkDir* wd : {&x, &y}) ::chmod(wd->path().c_str(), 0700);
  EXPECT_EQ(rx.status, 24) << rx.err;
  EXPECT_EQ(ry.status, 24) << ry.err;
  EXPECT_EQ(rx.err, "orvistad: severe (24): end-of-file during read, unit 100, file " + report_y + "\r\n");
  EXPECT_EQ(ry.err, "orvistad: severe (24): end-of-file during read, unit 100, file " + report_x + "\r\n");
}

// ---------------------------------------------------------------------------
// What is not a regular file is no yearly file.

TEST(Locks, YearlyFileThatIsAFifoIsAnOpenThatFails) {
  // As for a directory under the yearly file's name: " Problems opening :",
  // "Program aborted @ 42", at once; the FIFO stays, and nothing waits for it.
  e2e::WorkDir ref;
  lake(ref);
  ref.mkdir(kYearly);
  const e2e::RunResult want = ref.run({"2024"});
  ASSERT_EQ(want.status, 1);
  ASSERT_EQ(want.err, "Program aborted @ 42\r\n");

  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a FIFO" : "a FIFO");
    e2e::WorkDir wd;
    lake(wd);
    const fs::path yearly = fs::path(wd.path()) / kYearly;
    const fs::path fifo = link ? fs::path(wd.path()) / "fifo" : yearly;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    if (link) fs::create_symlink(fifo, yearly);
    for (int run = 0; run < 2; ++run) {
      e2e::Process p = wd.start({"2024"});
      const e2e::RunResult r = e2e::end_of(p);
      EXPECT_EQ(r.status, want.status);
      EXPECT_EQ(r.err, want.err);
      EXPECT_EQ(r.out, want.out);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names_in(wd.path() + "/level"), names_in(ref.path() + "/level"));
  }
}

// ---------------------------------------------------------------------------
// No temporary file is left by a run that runs out of descriptors.

// Runs the program in `wd` with at most `limit` open descriptors (no frozen
// clock: only the files left are looked at); the exit status.
int run_with_descriptors(const e2e::WorkDir& wd, rlim_t limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) ::_exit(126);
    // Only the standard descriptors are handed on, so that the limit is what
    // the run has.
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
    const rlimit lim{limit, limit};
    if (::chdir(wd.path().c_str()) != 0 || ::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(126);
    ::execl(ORVISTAD_BINARY, ORVISTAD_BINARY, "2024", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Locks, RunOutOfDescriptorsLeavesNoTemporaryFile) {
  for (const bool existing : {false, true}) {
    for (rlim_t limit = 4; limit <= 12; ++limit) {
      SCOPED_TRACE(std::string(existing ? "an existing yearly file" : "no yearly file yet") + ", " +
                   std::to_string(limit) + " descriptors");
      e2e::WorkDir wd;
      lake(wd);
      if (existing) {
        ASSERT_EQ(wd.run({"2024"}).status, 0);
      }
      const int status = run_with_descriptors(wd, limit);
      EXPECT_NE(status, -1);
      EXPECT_NE(status, 126);
      EXPECT_NE(status, 127);
      for (const std::string& name : names_in(wd.path() + "/level"))
        EXPECT_EQ(name.find(".orvistad."), std::string::npos) << name;
    }
  }
}

}  // namespace
