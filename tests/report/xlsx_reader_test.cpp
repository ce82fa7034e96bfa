// The office-free writer's template reader, on templates written the way other tools write
// them and on damaged ones: each is filled and opens in LibreOffice, or is refused with a
// message that says what is wrong, at once and without a workbook left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DateText.h"
#include "Encoding.h"
#include "LibreOffice.h"
#include "Spreadsheet.h"
#include "TestDatabase.h"
#include "WorkbookReader.h"
#include "XlsxSpreadsheet.h"
#include "XmlScan.h"
#include "ZipPackage.h"

namespace {

namespace fs = std::filesystem;

// The template of the build itself. The cases damage copies of it in memory, never the file.
const std::string kTemplateXlsx = LPU_BINARY_DIR "/bin/Отчёт ЛПУ.xlsx";
// A std::string, so that it can be joined with + to the literals around it.
const std::string kMain = std::string(xlsx::MainNs);

using Parts = std::vector<xlsx::PackagePart>;

// The reference points into the vector: adding or erasing parts makes it invalid, so copy the text
// first if the list is to grow. Names match exactly, case included, and of two equal names the
// first is found.
std::string& PartNamed(Parts& parts, const std::string& name) {
  for (auto& part : parts)
    if (part.name == name) return part.data;
  throw std::runtime_error("no part " + name);
}

// Changes the first occurrence only. Throwing when there is none keeps a case from quietly testing
// an unchanged template. The closing quote in a text such as r="1" matters: without it, row 10
// could match too.
void Replace(std::string& text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  if (at == std::string::npos) throw std::runtime_error("not found: " + what);
  text.replace(at, what.size(), with);
}

// Every element of the main namespace named with `prefix`, as some generators write a part.
std::string Prefixed(const std::string& xml, const std::string& prefix) {
  std::string out;
  for (std::size_t i = 0; i < xml.size(); ++i) {
    out += xml[i];
    // Declarations, comments and processing instructions have no element name to prefix. In
    // well-formed XML a bare < does not occur in text, so any other one starts a tag.
    if (xml[i] != '<' || i + 1 >= xml.size() || xml[i + 1] == '?' || xml[i + 1] == '!') continue;
    std::size_t name = i + 1;
    // The slash of a closing tag is copied before the prefix goes in, which turns /row into
    // /x:row.
    if (xml[name] == '/') out += xml[name++];
    const std::size_t end = xml.find_first_of(" />", name);
    // A name that already has a prefix belongs to a namespace of its own choice and stays as it
    // is.
    if (xml.substr(name, end - name).find(':') == std::string::npos) out += prefix + ":";
    // The loop's ++i then lands on the first letter of the name. For a closing tag this also steps
    // over the slash, which would otherwise be copied twice.
    i = name - 1;
  }
  // Binds the prefix in place of the default namespace; with the old declaration left, the new
  // prefix would be undeclared. Attributes get no prefix, because a default namespace does not
  // apply to them.
  Replace(out, " xmlns=\"" + kMain + "\"", " xmlns:" + prefix + "=\"" + kMain + "\"");
  return out;
}

// Raw deflate of a text, for parts whose directory entry a test writes itself.
std::string Deflated(const std::string& text) {
  // Zeroed, so that zlib uses its own allocation functions.
  z_stream z{};
  // The negative window size asks for raw deflate, without zlib's header and trailer, which is
  // what a zip entry holds.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst case, so a single call with Z_FINISH can write everything; the
  // string is cut to the real length afterwards.
  std::string out(deflateBound(&z, text.size()), '\0');
  // The cast is for zlib's signature only: the input is read, not written.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A part whose directory entry says `claimedSize` whatever it holds.
struct Claimed {
  std::string name, text;
  // The messages count an MB as 1048576 bytes: a claim of 3750000000 reads as 3576.3 MB, and 100
  // << 20 as 100 MB.
  std::uint64_t claimedSize;
};

// The ordinary parts go in first, then the claimed ones, whose entries are filled in by hand
// because Add takes just a name and the data.
void WritePackage(const std::string& path, const Parts& parts, const std::vector<Claimed>& claimed = {}) {
  xlsx::PackageWriter writer(path);
  for (const auto& part : parts) writer.Add(part.name, part.data);
  for (const Claimed& c : claimed) {
    xlsx::DeflatedPart part;
    part.name = c.name;
    part.head = Deflated(c.text);
    // The checksum is that of the real text, so the size is the only field that can be untrue.
    part.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(c.text.data()), c.text.size()));
    part.size = c.claimedSize;
    writer.AddDeflated(part);
  }
  writer.Close();
}

// Returns a copy to work from, unlike the lambda of the same purpose in Cases, whose reference
// lets a case edit the part.
std::string Sheet1(Parts& parts) { return PartNamed(parts, "xl/worksheets/sheet1.xml"); }

// A change edits the parts read from the template and may add claimed ones. The refusal is a piece
// of the message, not the whole of it, so it should be long enough to tell this fault from others.
struct Case {
  const char* what;
  std::function<void(Parts&, std::vector<Claimed>&)> change;
  std::string refusal;  // "" when the template is to be filled
};

// Ten times ten times "lol": lol2 would expand to 300 characters. That is small, but the expected
// refusal is for the DOCTYPE itself, before any size matters.
const std::string kBillionLaughs =
    "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">]>";

std::vector<Case> Cases() {
  // The return type is spelled out, since a lambda would otherwise return a copy and the edits
  // would be lost. The cases capture it by value because they outlive this function.
  const auto sheet = [](Parts& p) -> std::string& { return PartNamed(p, "xl/worksheets/sheet1.xml"); };
  return {
      {"main namespace bound to a prefix in every part the writer edits",
       [](Parts& p, auto&) {
         // The remaining parts keep the default namespace, so the writer meets both styles in one
         // package.
         for (const char* name : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
                                  "xl/workbook.xml", "xl/styles.xml"})
           PartNamed(p, name) = Prefixed(PartNamed(p, name), "x");
       },
       ""},
      {"one prefixed, self-closed row in an unprefixed sheet",
       [sheet](Parts& p, auto&) {
         // Bound to the same namespace as the default one, so y:row and row are the same element
         // under two spellings.
         Replace(sheet(p), "<worksheet ", "<worksheet xmlns:y=\"" + kMain + "\" ");
         // Row 7 is the one the test writes to, so the writer has to open this self-closed row and
         // use its prefix for the cells.
         Replace(sheet(p), "</sheetData>", "<y:row r=\"7\" ht=\"20\" customHeight=\"1\"/></sheetData>");
       },
       ""},
      {"a self-closed prefixed cell data that declares its own prefix",
       [](Parts& p, auto&) {
         std::string& xml = PartNamed(p, "xl/worksheets/sheet3.xml");
         const std::size_t start = xml.find("<sheetData>"), end = xml.find("</sheetData>");
         // 12 is the length of the closing sheetData tag, so the range runs through its end. The
         // prefix is declared on the element itself and is known only inside it; a cell can be
         // written only once this empty element has been opened.
         xml.replace(start, end + 12 - start, "<z:sheetData xmlns:z=\"" + kMain + "\"/>");
       },
       ""},
      {"Strict Open XML namespaces",
       [](Parts& p, auto&) {
         for (auto& part : p) {
           // Both namespaces change in every part. The second is also the beginning of the
           // relationship types, so those become Strict along with it.
           for (const auto& [from, to] : {std::pair<std::string, std::string>{kMain, std::string(xlsx::StrictMainNs)},
                                          {std::string(xlsx::DocumentRelationshipsNs), std::string(xlsx::StrictDocumentRelationshipsNs)}})
             for (std::size_t at = part.data.find(from); at != std::string::npos; at = part.data.find(from, at + to.size()))
               part.data.replace(at, from.size(), to);
         }
       },
       ""},
      {"a relationship naming its part in another case",
       [](Parts& p, auto&) { Replace(PartNamed(p, "_rels/.rels"), "Target=\"docProps/app.xml\"", "Target=\"docProps/App.xml\""); },
       ""},
      {"an internal entity used in a row",
       [sheet](Parts& p, auto&) {
         // The declaration has to stand before the root element. If the entity were expanded it
         // would give an acceptable row 7, so the refusal rests on the DOCTYPE alone.
         Replace(sheet(p), "<worksheet ", "<!DOCTYPE worksheet [<!ENTITY r7 \"<row r='7'/>\">]><worksheet ");
         Replace(sheet(p), "</sheetData>", "&r7;</sheetData>");
       },
       "xl/worksheets/sheet1.xml has a document type declaration (DOCTYPE)"},
      {"a billion laughs in the shared strings",
       [](Parts& p, auto&) {
         std::string& xml = PartNamed(p, "xl/sharedStrings.xml");
         Replace(xml, "<sst ", kBillionLaughs + "<sst ");
         // The reference that would set off the expansion, placed in an item of its own at the
         // end.
         Replace(xml, "</sst>", "<si><t>&lol2;</t></si></sst>");
       },
       "xl/sharedStrings.xml has a document type declaration (DOCTYPE)"},
      {"the same part twice, an empty copy first",
       [](Parts& p, auto&) { p.insert(p.begin(), {"xl/worksheets/sheet1.xml", ""}); },
       "has the same part twice: \"xl/worksheets/sheet1.xml\""},
      {"the same part twice in another case",
       [](Parts& p, auto&) { p.push_back({"XL/Workbook.xml", "<x/>"}); },
       "has the same part twice: \"XL/Workbook.xml\""},
      {"a name that climbs out", [](Parts& p, auto&) { p.push_back({"../../evil.txt", "evil"}); },
       "has an entry that climbs out of the package: \"../../evil.txt\""},
      {"a name that climbs out from inside", [](Parts& p, auto&) { p.push_back({"xl/../../evil.txt", "evil"}); },
       "climbs out of the package"},
      {"an absolute name", [](Parts& p, auto&) { p.push_back({"/x/evil.txt", "evil"}); },
       "has an entry with an absolute name: \"/x/evil.txt\""},
      {"a backslash name", [](Parts& p, auto&) { p.push_back({"xl\\evil.txt", "evil"}); }, "named with a backslash"},
      {"a part the relationships name is missing",
       [](Parts& p, auto&) { std::erase_if(p, [](const auto& part) { return part.name == "xl/worksheets/sheet2.xml"; }); },
       "name the part \"xl/worksheets/sheet2.xml\", which the package lacks"},
      {"a relationship that leaves the package",
       [](Parts& p, auto&) {
         // Targets count from the workbook's folder: the first step up leads from xl to the
         // package root, the second out of it. A single one would still be inside.
         Replace(PartNamed(p, "xl/_rels/workbook.xml.rels"), "Target=\"sharedStrings.xml\"", "Target=\"../../sharedStrings.xml\"");
       },
       "outside the package"},
      {"an XML part that is not well-formed", [](Parts& p, auto&) { PartNamed(p, "docProps/app.xml") += "<"; },
       "docProps/app.xml is not well-formed XML"},
      {"a bomb: a part that inflates to 100 MB",
       [](Parts&, std::vector<Claimed>& c) { c.push_back({"xl/media/bomb.bin", std::string(100 << 20, '\0'), 100ull << 20}); },
       "its part \"xl/media/bomb.bin\" would be 100 MB once inflated, more than the 64 MB"},
      {"a part 1000 times smaller compressed",
       [](Parts&, std::vector<Claimed>& c) { c.push_back({"xl/media/dense.bin", std::string(10 << 20, ' '), 10ull << 20}); },
       "inflates 1"},
      {"a header that claims 3.75 GB",
       [](Parts&, std::vector<Claimed>& c) { c.push_back({"xl/media/lie.bin", "small", 3750000000ull}); },
       "would be 3576.3 MB once inflated"},
      {"a header that claims less than the part holds",
       [](Parts&, std::vector<Claimed>& c) { c.push_back({"xl/media/lie.bin", std::string(100000, 'x'), 100}); },
       "The part xl/media/lie.bin of the template"},
      {"template rows out of order",
       [sheet](Parts& p, auto&) { Replace(sheet(p), "<row r=\"1\"", "<row r=\"4\"/><row r=\"1\""); },
       "sheet \"Принятые\" (xl/worksheets/sheet1.xml) has row 1 after row 4"},
      {"a template row twice",
       [sheet](Parts& p, auto&) { Replace(sheet(p), "<row r=\"3\"", "<row r=\"1\"/><row r=\"3\""); },
       "sheet \"Принятые\" (xl/worksheets/sheet1.xml) has row 1 twice"},
      {"a template row past the last row",
       [sheet](Parts& p, auto&) { Replace(sheet(p), "</sheetData>", "<row r=\"1048577\"/></sheetData>"); },
       "has a row numbered \"1048577\""},
      {"template cells out of order",
       [sheet](Parts& p, auto&) { Replace(sheet(p), "<c r=\"C5\"", "<c r=\"A5\"/><c r=\"C5\""); },
       "has in row 5 the cell A5 after a cell further right"},
      {"a template cell of another row",
       [sheet](Parts& p, auto&) { Replace(sheet(p), "<c r=\"B3\"", "<c r=\"B4\""); }, "has in row 3 the cell B4"},
      {"a sheet named by a relationship that is not there",
       [](Parts& p, auto&) {
         // The workbook still says rId5, which now leads nowhere.
         Replace(PartNamed(p, "xl/_rels/workbook.xml.rels"), "Id=\"rId5\"", "Id=\"rId8\"");
         // A second disturbance, in the rows of sheet4.xml: the message expected is still the one
         // about the relationship, so that has to be reported first.
         Replace(PartNamed(p, "xl/worksheets/sheet4.xml"), "<row r=\"8\"", "<row r=\"1\"");
       },
       "its sheet \"Сводка\" names the relationship \"rId5\", which the workbook's relationships lack"},
      {"a sheet named by a relationship to no sheet",
       [](Parts& p, auto&) { Replace(PartNamed(p, "xl/workbook.xml"), "r:id=\"rId5\"", "r:id=\"rId6\""); },
       "its sheet \"Сводка\" names by \"rId6\" the part \"xl/sharedStrings.xml\", which is no sheet"},
      {"a worksheet no sheet names, its rows out of order",
       [](Parts& p, auto&) {
         // A copy, for two reasons: the sheet in use must stay in order, and push_back may move
         // the parts that a reference would point into.
         std::string orphan = PartNamed(p, "xl/worksheets/sheet3.xml");
         Replace(orphan, "<row r=\"1\"", "<row r=\"9\"/><row r=\"1\"");
         p.push_back({"xl/worksheets/sheet9.xml", orphan});
       },
       "worksheet part xl/worksheets/sheet9.xml, which no sheet names, has row 1 after row 9"},
      {"a worksheet in place of a relationships part, its rows out of order",
       [](Parts& p, auto&) {
         std::string orphan = PartNamed(p, "xl/worksheets/sheet3.xml");
         Replace(orphan, "<row r=\"1\"", "<row r=\"9\"/><row r=\"1\"");
         // The name says relationships but the content is a worksheet, and the expected message
         // calls it one: the content has to decide, not the name.
         p.push_back({"xl/worksheets/_rels/sheet3.xml.rels", orphan});
       },
       "worksheet part xl/worksheets/_rels/sheet3.xml.rels, which no sheet names, has row 1 after row 9"},
      {"a worksheet no sheet names, in order",
       [](Parts& p, auto&) { p.push_back({"xl/worksheets/sheet9.xml", PartNamed(p, "xl/worksheets/sheet3.xml")}); }, ""},
      {"a sheet in UTF-16",
       [sheet](Parts& p, auto&) { Replace(sheet(p), "encoding=\"UTF-8\"", "encoding=\"UTF-16\""); },
       "xl/worksheets/sheet1.xml"},
  };
}

class TemplateReader : public ::testing::Test {
 protected:
  // The date text that the test writes is day first with dots, so it becomes a date only under
  // such formats.
  void SetUp() override { SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','}); }
  // A member, so each test gets a directory of its own.
  lpu_test::TempDir dir_;
};

// A filled workbook: every XML part parses with a strict, namespace-aware parser, names are
// unique, and LibreOffice reads what was written.
void ExpectSound(const std::string& stored) {
  const Parts parts = xlsx::ReadPackage(stored);
  struct Nothing final : xlsx::XmlVisitor {
    void Start(const xlsx::XmlTag&) override {}
    void End(const xlsx::XmlTag&, const xlsx::XmlTag&) override {}
  } nothing;
  for (const auto& part : parts) {
    if (part.name.ends_with(".xml") || part.name.ends_with(".rels")) {
      EXPECT_NO_THROW(xlsx::ScanXml(part.data, part.name, nothing)) << part.name;
    }
  }
  const WorkbookCells cells = ReadWorkbookCells(stored);
  const WorkbookSheet* first = cells.Sheet("Принятые");
  const WorkbookSheet* third = cells.Sheet("Лаборатория");
  // Pointers are checked before use. A fatal failure leaves this function only, and the caller
  // goes on to its next case.
  ASSERT_TRUE(first && third);
  ASSERT_TRUE(first->Find(7, 2) && first->Find(7, 3) && first->Find(1, 2) && third->Find(2, 2));
  EXPECT_EQ(first->Find(7, 2)->text, "written");
  // 10.03.2026 was written as text and has to come back as a date's serial number: 1 January 2026
  // is 46023, and 68 days later is 46091.
  EXPECT_DOUBLE_EQ(first->Find(7, 3)->number, 46091);
  // The test never writes this cell, so the heading must have come through from the template.
  EXPECT_EQ(first->Find(1, 2)->text, "Пациенты стационара за период");
  EXPECT_EQ(third->Find(2, 2)->text, "on the third sheet");
}

TEST_F(TemplateReader, FillsOrRefusesEachTemplate) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Read afresh for each case, because the change before it has altered its copy.
    Parts parts = xlsx::ReadPackage(kTemplateXlsx);
    std::vector<Claimed> claimed;
    // An edit that no longer finds its place in the template ends the test here, instead of
    // passing as a case that changed nothing.
    ASSERT_NO_THROW(c.change(parts, claimed));
    const std::string path = dir_.File("case.xlsx"), stored = dir_.File("stored.xlsx");
    fs::remove(path);
    // All cases share these two paths. A workbook left by an earlier case would make the check for
    // leftovers below fail.
    fs::remove(stored);
    WritePackage(path, parts, claimed);
    // Started after the package is written, so compressing a 100 MB part is not counted. For a
    // template that is filled, the time includes reading the result back in LibreOffice.
    const auto start = std::chrono::steady_clock::now();
    try {
      // Opening, writing and storing are all inside the try, so a refusal counts at whichever step
      // it comes.
      const auto book = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(path);
      // The source is UTF-8 while sheet names are passed in code page 1251, hence the conversion.
      book->ActivateSheet(Cp1251FromUtf8("Принятые"));
      book->WriteCell(7, 2, std::string("written"));
      book->WriteCell(7, 3, std::string("10.03.2026"));
      book->ActivateSheet(Cp1251FromUtf8("Лаборатория"));
      book->WriteCell(2, 2, std::string("on the third sheet"));
      book->StoreAs(stored);
      // Reached only when nothing was thrown, so a case that names a refusal fails here.
      EXPECT_TRUE(c.refusal.empty()) << "taken, not refused";
      if (c.refusal.empty()) ExpectSound(stored);
    } catch (const ESpreadsheetError& e) {
      // An empty text is found at position 0 of any message, so a template refused by mistake
      // would pass. Searching for "(taken)", which the message does not hold, makes it fail and
      // print the reason.
      EXPECT_NE(std::string(e.what()).find(c.refusal.empty() ? "(taken)" : c.refusal), std::string::npos) << e.what();
      EXPECT_FALSE(fs::exists(stored));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "refused or filled at once";
  }
}

TEST_F(TemplateReader, WritesCellsWithThePartsOwnPrefix) {
  Parts parts = xlsx::ReadPackage(kTemplateXlsx);
  // All the element names of the sheet now carry x, so any cell written without it would be in no
  // namespace.
  PartNamed(parts, "xl/worksheets/sheet1.xml") = Prefixed(Sheet1(parts), "x");
  WritePackage(dir_.File("prefixed.xlsx"), parts);
  const auto book = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(dir_.File("prefixed.xlsx"));
  book->ActivateSheet(Cp1251FromUtf8("Принятые"));
  // Column 22 is V. Row 5 is already in the template, so this cell is added to an existing row,
  // while the two below need a new one.
  book->WriteCell(5, 22, std::string("beside the headings"));
  book->WriteCell(7, 2, std::string("text"));
  book->WriteCell(7, 3, 42LL);
  book->StoreAs(dir_.File("stored.xlsx"));
  Parts stored = xlsx::ReadPackage(dir_.File("stored.xlsx"));
  const std::string xml = PartNamed(stored, "xl/worksheets/sheet1.xml");
  // The row's closing tag is part of the text looked for: V5 has to be the last cell, as columns
  // go from left to right.
  EXPECT_NE(xml.find("<x:c r=\"V5\" t=\"inlineStr\"><x:is><x:t>beside the headings</x:t></x:is></x:c></x:row>"), std::string::npos);
  // Row 7 is built whole: text goes inline, the number as a plain value, and each element down to
  // the innermost has the prefix.
  EXPECT_NE(xml.find("<x:row r=\"7\"><x:c r=\"B7\" t=\"inlineStr\"><x:is><x:t>text</x:t></x:is></x:c><x:c r=\"C7\"><x:v>42</x:v></x:c></x:row>"),
            std::string::npos);
  EXPECT_EQ(xml.find("<c "), std::string::npos);
  // The recorded range has to grow with what was written: its last column comes from V5, its last
  // row from the cells in row 7.
  EXPECT_NE(xml.find("<x:dimension ref=\"B1:V7\"/>"), std::string::npos);
}

// A FIFO would hold the open until someone writes to it; a folder or a device is no package.
TEST_F(TemplateReader, RefusesWhatIsNoRegularFile) {
  const std::string fifo = dir_.File("fifo.xlsx");
  // Asserted, because without the FIFO the first path would be refused for being absent, which is
  // another message.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_.File("folder.xlsx"));
  for (const std::string& path : {fifo, dir_.File("folder.xlsx"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    try {
      // There is no time limit here: a reader that opened the FIFO and waited would show as a test
      // that does not end.
      MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(path);
      ADD_FAILURE() << "taken";
    } catch (const ESpreadsheetError& e) {
      EXPECT_NE(std::string(e.what()).find("is not a regular file"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
