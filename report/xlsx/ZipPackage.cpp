/*
 * Reads an .xlsx template as a zip archive through minizip and writes a new archive.
 * TemplatePackage checks the directory while it is constructed and keeps the accepted entries; its
 * Read and a PartReader later find a part by the directory position saved in its entry. Both use
 * the package's one descriptor, but a PartReader has its own handle and position, so it can pause
 * inside a part while others are read. PackageWriter takes parts one after another, whole, already
 * deflated or in pieces between Begin and End, and Close completes the archive. Failures surface
 * as ESpreadsheetError.
 */
#include "ZipPackage.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "Say.h"
#include "Spreadsheet.h"

namespace xlsx {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Megabytes(std::uint64_t bytes) {
  // Tenths of a megabyte, rounded to nearest by adding half of 2^20 before the shift: 1572864
  // bytes give 15, shown as "1.5 MB", and 67108864 give 640, shown as "64 MB" without a decimal.
  const std::uint64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " MB";
}

}  // namespace

// minizip reads the archive through the descriptor that was checked, not by its name again, at
// a position of each handle's own (pread), so that the sheets' readers never move one another.
struct ArchiveStream {
  int fd = -1;
  std::uint64_t position = 0;
};

namespace {

ArchiveStream& StreamOf(voidpf stream) { return *static_cast<ArchiveStream*>(stream); }
voidpf OpenStream(voidpf opaque, const void*, int) { return opaque; }
// Fills the buffer with as many pread calls as it takes, since one call may return fewer bytes
// than asked. A signal repeats the call; end of file or an error ends the loop, so minizip learns
// of either only from a count below size.
uLong ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
  ArchiveStream& s = StreamOf(stream);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(s.fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(s.position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  s.position += done;
  return static_cast<uLong>(done);
}
uLong WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T TellStream(voidpf, voidpf stream) { return StreamOf(stream).position; }
long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveStream& s = StreamOf(stream);
  if (origin == ZLIB_FILEFUNC_SEEK_SET) {
    s.position = offset;
  } else if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    // The offset is unsigned, but a step backwards still works: a negative value converted to 64
    // bits wraps round in the addition and lands below the old position.
    s.position += offset;
  } else {
    struct stat status {};
    if (::fstat(s.fd, &status) != 0) return -1;
    s.position = static_cast<std::uint64_t>(status.st_size) + offset;
  }
  return 0;
}
int CloseStream(voidpf, voidpf) { return 0; }  // the package closes the descriptor
int ErrorStream(voidpf, voidpf) { return 0; }

// Opens a minizip handle over the stream. The name passed to minizip plays no part, because
// OpenStream returns the opaque pointer, which is the stream itself. The stream must therefore
// outlive the handle; both classes declare stream_ before handle_, so the handle is destroyed
// first. Null means that minizip found no archive it could read.
void* OpenArchive(ArchiveStream& stream) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenStream;
  functions.zread_file = ReadStream;
  functions.zwrite_file = WriteStream;
  functions.ztell64_file = TellStream;
  functions.zseek64_file = SeekStream;
  functions.zclose_file = CloseStream;
  functions.zerror_file = ErrorStream;
  functions.opaque = &stream;
  return unzOpen2_64("", &functions);
}

// Part names are compared without regard to ASCII case.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return folded;
}

// Why a name cannot be a part's, or "".
std::string NameFault(std::string_view name) {
  if (name.empty()) return say::Tr(LPU_TEXT("xlsx", "an entry without a name"));
  if (name.front() == '/') return say::Tr(LPU_TEXT("xlsx", "an entry with an absolute name"));
  if (name.find('\\') != std::string_view::npos) return say::Tr(LPU_TEXT("xlsx", "an entry named with a backslash"));
  // Takes the name apart at the slashes. The loop also runs with start equal to the size, so that
  // a trailing slash yields a last, empty segment: "xl/" is cut into "xl" and "" and refused,
  // while "xl/a" ends after "a".
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view segment = name.substr(start, end - start);
    if (segment == "..") return say::Tr(LPU_TEXT("xlsx", "an entry that climbs out of the package"));
    if (segment.empty() || segment == ".")
      return say::Tr(LPU_TEXT("xlsx", "an entry with an empty or \".\" folder in its name"));
    start = end + 1;
  }
  return {};
}

}  // namespace

// Each check throws, and the members built so far then close the handle and the descriptor. The
// object thus exists only with a directory that passed in full, and Read and PartReader rely on
// the sizes and positions recorded here.
TemplatePackage::TemplatePackage(const std::string& pathUtf8, const PackageLimits& limits) : path_(pathUtf8) {
  const std::string quoted = Quoted(pathUtf8);
  // Without O_NONBLOCK a FIFO would hold the open until someone writes to it.
  fd_.fd = ::open(pathUtf8.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_.fd < 0)
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "The template %1 cannot be read: %2"), {quoted, std::strerror(errno)}));
  struct stat status {};
  // The type is asked of the open descriptor, not of the path, so the answer holds for the very
  // file that is read afterwards.
  if (::fstat(fd_.fd, &status) != 0 || !S_ISREG(status.st_mode))
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template %1 is not a regular file"), {quoted}));
  stream_ = std::make_unique<ArchiveStream>(ArchiveStream{fd_.fd, 0});
  handle_.reset(OpenArchive(*stream_));
  zip_ = handle_.get();
  if (!zip_)
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template %1 is not an .xlsx package"), {quoted}));
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip_, &global) != UNZ_OK)
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template %1 is damaged"), {quoted}));
  if (global.number_entry > limits.entries)
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "The template %1 has %2 entries, more than the %3 a template may have"),
                    {quoted, std::to_string(global.number_entry), std::to_string(limits.entries)}));
  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (int status = unzGoToFirstFile(zip_); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip_)) {
    if (status != UNZ_OK)
      throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template %1 is damaged"), {quoted}));
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template %1 is damaged"), {quoted}));
    // minizip ends the name with a null only when it fits, so the length is tested first and
    // strlen never runs on an unterminated buffer. A strlen that differs from the stored length
    // means a null inside the name, which would otherwise cut it short.
    if (info.size_filename >= sizeof name || std::strlen(name) != info.size_filename)
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx", "The template %1 has an entry whose name cannot be a part's"), {quoted}));
    const std::string entryName(name);
    // Skipped before the name checks, since NameFault would refuse the trailing slash. Such an
    // entry gets no place in entries_ or folded_, though it did count towards limits.entries.
    if (entryName.ends_with('/') && info.uncompressed_size == 0) continue;  // a folder entry
    const auto refuse = [&](const std::string& what) {
      return ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx", "The template %1 has %2: \"%3\""), {quoted, what, entryName}));
    };
    if (const std::string fault = NameFault(entryName); !fault.empty()) throw refuse(fault);
    // The folded name goes into the set, so "xl/Workbook.xml" after "xl/workbook.xml" is a
    // duplicate, while entries_ keeps the spelling of the archive.
    if (!seen.insert(Folded(entryName)).second) throw refuse(say::Tr(LPU_TEXT("xlsx", "the same part twice")));
    if (info.flag & 1) throw refuse(say::Tr(LPU_TEXT("xlsx", "an encrypted part")));
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
      throw refuse(say::Tr(LPU_TEXT("xlsx", "a part compressed in a way .xlsx does not use")));
    if (info.uncompressed_size > limits.partBytes)
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx",
                               "The template %1: its part \"%2\" would be %3 once inflated, more than the %4 a "
                               "template's part may have"),
                      {quoted, entryName, Megabytes(info.uncompressed_size), Megabytes(limits.partBytes)}));
    // Whole-number division, so only a quotient of at least ratio + 1 is refused. With the default
    // limits, 2097152 bytes from 10000 give 209 and are refused; from 10485 they give 200 and
    // pass. The max avoids dividing by zero when the compressed size is 0.
    if (info.uncompressed_size > limits.ratioFloor && info.uncompressed_size / std::max<std::uint64_t>(info.compressed_size, 1) > limits.ratio)
      throw ESpreadsheetError(say::Format(
          LPU_TEXT("xlsx",
                   "The template %1: its part \"%2\" inflates %3 times, more than a spreadsheet's parts do (%4)"),
          {quoted, entryName, std::to_string(info.uncompressed_size / std::max<std::uint64_t>(info.compressed_size, 1)),
           std::to_string(limits.ratio)}));
    // The part's own limit was checked before this addition, so with the default limits the sum
    // stays far from overflowing before it is compared.
    total += info.uncompressed_size;
    if (total > limits.totalBytes)
      throw ESpreadsheetError(say::Format(
          LPU_TEXT("xlsx", "The template %1 would be more than %2 once inflated, more than a template may have"),
          {quoted, Megabytes(limits.totalBytes)}));
    // The place refers to the archive's directory, not to this handle, which is why a PartReader
    // can use it on a handle of its own.
    unz64_file_pos place{};
    if (unzGetFilePos64(zip_, &place) != UNZ_OK)
      throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template %1 is damaged"), {quoted}));
    entries_.push_back({entryName, info.uncompressed_size, info.compressed_size, place.pos_in_zip_directory, place.num_of_file});
  }
  // A std::set iterates in sorted order, which the binary search in HasPart depends on.
  folded_.assign(seen.begin(), seen.end());
}

bool TemplatePackage::HasPart(const std::string& name) const {
  return std::binary_search(folded_.begin(), folded_.end(), Folded(name));
}

TemplatePackage::~TemplatePackage() = default;

TemplatePackage::Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

void TemplatePackage::Closer::operator()(void* zip) const { unzClose(zip); }

// Unlike HasPart, this compares the exact spelling, so a part that HasPart reports may still give
// null here. The pointer stays valid as long as the package, because entries_ is filled only in
// the constructor.
const TemplatePackage::Entry* TemplatePackage::Find(const std::string& name) const {
  for (const Entry& entry : entries_)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Uses the package's shared handle, which has one current part at a time, so sink must not call
// Read on the same package. The checksum is known only at the end: sink may already have received
// bytes when the part turns out to be damaged.
void TemplatePackage::Read(const Entry& entry, const std::function<void(std::string_view)>& sink) {
  const auto damaged = [&] {
    return ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "The part %1 of the template \"%2\" is damaged"), {entry.name, path_}));
  };
  unz64_file_pos place{entry.position, entry.number};
  if (unzGoToFilePos64(zip_, &place) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) throw damaged();
  std::uint64_t done = 0;
  try {
    std::string buffer(65536, '\0');
    for (;;) {
      const int got = unzReadCurrentFile(zip_, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (got < 0) throw damaged();
      if (got == 0) break;
      done += static_cast<std::uint64_t>(got);
      // Tested before sink is called, so sink never receives more bytes than the directory
      // promised.
      if (done > entry.size) throw damaged();
      sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
  } catch (...) {
    // An exception from sink also comes through here; the part is closed so that the handle is
    // ready for the next Read.
    unzCloseCurrentFile(zip_);
    throw;
  }
  // A bad checksum shows up here.
  if (unzCloseCurrentFile(zip_) != UNZ_OK || done != entry.size) throw damaged();
}

std::string TemplatePackage::ReadWhole(const Entry& entry) {
  std::string data;
  // The size comes from the directory, but the constructor has already held it to
  // limits.partBytes.
  data.reserve(static_cast<std::size_t>(entry.size));
  Read(entry, [&data](std::string_view piece) { data.append(piece); });
  return data;
}

PartReader::PartReader(const TemplatePackage& package, const TemplatePackage::Entry& entry)
    : path_(package.Path()), name_(entry.name), size_(entry.size),
      stream_(std::make_unique<ArchiveStream>(ArchiveStream{package.Fd(), 0})), buffer_(65536, '\0') {
  // If this constructor throws, the destructor does not run, but handle_ is already a member and
  // closes the archive. open_ is set only once the part is really open.
  handle_.reset(OpenArchive(*stream_));
  unz64_file_pos place{entry.position, entry.number};
  if (!handle_ || unzGoToFilePos64(handle_.get(), &place) != UNZ_OK || unzOpenCurrentFile(handle_.get()) != UNZ_OK) Damaged();
  open_ = true;
  // Empties the buffer but keeps its memory. With bufferStart_ and position_ both 0, the first
  // CopyUntil finds nothing buffered and inflates the first block.
  buffer_.resize(0);
}

PartReader::~PartReader() {
  if (open_) unzCloseCurrentFile(handle_.get());
}

void PartReader::Damaged() const {
  throw ESpreadsheetError(
      say::Format(LPU_TEXT("xlsx", "The part %1 of the template \"%2\" is damaged"), {name_, path_}));
}

// buffer_ is a window on the inflated part that starts at bufferStart_, and position_ moves
// through it. With full blocks, CopyUntil(70000) from the start passes 65536 bytes, refills, and
// passes 4464 more; the rest of that block stays for the next call. An end at or before position_
// does nothing.
void PartReader::CopyUntil(std::uint64_t end, const std::function<void(std::string_view)>& sink) {
  if (end > size_) Damaged();
  while (position_ < end) {
    if (position_ >= bufferStart_ + buffer_.size()) {
      // Advanced before the resize, while buffer_.size() is still the length of the block just
      // used up.
      bufferStart_ += buffer_.size();
      buffer_.resize(65536);
      const int got = unzReadCurrentFile(handle_.get(), buffer_.data(), static_cast<unsigned>(buffer_.size()));
      buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      // The end of the data counts as damage too: end lies within the size from the directory, so
      // more bytes were due.
      if (got <= 0) Damaged();
    }
    const std::uint64_t until = std::min(end, bufferStart_ + buffer_.size());
    if (sink) sink(std::string_view(buffer_).substr(position_ - bufferStart_, until - position_));
    position_ = until;
  }
}

void PartReader::Copy(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& sink) {
  if (offset < position_)
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "The part %1 of the template \"%2\" is damaged"), {name_, path_}));
  // The gap is inflated and dropped, because a deflated part cannot be entered in the middle. This
  // is also why an offset behind position_ is refused.
  CopyUntil(offset, {});
  CopyUntil(offset + length, sink);
}

// Must be the last call on the reader, since it closes the part. It is also the only place where
// the checksum result is looked at; a reader destroyed earlier ignores it.
void PartReader::CopyRest(const std::function<void(std::string_view)>& sink) {
  CopyUntil(size_, sink);
  char probe = 0;
  // Nothing past the size the directory gives, and a checksum that holds.
  const bool more = unzReadCurrentFile(handle_.get(), &probe, 1) != 0;
  // Cleared before the close, so that the destructor does not close the part again when Damaged
  // throws.
  open_ = false;
  if (unzCloseCurrentFile(handle_.get()) != UNZ_OK || more) Damaged();
}

std::vector<PackagePart> ReadPackage(const std::string& pathUtf8) {
  TemplatePackage package(pathUtf8);
  std::vector<PackagePart> parts;
  for (const TemplatePackage::Entry& entry : package.Entries()) parts.push_back({entry.name, package.ReadWhole(entry)});
  return parts;
}

namespace {

// The current local time as an entry's date. minizip takes the month from 0 as std::tm has it, but
// is given the full year, hence the 1900 added to tm_year.
zip_fileinfo NowInfo() {
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  return info;
}

// The largest size that a zip header's 32-bit field can hold. Beyond it an entry needs the zip64
// form, which has to be chosen when the entry is opened, before its data is written.
constexpr std::uint64_t Zip32Limit = 0xFFFFFFFFull;

}  // namespace

PackageWriter::PackageWriter(const std::string& pathUtf8) : path_(pathUtf8) {
  // APPEND_STATUS_CREATE starts a new archive, so a file already at the path is overwritten.
  zip_ = zipOpen64(pathUtf8.c_str(), APPEND_STATUS_CREATE);
  if (!zip_) throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "Cannot write the workbook \"%1\""), {pathUtf8}));
}

PackageWriter::~PackageWriter() {
  if (zip_) zipClose(zip_, nullptr);
}

void PackageWriter::Check(int result, const std::string& what) {
  if (result != ZIP_OK)
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "Cannot write the workbook \"%1\" (%2)"), {path_, what}));
}

void PackageWriter::Add(const std::string& name, std::string_view data) {
  const zip_fileinfo info = NowInfo();
  Check(zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED,
                              data.size() > Zip32Limit ? 1 : 0),
        name);
  Check(zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())), name);
  Check(zipCloseFileInZip(zip_), name);
}

// The 1 after Z_BEST_SPEED opens the entry as raw: minizip stores the bytes as they come and
// cannot work out the checksum or the inflated size, so both are handed over at the close. The
// tail file is read but not closed; it stays the caller's.
void PackageWriter::AddDeflated(const DeflatedPart& part) {
  const zip_fileinfo info = NowInfo();
  Check(zipOpenNewFileInZip2_64(zip_, part.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_BEST_SPEED, 1, part.size > Zip32Limit ? 1 : 0),
        part.name);
  Check(zipWriteInFileInZip(zip_, part.head.data(), static_cast<unsigned>(part.head.size())), part.name);
  if (part.tail) {
    std::rewind(part.tail);
    std::string buffer(1 << 20, '\0');
    for (;;) {
      const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), part.tail);
      if (got > 0) Check(zipWriteInFileInZip(zip_, buffer.data(), static_cast<unsigned>(got)), part.name);
      // A short read means the end of the file or an error, and ferror tells which. A file of
      // exactly 1 MiB takes a second read that returns 0 and ends the loop.
      if (got < buffer.size()) {
        if (std::ferror(part.tail))
          throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "Cannot read back the sheet %1"), {part.name}));
        break;
      }
    }
  }
  Check(zipCloseFileInZipRaw64(zip_, part.size, part.crc), part.name);
}

// sizeHint only decides on the zip64 form, so it must exceed Zip32Limit if the part may. The name
// is kept for the messages of Write and End. minizip has one open entry at a time, so no other
// part may be added before End.
void PackageWriter::Begin(const std::string& name, std::uint64_t sizeHint) {
  const zip_fileinfo info = NowInfo();
  current_ = name;
  Check(zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED,
                              sizeHint > Zip32Limit ? 1 : 0),
        name);
}

void PackageWriter::Write(std::string_view piece) {
  Check(zipWriteInFileInZip(zip_, piece.data(), static_cast<unsigned>(piece.size())), current_);
}

void PackageWriter::End() { Check(zipCloseFileInZip(zip_), current_); }

void PackageWriter::Close() {
  void* zip = zip_;
  // Cleared first because zipClose frees the handle even when it fails; the destructor then leaves
  // it alone.
  zip_ = nullptr;
  if (zipClose(zip, nullptr) != ZIP_OK)
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "Cannot write the workbook \"%1\""), {path_}));
}

}  // namespace xlsx
