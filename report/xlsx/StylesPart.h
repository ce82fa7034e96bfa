#pragma once
// The template's cell formats (xl/styles.xml): which of them show dates, and the date
// variants that cells written with a date get where their format shows none.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xlsx {

class StylesPart {
 public:
  // dateFormatCode: the short date as a format code, e.g. "DD\.MM\.YYYY".
  StylesPart(std::string xml, std::string dateFormatCode);
  ~StylesPart();
  StylesPart(const StylesPart&) = delete;
  StylesPart& operator=(const StylesPart&) = delete;

  int Count() const;  // cell formats in the template
  // The format a date written into a cell of this format takes: the format itself when it
  // already shows a date or time, else its variant with the short date.
  int DateFormatFor(int style);
  // The part with the variants added.
  std::string Render() const;

 private:
  struct Scan;
  std::string xml_;
  std::string dateFormatCode_;
  std::unique_ptr<Scan> scan_;
  int dateFormatId_ = 0;
  bool addFormat_ = false;
  std::vector<bool> showsDate_;       // by cell format
  std::map<int, int> dateVariants_;   // format -> its added variant
  std::vector<int> added_;            // the formats the variants were made from, in order
};

// True when a number format code shows a date or time (and not only a number).
bool FormatShowsDate(int numFmtId, const std::string& code);

}  // namespace xlsx
