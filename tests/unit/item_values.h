// Items of table cases for the record layer: an integer, a real or a text of
// a fixed length, written in a case as I(12), R(1.5f) or T("abc"), and the
// item groups through which a transfer reads or writes them in place.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "record/items.h"

namespace unit {

struct Value {
  rec::ItemKind kind;
  std::int32_t i = 0;
  float r = 0.0f;
  std::string t;
  // Equal in kind and value; two real NaNs count as equal.
  friend bool operator==(const Value& a, const Value& b) {
    return a.kind == b.kind && a.i == b.i && a.t == b.t &&
           (a.kind != rec::ItemKind::Real || a.r == b.r || (std::isnan(a.r) && std::isnan(b.r)));
  }
  friend std::ostream& operator<<(std::ostream& o, const Value& v) {
    if (v.kind == rec::ItemKind::Integer) return o << v.i;
    if (v.kind == rec::ItemKind::Real) return o << v.r << 'f';
    return o << '[' << v.t << ']';
  }
};
inline Value I(std::int32_t v) { return {rec::ItemKind::Integer, v, 0.0f, {}}; }
inline Value R(float v) { return {rec::ItemKind::Real, 0, v, {}}; }
inline Value T(std::string v) { return {rec::ItemKind::Text, 0, 0.0f, std::move(v)}; }

// One item group per value, referring to the value itself.
inline std::vector<rec::ItemGroup> groups_of(std::vector<Value>& values) {
  std::vector<rec::ItemGroup> g;
  for (Value& v : values) {
    switch (v.kind) {
      case rec::ItemKind::Integer: g.push_back({v.kind, &v.i, 1, 0, 0}); break;
      case rec::ItemKind::Real: g.push_back({v.kind, &v.r, 1, 0, 0}); break;
      case rec::ItemKind::Text: g.push_back({v.kind, v.t.data(), 1, 0, v.t.size()}); break;
    }
  }
  return g;
}

}  // namespace unit
