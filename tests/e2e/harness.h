// A fresh working directory for one run of the program, and what the run left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status (0 to 255), or 128 + signal
};

// The default clock of a run: frozen at this local time (TZ=UTC).
inline constexpr const char* kDefaultClock = "2024-03-03 14:05:00";

// How a run started in the background (WorkDir::start) is set up.
struct StartOptions {
  std::string clock = kDefaultClock;  // frozen local time, as for WorkDir::run
  std::vector<std::string> env;       // extra variables "NAME=value"
  // Above 0: no file may grow past this many bytes; a write beyond it fails
  // (EFBIG, SIGXFSZ ignored), as on a full disk.
  std::uint64_t file_size_limit = 0;
  // With a file size limit: SIGXFSZ keeps its default action (ending the
  // run) for the program itself to deal with.
  bool file_size_signal = false;
  // Above 0: the run's address space is limited to this many bytes, so that
  // an allocation beyond it fails.
  std::uint64_t address_space_limit = 0;
  // Set: the run's user and group (for example nobody()), with no
  // supplementary groups. Only a superuser can start such a run. The run
  // starts a copy of the program under the system's temporary directory,
  // which any user can reach wherever the build tree lies.
  std::optional<uid_t> user;
};

// Runs as an ordinary user, the user nobody. Why none can be made here: the
// suite does not run as the superuser (only it can give files away and start
// a run as another user), or there is no user nobody. Empty when they can.
std::string why_no_run_as_nobody();
// nobody's user id, which its runs take as their group id too; only where
// why_no_run_as_nobody() is empty.
uid_t nobody();

// A run of the program in the background, in a process group of its own, so
// that it can be killed at any moment with everything it started.
class Process {
 public:
  Process(Process&& other) noexcept;
  Process& operator=(Process&&) = delete;
  Process(const Process&) = delete;
  ~Process();  // kills the run if it is still going

  // The run's process.
  pid_t pid() const { return pid_; }
  // Whether the run has ended (does not wait).
  bool ended();
  // Kills the run with SIGKILL (unless it has ended) and waits until every
  // process of it is gone; the status is 128 + 9 when the kill ended it.
  RunResult kill();
  // Waits for the end of the run.
  RunResult wait();

 private:
  friend class WorkDir;
  Process(pid_t pid, std::string out_name, std::string err_name);
  RunResult result();
  // Notes a child of the run that waitpid returned (the run's process or one
  // that it started) and removes what the clock library left of it.
  void reaped(pid_t pid, int wstatus);
  pid_t pid_ = -1;
  std::string out_name_, err_name_;
  int wstatus_ = 0;
  bool reaped_ = false;
};

// A location of a configuration: its key and offset as written there, and
// its record in the station list.
struct Gauge {
  std::string key;
  std::string offset = "0.0";
  std::string station;  // "x y name"
};

// The inputs of a run: a configuration, a station list and an hourly source
// file. Each field holds what most cases take; a case sets what it changes.
struct Inputs {
  std::string config_name = "2024_Orvistad.cfg";
  // The configuration's lines: a title, each name after its label, the
  // location count after its label, the heading of the key lines, then a line
  // "key offset" for each gauge.
  std::string title = "Orvistad configuration";
  std::string source_label = "hourly      ";
  std::string source = "hourlysrc.txt";
  std::string yearly_label = "yearly      ";
  std::string yearly = "year\\lake_lvl.tb0";
  std::string count_label = "locations ";
  std::string count;  // the location count as written; empty: the number of gauges
  std::string key_heading = "key_offset";
  std::vector<Gauge> gauges;
  std::string line_end = "\n";  // of the configuration and of the station list
  // Set: the whole configuration or station list, in place of the one made
  // from the fields above.
  std::optional<std::string> configuration_text;
  std::optional<std::string> station_list_text;
  bool station_list = true;  // false: no station list
  std::string source_text;   // the hourly source file, named `source`
  std::vector<std::string> directories;  // made first (beside debug and level)
};
// The configuration and the station list that `inputs` describe.
std::string configuration(const Inputs& inputs);
std::string station_list(const Inputs& inputs);

// The inputs of a run that matches keys with the columns of an hourly source
// file: a configuration of the keys (offsets 0.0), a station S1, S2, ... per
// key, and the source file's header and records; every line ended with CR LF.
struct Scenario {
  int year = 2024;  // names the configuration
  std::string source_name = "hourlysrc.txt";
  std::string yearly_name;  // as configured
  std::string header;
  std::vector<std::string> records;
  std::vector<std::string> keys;
  std::string count;  // the location count as written; empty: the number of keys
};
Inputs inputs_of(const Scenario& scenario);

class WorkDir {
 public:
  // A new empty directory; with `standard_dirs` it holds the subdirectories
  // debug and level that the program needs.
  explicit WorkDir(bool standard_dirs = true);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void mkdir(const std::string& name) const;
  void remove(const std::string& name) const;
  // Copies a directory of the source tree (e.g. "examples/lake") into this one.
  void copy_from_source(const std::string& relative) const;
  // Gives the directory and everything below it to `user` (owner and group),
  // for a run as that user. The directory lies under the system's temporary
  // directory, which every user may enter.
  void give_to(uid_t user) const;
  // Writes the inputs of a run.
  void write_inputs(const Inputs& inputs) const;
  // Every regular file below the directory, by relative path.
  std::map<std::string, std::string> files() const;

  // Runs the program with the given arguments (none when empty), the clock
  // frozen at `clock` and extra environment variables "NAME=value".
  RunResult run(const std::vector<std::string>& args, const std::string& clock = kDefaultClock,
                const std::vector<std::string>& env = {}) const;
  // Starts the program as `run` does, in the background. Its console goes to
  // files of its own beside the directory, so that several runs may be
  // started in one directory at once.
  Process start(const std::vector<std::string>& args, const StartOptions& options = {}) const;

 private:
  std::string path_;
};

// Text helpers for expected outputs: lines joined with CR LF, each line ended.
std::string crlf(const std::vector<std::string>& lines);
// n blanks.
std::string blanks(std::size_t n);
// The text cut or padded with blanks to n characters, as a fixed-length field holds it.
std::string field(std::string_view text, std::size_t n);
// The text right-justified in n characters (longer ones whole).
std::string rjust(std::string_view text, std::size_t n);
// An integer right-justified in 12 characters, as an I12 field shows it.
std::string i12(int value);
// The absolute name of a file of the working directory, as the program's
// failure lines show it (every link of the directory's path resolved).
std::string absolute(const WorkDir& wd, const std::string& relative);
// The hour dump of a run: `hours` records of the hour index and a missing
// value per column, except in `rows` (hour index -> F10.3 texts).
std::string hour_dump(int hours, std::size_t columns, const std::map<int, std::vector<std::string>>& rows);
// The lines of a text, each without its line end (CR LF or LF); a last line
// without a line end counts.
std::vector<std::string> split_lines(const std::string& text);
// Shows bytes with CR, LF and zero bytes made visible, for failure messages.
std::string visible(const std::string& bytes);
// The names of the entries of a directory (files, directories, links).
std::set<std::string> names_in(const std::string& dir);

}  // namespace e2e
