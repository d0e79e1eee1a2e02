// Process entry: takes the run's lock, runs ORVISTAD once and ends the
// process through the unit table, which writes out and closes every file
// whatever the ending.
#include <signal.h>
#include <unistd.h>

#include <new>
#include <optional>
#include <string_view>

#include "record/run_locks.h"
#include "steps.h"

namespace {

// The ending of a run whose memory ran out, made before the run starts so
// that ending it needs no memory.
const rec::RunEnd kOutOfMemory{rec::kStopExitStatus, true, std::string(rec::kOutOfMemoryText)};

}  // namespace

int main(int argc, char** argv) {
  // A file size limit refuses a write as a full disk does: the write fails,
  // and its failure ends the run, instead of the signal killing it midway.
  ::signal(SIGXFSZ, SIG_IGN);
  // Runs that write one run report take turns, whatever their user and
  // wherever they started: a run started while another is going waits for it
  // to end before it does anything. The report is made here when missing, as
  // the run makes it first thing anyway: an empty report is no different
  // from none.
  rec::take_run_lock(orvistad::RUN_REPORT);
  std::optional<rec::Units> units;
  try {
    units.emplace(orvistad::PROGRAM_NAME);
  } catch (const std::bad_alloc&) {
    rec::write_all(STDERR_FILENO, rec::kOutOfMemoryText);
    rec::write_all(STDERR_FILENO, "\r\n");
    return rec::kStopExitStatus;
  }
  try {
    orvistad::RunState rs(*units);
    if (argc > 1) rs.argument = argv[1];
    orvistad::ORVISTAD(rs);
    return units->end_run(nullptr);
  } catch (const rec::RunEnd& ending) {
    return units->end_run(&ending);
  } catch (const std::bad_alloc&) {
    // An allocation that fails anywhere in the run ends it as a stop.
    return units->end_run(&kOutOfMemory);
  }
}
