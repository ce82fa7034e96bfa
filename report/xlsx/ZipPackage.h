#pragma once
// The .xlsx package as a zip archive, over minizip.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct PackagePart {
  std::string name;  // path inside the package, e.g. "xl/workbook.xml"
  std::string data;
};

// Every part of a (small) package, in the archive's order. ESpreadsheetError when the file is
// no zip archive or a part cannot be read.
std::vector<PackagePart> ReadPackage(const std::string& pathUtf8);

// A part already deflated (raw deflate, no zlib header), as the sheets' compressors leave it.
struct DeflatedPart {
  std::string name;
  std::string head;           // compressed bytes in memory
  std::FILE* tail = nullptr;  // then the compressed bytes of this file, from its start
  std::uint32_t crc = 0;                  // of the uncompressed bytes
  std::uint64_t size = 0;                 // uncompressed
};

// Writes a new archive; nothing is left at the path unless Close succeeds.
class PackageWriter {
 public:
  explicit PackageWriter(const std::string& pathUtf8);
  ~PackageWriter();
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  void Add(const std::string& name, std::string_view data);
  void AddDeflated(const DeflatedPart& part);
  void Close();

 private:
  void Check(int result, const std::string& what);
  std::string path_;
  void* zip_ = nullptr;
};

}  // namespace xlsx
