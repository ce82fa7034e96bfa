#include "ZipPackage.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <ctime>

#include "Spreadsheet.h"

namespace xlsx {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct UnzipCloser {
  void operator()(void* file) const { unzClose(file); }
};

std::string ReadCurrentPart(unzFile file, const std::string& pathUtf8, const std::string& name, std::uint64_t size) {
  if (unzOpenCurrentFile(file) != UNZ_OK) throw ESpreadsheetError("Cannot read the part " + name + " of " + Quoted(pathUtf8));
  std::string data(size, '\0');
  std::size_t done = 0;
  for (;;) {
    char buffer[65536];
    const int got = unzReadCurrentFile(file, buffer, sizeof buffer);
    if (got < 0 || done + static_cast<std::size_t>(got) > size) {
      unzCloseCurrentFile(file);
      throw ESpreadsheetError("The part " + name + " of " + Quoted(pathUtf8) + " is damaged");
    }
    if (got == 0) break;
    data.replace(done, static_cast<std::size_t>(got), buffer, static_cast<std::size_t>(got));
    done += static_cast<std::size_t>(got);
  }
  // A bad checksum shows up here.
  if (unzCloseCurrentFile(file) != UNZ_OK || done != size)
    throw ESpreadsheetError("The part " + name + " of " + Quoted(pathUtf8) + " is damaged");
  return data;
}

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

constexpr std::uint64_t Zip32Limit = 0xFFFFFFFFull;

}  // namespace

std::vector<PackagePart> ReadPackage(const std::string& pathUtf8) {
  const std::unique_ptr<void, UnzipCloser> file(unzOpen64(pathUtf8.c_str()));
  if (!file) throw ESpreadsheetError("The template " + Quoted(pathUtf8) + " is not an .xlsx package");
  std::vector<PackagePart> parts;
  for (int status = unzGoToFirstFile(file.get()); status == UNZ_OK; status = unzGoToNextFile(file.get())) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(file.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      throw ESpreadsheetError("The template " + Quoted(pathUtf8) + " is damaged");
    std::string partName(name);
    if (!partName.empty() && partName.back() == '/') continue;  // a folder entry
    parts.push_back({partName, ReadCurrentPart(file.get(), pathUtf8, partName, info.uncompressed_size)});
  }
  return parts;
}

PackageWriter::PackageWriter(const std::string& pathUtf8) : path_(pathUtf8) {
  zip_ = zipOpen64(pathUtf8.c_str(), APPEND_STATUS_CREATE);
  if (!zip_) throw ESpreadsheetError("Cannot write the workbook " + Quoted(pathUtf8));
}

PackageWriter::~PackageWriter() {
  if (zip_) zipClose(zip_, nullptr);
}

void PackageWriter::Check(int result, const std::string& what) {
  if (result != ZIP_OK) throw ESpreadsheetError("Cannot write the workbook " + Quoted(path_) + " (" + what + ")");
}

void PackageWriter::Add(const std::string& name, std::string_view data) {
  const zip_fileinfo info = NowInfo();
  Check(zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED,
                              data.size() > Zip32Limit ? 1 : 0),
        name);
  Check(zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())), name);
  Check(zipCloseFileInZip(zip_), name);
}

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
      if (got < buffer.size()) {
        if (std::ferror(part.tail)) throw ESpreadsheetError("Cannot read back the sheet " + part.name);
        break;
      }
    }
  }
  Check(zipCloseFileInZipRaw64(zip_, part.size, part.crc), part.name);
}

void PackageWriter::Close() {
  void* zip = zip_;
  zip_ = nullptr;
  if (zipClose(zip, nullptr) != ZIP_OK) throw ESpreadsheetError("Cannot write the workbook " + Quoted(path_));
}

}  // namespace xlsx
