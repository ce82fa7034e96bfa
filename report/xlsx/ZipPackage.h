#pragma once
// The .xlsx package as a zip archive, over minizip.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct ArchiveStream;

// A template is outside input and a small file: what its parts may inflate to.
struct PackageLimits {
  std::uint64_t partBytes = 64ull << 20;   // each part, inflated
  std::uint64_t totalBytes = 128ull << 20; // all parts together, inflated
  std::uint64_t ratio = 200;               // inflated / compressed, for a part past ratioFloor
  std::uint64_t ratioFloor = 1ull << 20;
  std::uint64_t entries = 10000;
};

// A template package, open for reading. The directory is checked when it opens: a regular
// file, a zip archive, entry names unique (as the format compares them, without regard to
// case), none leaving the package (no "..", no absolute or backslash names), no part larger
// or more compressed than the limits allow. Parts are inflated as streams.
class TemplatePackage {
 public:
  explicit TemplatePackage(const std::string& pathUtf8, const PackageLimits& limits = {});
  ~TemplatePackage();
  TemplatePackage(const TemplatePackage&) = delete;
  TemplatePackage& operator=(const TemplatePackage&) = delete;

  struct Entry {
    std::string name;
    std::uint64_t size = 0;        // inflated, as the directory says
    std::uint64_t compressed = 0;
    std::uint64_t position = 0, number = 0;  // minizip's place of the entry
  };
  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry* Find(const std::string& name) const;
  // As the format compares part names: without regard to ASCII case.
  bool HasPart(const std::string& name) const;
  const std::string& Path() const { return path_; }

  // The part's bytes in pieces, as they are inflated; ESpreadsheetError naming the part when
  // it is damaged or holds more than the directory says.
  void Read(const Entry& entry, const std::function<void(std::string_view)>& sink);
  std::string ReadWhole(const Entry& entry);

  // For the part readers: every handle is closed on every way out, a refusal in a constructor too.
  struct Closer {
    void operator()(void* zip) const;
  };
  struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
  };
  int Fd() const { return fd_.fd; }

 private:
  std::string path_;
  Descriptor fd_;
  std::unique_ptr<ArchiveStream> stream_;
  std::unique_ptr<void, Closer> handle_;
  void* zip_ = nullptr;  // the same handle
  std::vector<Entry> entries_;
  std::vector<std::string> folded_;  // the names, sorted, in lower case
};

// One part read forward once, on a handle of its own: a sheet's writer copies the template's
// rows from it as it goes, so that no sheet is held whole. The package must outlive it.
class PartReader {
 public:
  PartReader(const TemplatePackage& package, const TemplatePackage::Entry& entry);
  ~PartReader();
  PartReader(const PartReader&) = delete;
  PartReader& operator=(const PartReader&) = delete;

  // Passes the bytes from where the reader stands up to `end` to sink (none: skips them);
  // ESpreadsheetError naming the part when it is damaged or shorter.
  void CopyUntil(std::uint64_t end, const std::function<void(std::string_view)>& sink);
  // Copies the rest and checks the part's checksum.
  void CopyRest(const std::function<void(std::string_view)>& sink);
  // The bytes [offset, offset + length), at or past where the reader stands.
  void Copy(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& sink);
  std::uint64_t Position() const { return position_; }

 private:
  [[noreturn]] void Damaged() const;
  std::string path_, name_;
  std::uint64_t size_ = 0;
  std::unique_ptr<ArchiveStream> stream_;
  std::unique_ptr<void, TemplatePackage::Closer> handle_;
  bool open_ = false;
  std::string buffer_;
  std::uint64_t bufferStart_ = 0;  // the part's offset of buffer_[0]
  std::uint64_t position_ = 0;
};

struct PackagePart {
  std::string name;  // path inside the package, e.g. "xl/workbook.xml"
  std::string data;
};

// Every part of a (small) package, in the archive's order, read with the checks above.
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
  // A part written in pieces: Begin, any number of Write, End.
  void Begin(const std::string& name, std::uint64_t sizeHint);
  void Write(std::string_view piece);
  void End();
  void Close();

 private:
  void Check(int result, const std::string& what);
  std::string path_;
  std::string current_;
  void* zip_ = nullptr;
};

}  // namespace xlsx
