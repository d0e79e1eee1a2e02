// Free-form input: the one reader that fills a read's items from its records.
#include "record/list_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace rec {

namespace {

constexpr char kEndOfFileMark = 26;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_token(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// An unsigned count r > 0 before '*' repeats the value that follows it r
// times. Returns r, with `at` moved past the '*', or 0 where the value at
// `at` has no count.
long repeat_count(std::string_view record, std::size_t& at) {
  std::size_t digits_end = at;
  while (digits_end < record.size() && record[digits_end] >= '0' && record[digits_end] <= '9') ++digits_end;
  if (digits_end == at || digits_end == record.size() || record[digits_end] != '*') return 0;
  long r = 0;
  for (std::size_t k = at; k < digits_end && r <= 1000000000; ++k) r = r * 10 + (record[k] - '0');
  if (r > 0) at = digits_end + 1;
  return r;
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Whether the n bytes at p are those at q, compared eight at a time: the
// tokens compared are a few bytes long.
bool same_bytes(const char* p, const char* q, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, p + k, 8);
    std::memcpy(&b, q + k, 8);
    if (a != b) return false;
  }
  for (; k < n; ++k)
    if (p[k] != q[k]) return false;
  return true;
}

}  // namespace

namespace testing_seam {
bool real_guard = true;
}  // namespace testing_seam

ListReader::ListReader(RecordSource& source, ListSource kind)
    : source_(source), kind_(kind), guard_(testing_seam::real_guard), pieces_(source.pieces()) {}

void ListReader::carry_on(const OpenQuotation& quotation) { carried_ = quotation; }

// Moves to the next record; a record of the single character 26 ends the
// file for this read.
bool ListReader::fetch() {
  if (!source_.next(record_)) {
    source_ended_ = true;
    return false;
  }
  if (kind_ == ListSource::External && record_.size() == 1 && record_[0] == kEndOfFileMark) return false;
  at_ = 0;
  return true;
}

// Moves to the next piece of a record that the source hands out in pieces.
bool ListReader::more() {
  if (!source_.more(record_)) return false;
  at_ = 0;
  return true;
}

// A value that runs on to the end of a piece is joined with the pieces that
// follow, up to one in which it ends or until it is longer than any text
// value, so that the steps that take a value see it whole.
void ListReader::join_value() {
  std::size_t end = at_;
  while (end < record_.size() && !ends_token(record_[end])) ++end;
  if (end < record_.size()) return;
  std::string joined(record_.substr(at_));
  std::string_view piece;
  while (joined.size() <= kListTextLimit + 1 && source_.more(piece)) {
    joined += piece;
    if (std::any_of(piece.begin(), piece.end(), ends_token)) break;
  }
  joined_ = std::move(joined);
  record_ = joined_;
  at_ = 0;
}

int ListReader::read(ItemCursor items) {
  source_ended_ = false;
  if (at_end_.quote != 0) at_end_ = OpenQuotation();
  bool comma_seen = true;  // a comma before the first value is a null value
  if (carried_.quote != 0) {
    // The read goes on with a quotation that earlier records left open.
    const OpenQuotation quotation = std::move(carried_);
    carried_ = OpenQuotation();
    text_ = quotation.text;
    record_ = {};
    at_ = 0;
    std::string_view value;
    if (int st = quoted_rest(quotation.quote, quotation.repeat, value); st != 0) return st;
    if (int st = assign_repeated(items, value, true, quotation.repeat); st != 0) return st;
    comma_seen = false;
  } else if (!fetch()) {
    return kEndOfFile;
  }
  while (!items.done()) {
    // Find the next value, passing over separators and null values.
    for (;;) {
      while (at_ < record_.size() && is_blank(record_[at_])) ++at_;
      if (at_ == record_.size()) {
        if (!more() && !fetch()) return kEndOfFile;
        continue;
      }
      const char c = record_[at_];
      if (c == '/') return 0;
      if (c != ',') break;
      ++at_;
      if (comma_seen) {
        items.next();  // a null value leaves its item as it is
        if (items.done()) return 0;
      }
      comma_seen = true;
    }
    comma_seen = false;
    if (pieces_) join_value();

    // Most values of a line of reals are plain decimals, or repeat the one
    // before them (a run of missing values): those are taken at once.
    if (guard_) {
      const ItemCursor::Run run = items.run();
      if (run.kind == ItemKind::Real) {
        if (const std::size_t taken = plain_reals(run); taken > 0) {
          items.skip(taken);
          continue;
        }
      }
    }

    long repeat = 1;
    if (const long r = repeat_count(record_, at_); r > 0) {
      repeat = r;
      if (at_ == record_.size() || ends_token(record_[at_])) {
        // r* alone stands for r null values.
        for (long k = 0; k < repeat && !items.done(); ++k) items.next();
        continue;
      }
    }

    // A quoted value is text; for a number item the token ends at the
    // next separator or slash like any number token, and the item is not
    // converted.
    const bool quoted = is_quote(record_[at_]);
    std::string_view value;
    if (quoted && items.run().kind == ItemKind::Text) {
      const char quote = record_[at_++];
      text_.clear();
      if (int st = quoted_rest(quote, repeat, value); st != 0) return st;
    } else {
      if (quoted) ++at_;
      const std::size_t b = at_;
      while (at_ < record_.size() && !ends_token(record_[at_])) ++at_;
      value = record_.substr(b, at_ - b);
    }
    if (int st = assign_repeated(items, value, quoted, repeat); st != 0) return st;
  }
  return 0;
}

// Real items, from the first of `run`, take the tokens from the read
// position on while they are plain decimals, or the same bytes as the plain
// decimal before them, with only blanks between them in the record: each
// item takes its token's value and the read moves past the token. Returns
// how many items took one; whatever stands next is left to the general
// steps, from its position.
std::size_t ListReader::plain_reals(const ItemCursor::Run& run) {
  float* item = reinterpret_cast<float*>(run.at);
  const std::size_t stride = run.stride / sizeof(float);
  const char* const text = record_.data();
  const char* const end = text + record_.size();
  const char* first = text + at_;
  std::size_t taken = 0;
  for (;;) {
    const std::size_t left = static_cast<std::size_t>(end - first);
    float value = 0.0f;
    const char* stop = nullptr;
    if (last_size_ != 0 && left >= last_size_ && same_bytes(first, last_token_, last_size_) &&
        (left == last_size_ || ends_token(first[last_size_]))) {
      value = last_value_;
      stop = first + last_size_;
    } else {
      stop = scan_plain_decimal(first, end, value);
      if (stop == nullptr || (stop != end && !ends_token(*stop))) break;
      if (static_cast<std::size_t>(stop - first) <= sizeof last_token_) {
        last_size_ = static_cast<std::size_t>(stop - first);
        std::memcpy(last_token_, first, last_size_);
        last_value_ = value;
      }
    }
    *item = value;
    item += stride;
    at_ = static_cast<std::size_t>(stop - text);
    if (++taken == run.count) break;
    first = stop;
    while (first != end && is_blank(*first)) ++first;
    if (first == end) break;
  }
  return taken;
}

// The rest of a quoted value, after its opening quote: a doubled quote
// stands for one, a record end adds nothing, and what follows the closing
// quote up to the next separator is passed over. When the records end
// inside it, what it holds so far is noted for a reader that carries it on.
int ListReader::quoted_rest(char quote, long repeat, std::string_view& value) {
  for (;;) {
    if (at_ == record_.size()) {
      if (more()) continue;
      if (!fetch()) {
        at_end_ = {quote, repeat, text_};
        return kEndOfFile;
      }
      continue;
    }
    const char c = record_[at_++];
    if (c == quote) {
      if (at_ == record_.size()) more();  // a doubled quote may stand across two pieces
      if (at_ == record_.size() || record_[at_] != quote) break;
      ++at_;  // a doubled quote
    }
    if (text_.size() <= kListTextLimit) text_ += c;
  }
  do {
    while (at_ < record_.size() && !ends_token(record_[at_])) ++at_;
  } while (at_ == record_.size() && more());
  value = text_;
  return 0;
}

// The value goes to the next item and, with a repeat count, to the items
// after it; it is converted once, and further numbers of its kind take a copy.
int ListReader::assign_repeated(ItemCursor& items, std::string_view value, bool quoted, long repeat) {
  static_assert(sizeof(float) == sizeof(std::int32_t));
  const Item first = items.next();
  if (int st = assign(first, value, quoted); st != 0) return st;
  for (long k = 1; k < repeat && !items.done(); ++k) {
    const Item item = items.next();
    if (item.kind == first.kind && item.kind != ItemKind::Text) {
      std::memcpy(item.at, first.at, sizeof(float));
    } else if (int st = assign(item, value, quoted); st != 0) {
      return st;
    }
  }
  return 0;
}

int ListReader::assign(const Item& item, std::string_view value, bool quoted) {
  switch (item.kind) {
    case ItemKind::Text:
      if (value.size() > kListTextLimit) return kSyntaxError;
      item.text_ref().assign(value);
      ++texts_assigned_;
      last_text_.assign(value);
      return 0;
    case ItemKind::Integer:
      return list_read_integer(value, quoted, kind_, item.integer());
    case ItemKind::Real:
      return list_read_real(value, quoted, kind_, item.real());
  }
  return 0;
}

int list_read(RecordSource& source, ListSource kind, ItemCursor items) {
  ListReader reader(source, kind);
  return reader.read(items);
}

}  // namespace rec
