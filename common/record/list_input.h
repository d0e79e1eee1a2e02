// Free-form input: the one tokenizer that fills the items of a read from the
// values of one or more records. It alone knows separators, blanks, slash,
// null values, r* repeat counts, quoted values, the character 26, the longest
// text value and where a read ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record/items.h"
#include "record/number_input.h"
#include "record/record_source.h"

namespace rec {

// The longest text value a read accepts.
inline constexpr std::size_t kListTextLimit = 2049;

// A quoted value for a text item that is under way at a record's end: its
// quote character (0 for none), the repeat count before it and its
// characters so far, kept up to one past the longest value that a read takes
// (a longer one fails as a value too long whatever follows).
struct OpenQuotation {
  char quote = 0;
  long repeat = 1;
  std::string text;
};

// Reads the items of one free-form read. Returns 0, kEndOfFile, kSyntaxError
// or kConversionError; items that the read does not reach keep their values.
int list_read(RecordSource& source, ListSource kind, ItemCursor items);

// Free-form reads from one source, one after the other, for a reader that
// follows where they stop: reads of a file whose end may cut a quotation
// short and that carry it on over bytes added to the file later.
class ListReader {
 public:
  ListReader(RecordSource& source, ListSource kind);

  // The next read starts inside `quotation` (its quote set), which a read of
  // the same items left open at the end of earlier records: the next record
  // goes on with it.
  void carry_on(const OpenQuotation& quotation);
  int read(ItemCursor items);

  // After a read that returned kEndOfFile: whether the source ran out (not a
  // record of the character 26), and then the quotation that was under way
  // at the end (quote 0 for none).
  bool source_ended() const { return source_ended_; }
  const OpenQuotation& quotation_at_end() const { return at_end_; }
  // How many text values the reads have assigned, and the latest of them.
  std::size_t texts_assigned() const { return texts_assigned_; }
  std::string_view last_text() const { return last_text_; }

 private:
  bool fetch();
  bool more();
  void join_value();
  std::size_t plain_reals(const ItemCursor::Run& run);
  int quoted_rest(char quote, long repeat, std::string_view& value);
  int assign(const Item& item, std::string_view value, bool quoted);
  int assign_repeated(ItemCursor& items, std::string_view value, bool quoted, long repeat);

  RecordSource& source_;
  ListSource kind_;
  bool guard_;
  bool pieces_;  // the source may hand out a record in pieces
  std::string_view record_;
  std::size_t at_ = 0;
  std::string text_;    // a quoted value
  std::string joined_;  // a value joined from pieces, and the rest of its last piece
  OpenQuotation carried_;  // the quotation that the next read goes on with
  bool source_ended_ = false;
  OpenQuotation at_end_;
  std::size_t texts_assigned_ = 0;
  std::string last_text_;
  // The latest plain decimal token and its value.
  char last_token_[24];
  std::size_t last_size_ = 0;
  float last_value_ = 0.0f;
};

namespace testing_seam {
// Whether a real item tries the plain-decimal conversion (and the repeat of
// the token before it) ahead of the general conversion. On, except in tests
// that compare the two.
extern bool real_guard;
}  // namespace testing_seam

}  // namespace rec
