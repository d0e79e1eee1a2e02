// The lines that every tb0 header written by the suite shares.
#include "tb0_header.h"

namespace tarvello::tb0 {

void write_fixed_lines(rec::Units& io, int unit, std::span<const std::string_view> lines) {
  static const rec::Format line("(A40)");
  for (std::string_view l : lines) io.write(unit, line, l);
}

void write_creation_date(rec::Units& io, int unit, const Text<8>& cday, const Text<10>& time) {
  static const rec::Format creation("(A20,A4,'-',A2,'-',A2,2X,A2,':',A2)");
  io.write(unit, creation, ":CreationDate       ", cday.sub(1, 4), cday.sub(5, 6), cday.sub(7, 8), time.sub(1, 2),
           time.sub(3, 4));
}

}  // namespace tarvello::tb0
