// Statements: fixed-format and free-form transfers on a unit or a text variable.
#include "record/statements.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "record/list_input.h"
#include "record/list_output.h"

namespace rec {

void Units::write_formatted(UnitRef unit, const BoundFormat& f, ItemCursor items, std::size_t times) {
  settle(unit, status_of([&] {
           UnitFile* file = nullptr;
           std::string* out = nullptr;
           int st = for_write(unit.unit, file, out);
           if (st != 0) return st;
           const std::size_t start = out->size();
           format_statement(f, items, *out);
           if (times == 1) return file->end_write();
           // Each further write appends the same characters and is written
           // out at the same points as a write of its own would be.
           const std::string records = out->substr(start);
           for (std::size_t k = 1; k < times && st == 0; ++k) {
             st = file->end_write();
             if (st == 0) out->append(records);
           }
           return st != 0 ? st : file->end_write();
         }));
}

void Units::write_list(UnitRef unit, ItemCursor items) {
  settle(unit, status_of([&] {
           UnitFile* file = nullptr;
           std::string* out = nullptr;
           if (const int st = for_write(unit.unit, file, out); st != 0) return st;
           list_write(*out, items);
           return file->end_write();
         }));
}

void Units::read_formatted(UnitRef unit, const BoundFormat& f, ItemCursor items) {
  settle(unit, status_of([&] {
           UnitFile* file = nullptr;
           if (const int st = for_read(unit.unit, file); st != 0) return st;
           FormattedReader reader(f, items);
           for (;;) {
             std::string_view record;
             if (!file->next(record)) return kEndOfFile;
             int status = 0;
             const bool more = reader.next_record(record, status);
             if (status != 0) return status;
             if (!more) return 0;
           }
         }));
}

void Units::read_list_items(UnitRef unit, ItemCursor items) {
  settle(unit, status_of([&] {
           UnitFile* file = nullptr;
           if (const int st = for_read(unit.unit, file); st != 0) return st;
           return list_read(*file, ListSource::External, items);
         }));
}

void Units::read_list_to_end(UnitRef unit, tarvello::TextRef text) {
  ReadsToEnd& pass = reads_to_end_;
  bool read = false;
  const int status = status_of([&] {
    UnitFile* file = nullptr;
    if (const int st = for_read(unit.unit, file); st != 0) return st;
    UnitFile::Identity id{};
    if (!file->identity(id)) return 0;  // no regular file: nothing to read
    // The reads go on where they stopped when nothing but the appends that
    // followed them changed the file since; else they start at its first
    // record.
    if (!pass.valid || id.device != pass.device || id.inode != pass.inode || id.length != pass.length) {
      pass = ReadsToEnd();
      pass.device = id.device;
      pass.inode = id.inode;
    }
    pass.valid = true;
    pass.length = id.length;
    pass.connection = appending_connection(unit.unit);
    if (id.length == 0) return 0;  // an empty file is not read
    read = true;
    return read_on(*file, pass, text);
  });
  if (read || status > 0) settle(unit, status);
  // Reads cut off by a read error are not carried on.
  if (status == kReadError) pass.valid = false;
}

// The reads from where the kept ones stopped to the file's end. The point
// where the next reads start moves on after each read that is complete; a
// read that the end of the file cuts short, or whose last record has no line
// end (which the next append gives it), is made again next time: from its
// start, or, for a quotation that runs on to the file's end, from there with
// what it holds so far. Returns the status of the last read.
int Units::read_on(UnitFile& file, ReadsToEnd& pass, tarvello::TextRef text) {
  const std::unique_ptr<UnitFile> records = file.records_from(pass.resume_at);
  if (records == nullptr) return kReadError;
  // The reads assign to a text item of no characters; the reader keeps the
  // value itself.
  char none = 0;
  const ItemGroup item{ItemKind::Text, &none, 1, 0, 0};
  ListReader reader(*records, ListSource::External);
  if (pass.quotation.quote != 0) reader.carry_on(pass.quotation);
  // What the reads left, and what they left before the last one.
  int status = pass.quotation.quote != 0 ? kEndOfFile : pass.status;
  bool assigned = pass.assigned;
  std::string latest = pass.text;
  int status_before = status;
  bool assigned_before = assigned, last_assigned = false;
  std::string text_before;
  // Where the last read started.
  off_t start = pass.resume_at;
  OpenQuotation start_quotation = pass.quotation;
  bool any = false;
  while (!records->at_end()) {
    if (any) {
      start = records->records_end();
      start_quotation = OpenQuotation();
    }
    any = true;
    status_before = status;
    assigned_before = assigned;
    const std::size_t texts = reader.texts_assigned();
    status = reader.read(ItemCursor(std::span<const ItemGroup>(&item, 1)));
    last_assigned = reader.texts_assigned() != texts;
    if (last_assigned) {
      text_before.swap(latest);
      latest.assign(reader.last_text());
      assigned = true;
    }
  }
  if (assigned) text.assign(latest);
  if (!any) return status;

  const bool cut_short = status == kEndOfFile && reader.source_ended();
  const bool line_end = !records->last_record_unterminated();
  if (!cut_short && line_end) {
    pass.resume_at = records->records_end();
    pass.quotation = OpenQuotation();
    pass.status = status;
    pass.assigned = assigned;
    pass.text = std::move(latest);
    return status;
  }
  if (cut_short && line_end && reader.quotation_at_end().quote != 0) {
    pass.resume_at = records->records_end();
    pass.quotation = reader.quotation_at_end();
  } else {
    pass.resume_at = start;
    pass.quotation = start_quotation;
  }
  pass.status = status_before;
  pass.assigned = assigned_before;
  pass.text = last_assigned ? std::move(text_before) : std::move(latest);
  return status;
}

// ---------------------------------------------------------------------------
// Transfers on a text variable.

namespace detail {

void write_internal(tarvello::TextRef target, const BoundFormat& f, ItemCursor items) {
  std::string record;
  FormattedWriter writer(f, items);
  if (const int st = status_of([&] {
        writer.next_record(record);
        return 0;
      });
      st != 0)
    fail(st, -1, "internal formatted write");
  target.assign(record);
}

int read_internal(std::string_view text, const BoundFormat& f, ItemCursor items) {
  FormattedReader reader(f, items);
  return status_of([&] {
    int status = 0;
    if (reader.next_record(text, status) && status == 0) return kEndOfFile;
    return status;
  });
}

int read_internal_list(std::string_view text, ItemCursor items) {
  TextSource source(text);
  return list_read(source, ListSource::Internal, items);
}

}  // namespace detail

}  // namespace rec
