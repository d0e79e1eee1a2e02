// The locks by which runs take turns: the run's lock on its run report, and
// the yearly lock on the directory that holds the yearly level file. Each is
// an advisory lock (flock) held until the process ends.
#pragma once

#include <string>

namespace rec {

// Waits until no other process holds the file that `report` (a platform
// name) leads to, then holds it: every run whose report is that file, in one
// working directory or through a link, takes turns with the others. The
// report is made empty when it does not exist, as the run makes it first
// thing anyway. A report that is no regular file is not locked.
void take_run_lock(const std::string& report);

// Waits until no other process holds the directory that holds the file that
// `name` (a platform name) leads to, whether that file exists yet or not,
// then holds it: runs that share a yearly file take turns wherever they
// started. Once held, the temporary files that earlier runs left beside
// that file are removed, those that this user may remove.
void take_yearly_lock(const std::string& name);

// Whether this process holds the lock on the object at `path`.
bool holds_lock_on(const std::string& path);

// Lets go of every lock that this process holds, for a process that runs
// the program more than once (the fuzz targets, the unit tests).
void release_run_locks();

// The flock function that the locks use: ::flock, or a stand-in that a test
// sets to refuse locks as a platform without them would (null: ::flock again).
using FlockFunction = int (*)(int fd, int operation);
void set_flock_function(FlockFunction f);

}  // namespace rec
