// The ending that a call throws to end the run, for tests of stops and failures.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "record/run_end.h"

namespace unit {

// What `f` ended the run with; a failure of the test where it did not end it.
inline rec::RunEnd ending_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const rec::RunEnd& e) {
    return e;
  }
  ADD_FAILURE() << "the run did not end";
  return {0, false, {}};
}

}  // namespace unit
