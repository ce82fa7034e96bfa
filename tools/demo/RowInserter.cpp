/*
 * Runs one prepared insert again and again, with the values bound by chained calls in column
 * order. Each value takes the next parameter through NextParam; Insert checks that the row is
 * full, executes it and starts over at the first parameter. A row with too many or too few values
 * throws EIBClientError instead of being stored.
 */
#include "RowInserter.h"

#include <cstdio>

namespace {

// One marker plus one more for each comma: "COD_OTD, NAME" gives "?, ?".
std::string Markers(const std::string& columns) {
  std::string markers = "?";
  for (const char c : columns) {
    if (c == ',') markers += ", ?";
  }
  return markers;
}

}  // namespace

std::string IsoDateText(TDate day) {
  int year = 0, month = 0, dayOfMonth = 0;
  if (!DecodeDate(day, year, month, dayOfMonth)) throw EIBClientError("Invalid date for the demo data");
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, dayOfMonth);
  return text;
}

RowInserter::RowInserter(TIBDatabase& database, TIBTransaction& transaction, const std::string& table,
                         const std::string& columns) {
  sql_.SetDatabase(&database);
  sql_.SetTransaction(&transaction);
  sql_.SQL.Add("insert into " + table + " (" + columns + ") values (" + Markers(columns) + ")");
  sql_.Prepare();
  // The count comes from the prepared statement, and both checks on the number of values rest on
  // it.
  count_ = sql_.ParamCount();
}

TIBXSQLParam& RowInserter::NextParam() {
  if (next_ >= count_) throw EIBClientError("More values than columns in the demo insert");
  return sql_.Param(next_++);
}

RowInserter& RowInserter::Int(long long value) {
  NextParam().SetInt64(value);
  return *this;
}

RowInserter& RowInserter::Int(std::optional<int> value) {
  if (value) return Int(static_cast<long long>(*value));
  return Null();
}

RowInserter& RowInserter::Text(const std::string& cp1251) {
  if (cp1251.empty()) return Null();
  NextParam().SetString(cp1251);
  return *this;
}

RowInserter& RowInserter::Date(TDate day) {
  if (day == 0) return Null();
  NextParam().SetString(IsoDateText(day));
  return *this;
}

RowInserter& RowInserter::Null() {
  NextParam().SetNull();
  return *this;
}

void RowInserter::Insert() {
  if (next_ != count_) throw EIBClientError("Fewer values than columns in the demo insert");
  sql_.ExecQuery();
  // Reached only when the statement succeeded, so a row that failed is not counted.
  next_ = 0;
  ++rows_;
}
