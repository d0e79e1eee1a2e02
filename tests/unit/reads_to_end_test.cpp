// Reads of one text item each through a whole file (Units::read_list_to_end),
// which the unit table carries on from one connection to the next, against
// the same reads made record by record by a table started afresh: the text
// and the status they leave, for a table of contents, for random contents,
// and for reads carried on over a file that grows by the appends of the
// connections that read it, and that is at times written by another unit,
// appended to from outside, made anew or cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixed_text.h"
#include "record/statements.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr int kUnit = 98;
constexpr std::int32_t kStatusBefore = 12345;
const std::string kTextBefore = "text before the reads";

struct Left {
  std::string text;
  std::int32_t status;
  bool operator==(const Left&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Left& l) {
  std::string shown;
  for (char c : tarvello::trim_right(l.text)) {
    if (c >= 32 && c < 127) shown += c;
    else shown += "\\x" + std::to_string(static_cast<unsigned char>(c));
  }
  return os << "{'" << shown << "', " << l.status << "}";
}

class ReadsToEnd : public ::testing::Test {
 protected:
  ReadsToEnd() : dir_(scratch_.path()) { io_.emplace("orvistad"); }
  ~ReadsToEnd() override { io_.reset(); }

  void put(const std::string& bytes) { std::ofstream(dir_ / "report", std::ios::binary) << bytes; }
  void add(const std::string& bytes) { std::ofstream(dir_ / "report", std::ios::binary | std::ios::app) << bytes; }

  std::string contents() {
    std::ifstream in(dir_ / "report", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The reads made record by record by a table of their own: while the unit
  // is not at its end, one read of the text that stores its status.
  Left record_by_record() {
    rec::Units fresh("orvistad");
    tarvello::Text<2048> text(kTextBefore);
    std::int32_t status = kStatusBefore;
    fresh.open(kUnit, "report", rec::OpenStatus::Old);
    while (!fresh.at_end(kUnit)) fresh.read_list(rec::checked(kUnit, status), text);
    fresh.close(kUnit);
    return {std::string(text.view()), status};
  }

  // The reads to the end on a connection positioned at the end for an
  // append, carried on by the table from its earlier connections; then the
  // connection appends `lines`, one record each.
  Left reads_to_end(const std::vector<std::string>& lines = {}) {
    static const rec::Format a("(A)");
    tarvello::Text<2048> text(kTextBefore);
    std::int32_t status = kStatusBefore;
    static constexpr rec::OpenOptions append{.append = true};
    io_->open(kUnit, "report", rec::OpenStatus::Old, append);
    io_->read_list_to_end(rec::checked(kUnit, status), text.ref());
    for (const std::string& line : lines) io_->write(kUnit, a, line);
    io_->close(kUnit);
    return {std::string(text.view()), status};
  }

  testdir::ScratchDirectory scratch_{"reads"};
  fs::path dir_;
  std::optional<rec::Units> io_;
};

TEST_F(ReadsToEnd, TableOfContents) {
  const std::string long_token(2049, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    Left expected;
  };
  const std::string before = kTextBefore;
  const std::vector<Case> cases = {
      {"empty: not read", "", {before, kStatusBefore}},
      {"a report of the program's lines",
       "Orvistad.exe - started\r\n Garbage in the hourlysrc.txt file\r\nOrvistad.exe - crashed out ending 2024-03-03  14:05\r\n",
       {"Orvistad.exe", 0}},
      {"LF line ends", "one two\nthree\n", {"three", 0}},
      {"blank lines at the end", "alpha\r\n\r\n   \r\n\t\r\n", {"alpha", -1}},
      {"blank lines between", "alpha\r\n\r\n\r\nbeta\r\n", {"beta", 0}},
      {"an open quotation at the end", "'Alpha beta' one\r\n'Gamma\r\n", {"Alpha beta", -1}},
      {"a quotation over line ends", "x\r\n'one\r\ntwo' three\r\n", {"onetwo", 0}},
      {"a quotation over a blank line", "'one\r\n\r\n two'\r\n", {"one two", 0}},
      {"doubled quotes", "'it''s' x\r\n", {"it's", 0}},
      {"a doubled quote at a record end closes", "'ab'\r\n'\r\n", {"ab", -1}},
      {"double quotes", "\"a 'b\" c\r\n", {"a 'b", 0}},
      {"a slash leaves the text", "alpha\r\n/ beta\r\n", {"alpha", 0}},
      {"a comma leaves the text", "alpha\r\n, beta\r\n", {"alpha", 0}},
      {"a slash right after a token", "alpha/beta\r\n", {"alpha", 0}},
      {"r* alone is null values", "alpha\r\n3* beta\r\n", {"alpha", 0}},
      {"r* before a slash", "alpha\r\n3*/\r\n", {"alpha", 0}},
      {"r* before a value", "alpha\r\n2*beta gamma\r\n", {"beta", 0}},
      {"r* before a quotation", "2*'b c\r\nd'\r\n", {"b cd", 0}},
      {"0* is no count", "0*beta\r\n", {"0*beta", 0}},
      {"digits without a star", "123 beta\r\n", {"123", 0}},
      {"the character 26 ends one read", "alpha\r\n\x1a\r\n", {"alpha", -1}},
      {"the character 26, then more lines", "alpha\r\n\x1a\r\nbeta\r\n", {"beta", 0}},
      {"the character 26 in a quotation", "'alpha\r\n\x1a\r\nbeta\r\n", {"beta", 0}},
      {"the character 26 while blank lines are passed over", "\r\n\x1a\r\n", {before, -1}},
      {"the character 26 with more on its line", "\x1a" "abc\r\n", {"\x1a" "abc", 0}},
      {"the character 26 as the last line without a line end", "alpha\r\n\x1a", {"alpha", -1}},
      {"zero bytes", "\0\0abc\0 def\r\n"s, {"\0\0abc\0"s, 0}},
      {"a last line without a line end", "alpha\r\nbeta", {"beta", 0}},
      {"a CR alone ends no line", "alpha\rbeta\r", {"alpha\rbeta\r", 0}},
      {"CR bytes before LF", "alpha\r\r\r\n", {"alpha", 0}},
      {"a token of 2049 characters", long_token + "\r\n", {long_token.substr(0, 2048), 0}},
      {"a token too long", "alpha\r\n" + long_token + "x\r\n", {"alpha", 59}},
      {"a quotation too long", "alpha\r\n'" + long_token + "y'\r\n", {"alpha", 59}},
      {"a quotation too long over two lines", "'" + long_token + "\r\nz'\r\n", {before, 59}},
      {"tabs", "\t alpha\tbeta\r\n", {"alpha", 0}},
      // Lines longer than the reads' buffer of 1 MiB, which the reads to the
      // end take in pieces.
      {"blanks over pieces, then a value", std::string(3 << 20, ' ') + "beta gamma\r\n", {"beta", 0}},
      {"a token over pieces", "alpha\r\n" + std::string((1 << 20) + 10, 'x') + "\r\n", {"alpha", 59}},
      {"CR bytes across two pieces before LF", std::string((1 << 20) - 4, ' ') + "ab\r\r\r\r\n", {"ab", 0}},
      {"a doubled quote across two pieces", "'" + std::string((1 << 20) - 2, 'a') + "''\r\nx\r\ny'\r\n", {before, 59}},
      {"a quotation over pieces that the file's end cuts short",
       "alpha\r\n'" + std::string(3 << 20, ' ') + "\r\n", {"alpha", -1}},
  };
  // Lines that the connection appends after its reads, which the next reads
  // carry on over: a value, a quotation closed (by the last line, or with a
  // value after it), blank lines, the character 26, a slash.
  const std::vector<std::vector<std::string>> appends = {
      {"next line"}, {"end'"}, {"close' it", "after"}, {"", "  "}, {"\x1a"}, {"/"}, {"''"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Left expected = c.expected;
    expected.text.resize(2048, ' ');
    put(c.bytes);
    EXPECT_EQ(record_by_record(), expected);
    for (const std::vector<std::string>& lines : appends) {
      SCOPED_TRACE(testing::PrintToString(lines));
      put(c.bytes);
      io_.emplace("orvistad");
      EXPECT_EQ(reads_to_end(lines), expected);
      // Carried on over the appended lines, then over nothing new.
      EXPECT_EQ(reads_to_end(), record_by_record());
      EXPECT_EQ(reads_to_end(), record_by_record());
    }
  }
}

// Bytes drawn from what the reads treat apart, in short lines.
std::string random_bytes(std::mt19937& rng, std::size_t max_size) {
  static const std::string alphabet = "ab  \t\t,/'\"*20\r\n\n\n\x1a\0"s;
  std::uniform_int_distribution<std::size_t> size(0, max_size);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s(size(rng), ' ');
  for (char& c : s) c = alphabet[pick(rng)];
  return s;
}

TEST_F(ReadsToEnd, RandomContents) {
  std::mt19937 rng(20261210);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::string bytes = random_bytes(rng, 40);
    SCOPED_TRACE(testing::PrintToString(bytes));
    put(bytes);
    io_.emplace("orvistad");
    ASSERT_EQ(reads_to_end(), record_by_record());
  }
}

// Reads carried on over connections of a file that grows by their appends
// (lines of random bytes, also ones that open a quotation or close one), and
// that is at times written by another unit of the table (as the debug trace
// writes the run report that it is a symbolic link to), appended to from
// outside (also in the middle of a line), made anew or cut short: each
// connection leaves what reading the whole file afresh does.
TEST_F(ReadsToEnd, ReadsCarriedOnOverAGrowingFile) {
  static const rec::Format a("(A)");
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> event(0, 19);
  std::uniform_int_distribution<int> count(0, 3);
  for (int sequence = 0; sequence < 150; ++sequence) {
    io_.emplace("orvistad");
    put(random_bytes(rng, 20));
    std::string history;
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE(history + testing::PrintToString(contents()));
      const int e = event(rng);
      history += std::to_string(e) + " ";
      std::vector<std::string> lines;
      if (e >= 6)
        for (int k = count(rng); k > 0; --k) lines.push_back(random_bytes(rng, 10));
      ASSERT_EQ(reads_to_end(lines), record_by_record());
      if (e == 0) {
        // Made anew: another file put in its place.
        std::ofstream(dir_ / "report.new", std::ios::binary) << random_bytes(rng, 20);
        fs::rename(dir_ / "report.new", dir_ / "report");
      } else if (e == 1) {
        // Cut short in place.
        fs::resize_file(dir_ / "report", fs::file_size(dir_ / "report") / 2);
      } else if (e == 2) {
        add(random_bytes(rng, 12));
      } else if (e == 3 || e == 4) {
        // Another unit writes the file from its first line (3) or appends (4).
        const rec::OpenOptions options{.append = e == 4};
        io_->open(kUnit + 1, "report", rec::OpenStatus::Old, options);
        io_->write(kUnit + 1, a, random_bytes(rng, 10));
        io_->close(kUnit + 1);
      } else if (e == 5) {
        // Reads to the end on a connection that does not append, whose
        // write then takes the file from its first line.
        tarvello::Text<8> text;
        std::int32_t status = 0;
        io_->open(kUnit, "report", rec::OpenStatus::Old);
        io_->read_list_to_end(rec::checked(kUnit, status), text.ref());
        io_->write(kUnit, a, random_bytes(rng, 10));
        io_->close(kUnit);
      }
    }
  }
}

}  // namespace
