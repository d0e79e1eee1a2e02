// The lines that every tb0 header written by the suite shares: its fixed
// 40-character lines (the "#" rule, the file type, comment lines, the line of
// dashes, the column metadata keyword, ":endHeader") and the layout of the
// creation date. Each writer keeps the lines in which its headers differ.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "fixed_text.h"
#include "record/statements.h"

namespace tarvello::tb0 {

inline constexpr std::string_view kRule = "########################################";
inline constexpr std::string_view kFileType = ":FileType tb0  ASCII  EnSim 1.0         ";
inline constexpr std::string_view kComment = "#                                       ";
inline constexpr std::string_view kDataType = "# DataType               Time Series    ";
inline constexpr std::string_view kVersion = ":Version                 2.1.23         ";
inline constexpr std::string_view kDashes = "#---------------------------------------";
inline constexpr std::string_view kColumnMetaData = ":ColumnMetaData                         ";
inline constexpr std::string_view kEndHeader = ":endHeader                              ";

// The header's first lines, up to its application line; what follows the
// creation date; and the header's last line.
inline constexpr std::array<std::string_view, 5> kOpening = {kRule, kFileType, kComment, kDataType, kComment};
inline constexpr std::array<std::string_view, 2> kAfterCreationDate = {kComment, kDashes};
inline constexpr std::array<std::string_view, 1> kEnd = {kEndHeader};

// Whether every line of a block is one of 40 characters.
constexpr bool all_forty(std::span<const std::string_view> lines) {
  for (std::string_view line : lines)
    if (line.size() != 40) return false;
  return true;
}
static_assert(all_forty(std::array{kRule, kFileType, kComment, kDataType, kVersion, kDashes, kColumnMetaData,
                                   kEndHeader}));

// Writes fixed lines, each one record of 40 characters, trailing blanks included.
void write_fixed_lines(rec::Units& io, int unit, std::span<const std::string_view> lines);

// The ":CreationDate" line of a clock reading: yyyy-mm-dd  hh:mm.
void write_creation_date(rec::Units& io, int unit, const Text<8>& cday, const Text<10>& time);

}  // namespace tarvello::tb0
