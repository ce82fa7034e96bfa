#pragma once
// One insert statement with '?' markers, prepared once and run for every row.
#include <optional>
#include <string>

#include "DateText.h"
#include "IBX.h"

class RowInserter {
 public:
  // `table` and `columns` are the maker's own constants, never outside input.
  RowInserter(TIBDatabase& database, TIBTransaction& transaction, const std::string& table,
              const std::string& columns);

  // Values in the order of the columns; each call takes the next marker.
  RowInserter& Int(long long value);
  RowInserter& Int(std::optional<int> value);
  RowInserter& Text(const std::string& cp1251);  // empty text is stored as null
  RowInserter& Date(TDate day);                  // 0 is stored as null
  RowInserter& Null();
  // Runs the statement with the values given since the last row.
  void Insert();

  long long Rows() const { return rows_; }

 private:
  TIBXSQLParam& NextParam();
  TIBSQL sql_;
  std::size_t next_ = 0;
  std::size_t count_ = 0;
  long long rows_ = 0;
};

// "2026-01-05": a date literal the server reads whatever the workstation's settings.
std::string IsoDateText(TDate day);
