// The unit table: units connected to files, default files, closing, the run's ending.
#include "record/unit_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "record/run_locks.h"

namespace rec {

namespace {

// With FORT10 unset or empty, unit 10 gets "fort.10"; an empty FORTn counts as unset.
std::string default_file_name(int unit) {
  const std::string var = "FORT" + std::to_string(unit);
  const char* value = std::getenv(var.c_str());
  if (value != nullptr && *value != '\0') return value;
  return "fort." + std::to_string(unit);
}

}  // namespace

// If getcwd fails, directory_ stays empty and full_path gives the name relative to the working
// directory. The console connection gets serial 1 and is not regular, so no kept reads ever match
// it.
UnitTable::UnitTable(std::string_view program) : program_(program) {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) != nullptr) directory_ = buffer;
  connections_.push_back({kConsole, "standard output", UnitFile::console(), ++serials_, false, false, 0, 0});
}

UnitTable::Connection* UnitTable::find(int unit) {
  for (Connection& c : connections_)
    if (c.unit == unit) return &c;
  return nullptr;
}

std::string UnitTable::full_path(std::string_view name) const {
  // The absolute path, lexically normal: no "." segments, no repeated "/",
  // "dir/.." resolved.
  return (std::filesystem::path(directory_) / platform_name(name)).lexically_normal().string();
}

// The failure line names, in this order, the unit's connected file, then the file whose open last
// failed for this same unit, then the unit's default file.
void UnitTable::settle(UnitRef unit, int status) {
  if (unit.status != nullptr) {
    *unit.status = status;
    return;
  }
  if (status == 0) return;
  if (const Connection* c = find(unit.unit)) fail(status, c->unit, c->path);
  if (failed_unit_ == unit.unit && !failed_path_.empty()) fail(status, failed_unit_, failed_path_);
  fail(status, unit.unit, full_path(default_file_name(unit.unit)));
}

// replace_whole wins over append, and append wins over OpenStatus::Old. The failed unit and path
// are recorded only when the open fails, for settle and its failure line.
int UnitTable::connect(int unit, std::string_view given, OpenStatus status, OpenOptions options) {
  // A unit that is still connected is closed first, keeping its file.
  if (const int st = close_unit(unit); st != 0) return st;
  const std::string name = platform_name(given);
  const UnitFile::Mode mode = options.replace_whole   ? UnitFile::Mode::ReplaceWhole
                              : options.append            ? UnitFile::Mode::Append
                              : status == OpenStatus::Old ? UnitFile::Mode::Existing
                                                          : UnitFile::Mode::Create;
  std::unique_ptr<UnitFile> file;
  const int st = UnitFile::open(name, mode, options.read_only, file);
  if (st != 0) {
    failed_unit_ = unit;
    failed_path_ = full_path(name);
    return st;
  }
  UnitFile::Identity id{};
  const bool regular = file->identity(id);
  connections_.push_back({unit, full_path(name), std::move(file), ++serials_, options.append, regular, id.device,
                          id.inode});
  return 0;
}

// The connection leaves the table before its close, so a close that fails still disconnects the
// unit. may_write comes first because the close may still write buffered bytes.
int UnitTable::disconnect(std::size_t index, bool commit) {
  Connection c = std::move(connections_[index]);
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
  may_write(c);
  const int st = c.file->close(commit);
  if (st != 0) {
    failed_unit_ = c.unit;
    failed_path_ = c.path;
  }
  if (reads_to_end_.valid && c.serial == reads_to_end_.connection) {
    // The reads can be carried on over what the connection appended: the
    // file's length now is where they will find it next time.
    struct stat st_now {};
    // If the stat fails or finds another file there, the kept reads are dropped; otherwise the
    // length after the appends becomes the length that the next read_list_to_end expects.
    const bool same = st == 0 && ::stat(c.path.c_str(), &st_now) == 0 &&
                      st_now.st_dev == c.device && st_now.st_ino == c.inode;
    reads_to_end_.valid = same;
    reads_to_end_.length = st_now.st_size;
    reads_to_end_.connection = 0;
  }
  return st;
}

// A write from any other connection to the same device and inode drops the kept reads. A
// connection that is not a regular file never matches.
void UnitTable::may_write(const Connection& c) {
  if (reads_to_end_.valid && c.regular && c.serial != reads_to_end_.connection && c.device == reads_to_end_.device &&
      c.inode == reads_to_end_.inode)
    reads_to_end_.valid = false;
}

// Serials start at 1, so 0 never names a connection.
std::uint64_t UnitTable::appending_connection(int unit) {
  const Connection* c = find(unit);
  return c == nullptr || !c->append ? 0 : c->serial;
}

void UnitTable::open(UnitRef unit, std::string_view name, OpenStatus status, OpenOptions options) {
  settle(unit, connect(unit.unit, name, status, options));
}

int UnitTable::close_unit(int unit) {
  if (unit == kConsole) return 0;
  for (std::size_t k = 0; k < connections_.size(); ++k)
    if (connections_[k].unit == unit) return disconnect(k, true);
  return 0;
}

void UnitTable::close(UnitRef unit) { settle(unit, close_unit(unit.unit)); }

// Empty names and names with an embedded NUL are refused before stat, which would see only the
// part before the NUL.
bool UnitTable::exists(std::string_view name) {
  const std::string n = platform_name(name);
  if (n.empty() || n.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(n.c_str(), &st) == 0;
}

void UnitTable::take_yearly_lock(std::string_view name) { rec::take_yearly_lock(platform_name(name)); }

// Stays true when the unit cannot be read, for example when a checked statement finds its default
// file missing.
bool UnitTable::at_end(UnitRef unit) {
  bool end = true;
  settle(unit, status_of([&] {
           UnitFile* file = nullptr;
           const int st = for_read(unit.unit, file);
           if (st == 0) end = file->at_end();
           return st;
         }));
  return end;
}

int UnitTable::for_read(int unit, UnitFile*& file) {
  Connection* c = nullptr;
  const int st = connected(unit, OpenStatus::Old, c);
  file = st == 0 ? c->file.get() : nullptr;
  return st;
}

int UnitTable::for_write(int unit, UnitFile*& file, std::string*& out) {
  Connection* c = nullptr;
  int st = connected(unit, OpenStatus::Unknown, c);
  file = nullptr;
  out = nullptr;
  if (st != 0) return st;
  may_write(*c);
  file = c->file.get();
  out = file->begin_write(st);
  return st;
}

// connect appends the new connection, so it is back(). The pointer is good only until the next
// change to connections_.
int UnitTable::connected(int unit, OpenStatus default_status, Connection*& connection) {
  connection = find(unit);
  if (connection == nullptr) {
    if (const int st = connect(unit, default_file_name(unit), default_status, {}); st != 0) return st;
    connection = &connections_.back();
  }
  return 0;
}

void UnitTable::flush_all() {
  for (Connection& c : connections_) {
    if (c.unit == kConsole) continue;
    may_write(c);
    if (const int st = c.file->flush(); st != 0) fail(st, c.unit, c.path);
  }
}

// Only a normal end (null ending) commits whole-file replacements; a stop or a failure leaves
// those files as they were.
int UnitTable::end_run(const RunEnd* ending) noexcept {
  int status = ending == nullptr ? 0 : ending->exit_status;
  const bool commit = ending == nullptr;
  // Every unit is written out and closed, the console last, so that it shows
  // everything the run printed. The first unit that cannot be written out
  // adds its failure line, and its failure number becomes the exit status of
  // a normal end or a stop; a failure ending keeps its one line and status.
  // Either way the files stay as far as they were written.
  const bool already_failed = ending != nullptr && ending->failure;
  bool close_failed = false;
  std::string line;
  // Going from the end keeps the unvisited indexes valid while disconnect erases entry k.
  for (std::size_t k = connections_.size(); k-- > 0;) {
    if (connections_[k].unit == kConsole) continue;
    const int st = disconnect(k, commit);
    if (st == 0 || already_failed || close_failed) continue;
    close_failed = true;
    // A close failure replaces the exit status only when that status is at most kStopExitStatus.
    if (status <= kStopExitStatus) status = st;
    // end_run is noexcept, so a failed allocation leaves the line empty; only the program's name
    // and ": " are then written.
    try {
      line = failure_line(st, failed_unit_, failed_path_);
    } catch (const std::bad_alloc&) {
      line.clear();
    }
  }
  // The console closes without a commit, after every file and before the messages on standard
  // error.
  if (Connection* console = find(kConsole)) console->file->close(false);
  if (ending != nullptr && ending->has_message) {
    if (ending->failure) {
      write_failure_line(ending->message);
    } else {
      write_all(STDERR_FILENO, ending->message);
      write_all(STDERR_FILENO, "\r\n");
    }
  }
  if (close_failed) write_failure_line(line);
  return status;
}

// Each part goes to standard error by its own write_all, and the line ends with "\r\n".
void UnitTable::write_failure_line(std::string_view line) const {
  write_all(STDERR_FILENO, program_);
  write_all(STDERR_FILENO, ": ");
  write_all(STDERR_FILENO, line);
  write_all(STDERR_FILENO, "\r\n");
}

}  // namespace rec
