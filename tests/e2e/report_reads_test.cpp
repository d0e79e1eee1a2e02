// The reads of the run report before each append, when the run itself writes
// the report through another unit: the debug trace is a symbolic link to the
// report. The trace, over 1 MiB and so written out while the hourly source
// file is still read, replaces what the report held from its first line; the
// append of a garbage pair after that must read the report as it then
// stands, from its first line, and not go on from where the reads of the
// previous append stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::crlf;
using e2e::split_lines;

constexpr const char* kYearly = "level/2024_lvl.tb0";

// The first blank-delimited word of a line.
std::string first_word(const std::string& line) {
  const std::size_t b = line.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return line.substr(b, line.find(' ', b) - b);
}

TEST(ReportReads, TraceLinkedToTheReportIsReadFromTheReportsFirstLine) {
  e2e::WorkDir wd(false);
  wd.copy_from_source("examples/lake");
  // A first run makes the yearly level file; its first header line then
  // becomes one without a value, which the rewrite echoes with what the
  // reads of the report left in the line buffer.
  ASSERT_EQ(wd.run({"2024"}).status, 0);
  std::vector<std::string> yearly = split_lines(wd.read(kYearly));
  yearly[0] = "/";
  wd.write(kYearly, crlf(yearly));

  // Records of one day, more than 17,000 of them, so that the trace is
  // written out before the last record, which cannot be read.
  const std::vector<std::string> source = split_lines(wd.read("hourlysrc.txt"));
  std::string records = source[0] + "\r\n";
  for (int k = 0; k < 17600; ++k) {
    const int hour = k % 24;
    records += std::string("2024-06-01 ") + (hour < 10 ? "0" : "") + std::to_string(hour) +
               ":00 217.5 217.4 217.4 217.5 247.7 217.4 218.9 247.7\r\n";
  }
  records += "2024-06-02 01:00 NA\r\n";
  wd.write("hourlysrc.txt", records);

  // The report holds a quotation that never closes: reads that went on
  // where they stopped would still be inside it.
  wd.write("runReport.txt", "'never closed\r\n");
  wd.remove("debug/missing PC data");
  ASSERT_EQ(::symlink("../runReport.txt", (wd.path() + "/debug/missing PC data").c_str()), 0);

  const e2e::RunResult r = wd.run({"2024"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The rewrite's echo of the line without a value: the first word of the
  // report's last line when the garbage pair was appended, a record line of
  // the trace as far as its first 1 MiB was written out (the trace's buffer
  // is written out at fixed points, so the line is always the same).
  const std::vector<std::string> out = split_lines(r.out);
  std::size_t parsing = out.size();
  for (std::size_t k = 0; k < out.size(); ++k)
    if (out[k].find("Parsing the  level") != std::string::npos) parsing = k;
  ASSERT_LT(parsing + 1, out.size()) << r.out;
  const std::string echoed = first_word(out[parsing + 1]);
  EXPECT_EQ(echoed, "2024-06-01") << out[parsing + 1];
}

}  // namespace
