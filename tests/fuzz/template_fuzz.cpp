// The template reader on any package: refused with a message, or a clean workbook — entry
// names unique, every XML part well-formed with no DOCTYPE, each sheet's rows ascending.
// The input is a zip archive as it is, or (easier to mutate) its parts as text:
//   ==> name\n<bytes>\n==> name\n<bytes> ...
#include <expat.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "DateText.h"
#include "Spreadsheet.h"
#include "XlsxSpreadsheet.h"
#include "ZipPackage.h"

// The fuzzed package is the .xlsx form itself: no office, no cache.
std::string XlsxTemplateFor(const std::string& templatePathUtf8) { return templatePathUtf8; }

namespace {

namespace fs = std::filesystem;

// The folder is made once, on the first call, and kept for the whole process. Each fuzzing process
// gets its own, so parallel ones don't overwrite each other's packages.
const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "lpu-template-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X's inside the buffer it is given, so the name has to be a writable
    // string, and it holds the real path only after this call.
    if (!mkdtemp(name.data())) std::abort();
    return fs::path(name);
  }();
  return folder;
}

// Turns the input into a package file at path. Bytes starting with "PK" are stored untouched;
// otherwise the text is cut at its markers and each piece becomes a zip entry. Text before the
// first marker is dropped, and input with no marker gives a package without entries. An
// ESpreadsheetError from the writer is left to the caller, which skips the input.
void WriteInput(const std::string& path, std::string_view data) {
  fs::remove(path);
  if (data.starts_with("PK")) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data.data(), 1, data.size(), file) != data.size() || std::fclose(file) != 0) std::abort();
    return;
  }
  xlsx::PackageWriter writer(path);
  constexpr std::string_view marker = "==> ";
  std::size_t at = data.find(marker);
  // With "==> a.xml\nX\n==> b.xml\nY", at is 0 and nameEnd 9, so the name is the 5 characters from
  // 4. The next marker's line break is at 11, so the bytes are the single "X" at 10, and the loop
  // goes on at 12. The last part runs to the end of the data.
  while (at != std::string_view::npos) {
    const std::size_t nameEnd = data.find('\n', at);
    if (nameEnd == std::string_view::npos) break;
    const std::string name(data.substr(at + marker.size(), nameEnd - at - marker.size()));
    const std::size_t next = data.find("\n" + std::string(marker), nameEnd);
    const std::string_view bytes = data.substr(nameEnd + 1, next == std::string_view::npos ? std::string_view::npos : next - nameEnd - 1);
    if (!name.empty()) writer.Add(name, bytes);
    at = next == std::string_view::npos ? next : next + 1;
  }
  writer.Close();
}

// ---- the property, checked with expat and minizip directly ------------------------------

constexpr std::string_view MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Filled by the expat handlers while one part is parsed, and judged by CheckXml afterwards. The
// flags are only ever set, so a later good row can't hide an earlier bad one.
struct PartCheck {
  bool doctype = false;
  bool worksheet = false;
  bool descending = false;
  long lastRow = 0;
  int depth = 0;
};

void OnStart(void* data, const char* name, const char** attributes) {
  auto& check = *static_cast<PartCheck*>(data);
  ++check.depth;
  const std::string_view qualified(name);
  // The namespace-aware parser reports names as URI, \x01, local name, so the check doesn't depend
  // on the prefix a part uses.
  const bool main = qualified.starts_with(MainNs) && qualified.size() > MainNs.size() && qualified[MainNs.size()] == '\x01';
  const std::string_view local = main ? qualified.substr(MainNs.size() + 1) : std::string_view();
  if (check.depth == 1 && local.starts_with("worksheet")) check.worksheet = true;
  // Rows sit at depth 3, below the worksheet root and its sheetData.
  if (!check.worksheet || check.depth != 3 || !local.starts_with("row")) return;
  // A row without an r attribute takes the number after the previous one: after r="5" it counts as
  // 6, and a following r="6" is then a repeat. As lastRow starts at 0, a number that is zero,
  // negative or unreadable fails too.
  long row = check.lastRow + 1;
  for (const char** a = attributes; *a; a += 2)
    if (std::strcmp(a[0], "r") == 0) row = std::strtol(a[1], nullptr, 10);
  if (row <= check.lastRow || row > 1048576) check.descending = true;
  check.lastRow = row;
}

void OnEnd(void* data, const char*) { --static_cast<PartCheck*>(data)->depth; }

void OnDoctype(void* data, const char*, const char*, const char*, int) { static_cast<PartCheck*>(data)->doctype = true; }

void CheckXml(const std::string& name, const std::string& text) {
  PartCheck check;
  XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
  XML_SetUserData(parser, &check);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
  // XML_TRUE marks this as the final chunk, so unclosed elements and an empty part count as not
  // well-formed.
  const bool wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!wellFormed || check.doctype || check.descending) {
    std::fprintf(stderr, "stored part %s: %s\n", name.c_str(),
                 !wellFormed ? "not well-formed" : check.doctype ? "has a DOCTYPE" : "rows not ascending");
    std::abort();
  }
}

// Reads the stored package back with minizip, not with the program's own reader, and aborts on the
// first entry that breaks the property.
void CheckStored(const std::string& path) {
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) std::abort();
  std::set<std::string> names;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    char name[4096];
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) std::abort();
    std::string folded(name);
    // Names are compared without regard to ASCII case, so "A.xml" and "a.xml" count as duplicates;
    // the suffix test below also relies on the folded name.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The added slashes let one search find ".." as the first, middle or last segment, while a
    // name such as "a..b" passes.
    const std::string segments = "/" + folded + "/";
    if (!names.insert(folded).second || folded.starts_with("/") || segments.find("/../") != std::string::npos) {
      std::fprintf(stderr, "stored entry %s: a duplicate or outside name\n", name);
      std::abort();
    }
    std::string data(info.uncompressed_size, '\0');
    // The read must return exactly the size the entry declares. Closing matters as well: after a
    // full read, minizip reports a checksum mismatch there.
    if (unzOpenCurrentFile(zip) != UNZ_OK ||
        unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size())) != static_cast<int>(data.size()) ||
        unzCloseCurrentFile(zip) != UNZ_OK)
      std::abort();
    if (folded.ends_with(".xml") || folded.ends_with(".rels")) CheckXml(name, data);
  }
  unzClose(zip);
}

// Cells of each kind, into template rows and past them, out of order within the open rows.
void Fill(SpreadsheetBook& book) {
  const char* sheets[] = {"\xCF\xF0\xE8\xED\xFF\xF2\xFB\xE5", "\xC4\xEE\xEF \xE8\xF1\xF1\xEB\xE5\xE4\xEE\xE2\xE0\xED\xE8\xFF",
                          "\xCB\xE0\xE1\xEE\xF0\xE0\xF2\xEE\xF0\xE8\xFF"};
  for (const char* sheet : sheets) {
    book.ActivateSheet(sheet);
    book.WriteCell(3, 2, std::string("period"));
    book.WriteCell(1, 2, std::string(""));
    for (int row = 5; row <= 9; ++row) {
      book.WriteCell(row, 3, static_cast<long long>(row));
      book.WriteCell(row, 2, std::string("05.01.2026"));
      book.WriteCell(row, 5, std::string("a <b> & \"c\""));
    }
    book.WriteCell(200, 1, std::string("3,25"));
  }
  // The summary sheet: its texts read, its chart pointed at rows, one of them empty.
  const std::string summary = "\xD1\xE2\xEE\xE4\xEA\xE0";
  if (const auto texts = book.SheetTexts(summary)) {
    // Rows 23 to 24 go with two labels and two counts. The second call ends at 22, before its
    // first row, with empty lists: the case of no rows.
    book.PointCharts({summary, 2, 3, 23, 24, {"a <b>", ""}, {5, 0}});
    book.PointCharts({summary, 5, 6, 23, 22, {}, {}});
  }
}

}  // namespace

// Runs once before any input. The formats are fixed here because the texts Fill writes,
// "05.01.2026" and "3,25", follow this date order and these separators.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
  return 0;
}

// Builds the package, fills and stores a workbook from it, then checks the result. Only
// ESpreadsheetError counts as a refusal; any other exception leaves the function and ends the
// fuzzer as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = (Folder() / "template.xlsx").string();
  const std::string stored = (Folder() / "stored.xlsx").string();
  try {
    WriteInput(input, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ESpreadsheetError&) {
    return 0;  // no package to make of it
  }
  // The path is the same for every input, so the previous result must go first; otherwise the
  // exists test after a refusal would see an old file.
  fs::remove(stored);
  try {
    const auto book = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(input);
    Fill(*book);
    book->StoreAs(stored);
  } catch (const ESpreadsheetError& e) {
    if (std::strlen(e.what()) == 0 || fs::exists(stored)) std::abort();  // refused, with a message and nothing stored
    return 0;
  }
  CheckStored(stored);
  return 0;
}
