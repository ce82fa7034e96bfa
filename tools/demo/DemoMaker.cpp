/*
 * Builds three Firebird databases side by side, one thread and one job record each, and then
 * writes a settings file that names them. MakeDemo first makes sure the settings can be written
 * and reads both schema scripts, then lets MakeDatabase fill one ".part" file per job. A thread
 * reports only through its own job, whose failure is looked at after all threads are joined. The
 * files get their final names once no job has failed, and the settings come last because they hold
 * those final paths.
 */
#include "DemoMaker.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <thread>

#include "DatabaseScript.h"
#include "Encoding.h"
#include "IBX.h"

namespace fs = std::filesystem;

namespace {

// The line where a schema script turns from tables to keys and indexes.
constexpr std::string_view IndexesMarker = "-- Keys and indexes";

// Binary mode hands the bytes over unchanged, which WriteIni relies on when it compares the old
// settings with the new text.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read the schema script " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One database's order and its outcome. MakeDemo sets the paths, the schema and fill before the
// thread starts; the thread then writes only made or failure of its own job. That needs no lock,
// but the vector of jobs must not grow while threads hold references into it.
struct DatabaseJob {
  fs::path target;
  fs::path temporary;
  std::string schema;
  std::function<demo::TableCounts(TIBDatabase&, TIBTransaction&)> fill;
  MadeDatabase made;
  std::exception_ptr failure;
};

// The overload with an error code does not throw for a file that is absent or cannot be removed,
// so cleaning up never hides the failure being reported.
void RemoveQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

void MakeDatabase(const std::shared_ptr<FirebirdClient>& client, DatabaseJob& job) {
  const auto started = std::chrono::steady_clock::now();
  // A run that was broken off may have left its ".part" file here.
  RemoveQuietly(job.temporary);
  CreateDatabaseOptions create;
  create.forcedWrites = false;  // a demo file: no fsync per page
  CreateDatabase(*client, job.temporary.string(), create);
  {
    TIBDatabase database(client);
    database.SetDatabaseName(job.temporary.string());
    database.LoginPrompt = false;
    database.Params = {"lc_ctype=WIN1251", "user_name=sysdba"};
    database.Open();
    const auto [tables, indexes] = SplitSchema(job.schema);
    ExecuteScript(database, tables);
    // Declared after the database, so it is destroyed first when fill throws and the block
    // unwinds.
    TIBTransaction transaction;
    transaction.Params = {"write", "concurrency", "nowait"};
    transaction.SetDefaultDatabase(&database);
    database.DefaultTransaction = &transaction;
    transaction.StartTransaction();
    job.made.counts = job.fill(database, transaction);
    transaction.Commit();
    // Keys and indexes after the rows: one sort instead of an update per row.
    if (!indexes.empty()) ExecuteScript(database, indexes);
    database.Close();
  }
  // The result already names the target, although the file keeps its temporary name until MakeDemo
  // renames it.
  job.made.file = job.target;
  job.made.seconds = SecondsSince(started);
}

// Tried before hours of work go into the databases: an installed program's own folder is
// usually not the user's to write.
void EnsureWritable(const fs::path& iniFile) {
  // WriteIni later writes to this same name, for example Reg.INI.tmp, so the probe tries the very
  // folder and name that will be needed.
  fs::path probe = iniFile;
  probe += ".tmp";
  std::error_code error;
  // An error here is not looked at: the open below then fails too and leads to the message.
  if (!iniFile.parent_path().empty()) fs::create_directories(iniFile.parent_path(), error);
  {
    std::ofstream out(probe, std::ios::binary | std::ios::app);
    if (out) {
      out.close();
      fs::remove(probe, error);
      return;
    }
  }
  throw std::runtime_error("Cannot write the settings file " + iniFile.string() +
                           ": name one you can write with --ini FILE");
}

// The text goes to a side file that is renamed into place, so iniFile itself never holds half a
// text. backup is set only when an existing file with other content is moved aside.
void WriteIni(const fs::path& iniFile, const std::vector<MadeDatabase>& databases, fs::path& backup) {
  std::string text = "[options]\n";
  // keys[i] belongs to databases[i], so the order of the jobs in MakeDemo decides which path
  // stands under which key, and there is room for three.
  const char* keys[] = {"DBPath", "DBPath2", "DBPath_Lab"};
  for (std::size_t i = 0; i < databases.size(); ++i) text += std::string(keys[i]) + "=" + databases[i].file.string() + "\n";
  text += "DBUser=sysdba\nDBRole=DOK\n";

  if (!iniFile.parent_path().empty()) fs::create_directories(iniFile.parent_path());
  std::error_code error;
  if (fs::exists(iniFile, error)) {
    std::string old;
    // A file that cannot be read leaves old empty; that differs from the new text, so such a file
    // is moved to the backup as well.
    try {
      old = ReadText(iniFile);
    } catch (const std::runtime_error&) {
    }
    if (old != text) {
      // Settings of someone's real databases must not vanish under a demo's.
      backup = iniFile;
      backup += ".bak";
      fs::rename(iniFile, backup);
    }
  }
  fs::path temporary = iniFile;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk shows in the stream's state before the rename.
    out.close();
    if (!out) throw std::runtime_error("Cannot write " + iniFile.string());
  }
  fs::rename(temporary, iniFile);
}

}  // namespace

// Cuts at the first line that begins with the marker, and the marker line goes to the second part:
// "A;\n-- Keys and indexes\nB;" is cut at offset 3. Without a marker the whole script counts as
// tables and the second part is empty, so MakeDatabase runs no index script.
std::pair<std::string, std::string> SplitSchema(const std::string& script) {
  std::size_t lineStart = 0;
  while (lineStart < script.size()) {
    if (std::string_view(script).substr(lineStart).starts_with(IndexesMarker))
      return {script.substr(0, lineStart), script.substr(lineStart)};
    const std::size_t end = script.find('\n', lineStart);
    if (end == std::string::npos) break;
    lineStart = end + 1;
  }
  return {script, {}};
}

MadeDemo MakeDemo(const DemoOptions& options, const fs::path& schemaFolder, const fs::path& defaultIniFile) {
  const auto started = std::chrono::steady_clock::now();
  MadeDemo result;
  result.lastDay = options.lastDay != 0 ? options.lastDay : Today();

  result.iniFile = options.iniPath.empty() ? defaultIniFile : fs::absolute(options.iniPath);
  EnsureWritable(result.iniFile);
  // These paths end up in the settings file, so they must not depend on the current folder.
  // weakly_canonical accepts a folder that does not exist yet.
  const fs::path folder = fs::weakly_canonical(fs::absolute(options.outputFolder));
  fs::create_directories(folder);
  const std::string clinicalSchema = ReadText(schemaFolder / "clinical.sql");
  const std::string laboratorySchema = ReadText(schemaFolder / "laboratory.sql");

  const std::shared_ptr<FirebirdClient> client = LoadFirebirdClient();
  const demo::Vocabulary& vocabulary = demo::DemoVocabulary();  // made before the threads share it
  const DemoRandom random(options.seed);
  const TDate lastDay = result.lastDay;
  const long long stays = options.stays;
  // 5000 stays give 1000 here; 1 to 4 would divide to 0 and are raised to 1.
  const long long secondStays = std::max<long long>(1, stays / 5);

  std::vector<DatabaseJob> jobs(3);
  const char* names[] = {"clinic.fdb", "clinic2.fdb", "lab.fdb"};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].target = folder / names[i];
    jobs[i].temporary = folder / (std::string(names[i]) + ".part");
  }
  jobs[0].schema = clinicalSchema;
  // Each job owns a copy of a stream with its own fixed number, so the timing of the threads
  // cannot change the rows. The captured references stay valid because the threads are joined
  // inside this function.
  jobs[0].fill = [&, stream = random.Stream(1)](TIBDatabase& db, TIBTransaction& tr) {
    return demo::FillClinical(db, tr, vocabulary.main, {stays, stays}, stream, lastDay);
  };
  jobs[1].schema = clinicalSchema;
  jobs[1].fill = [&, stream = random.Stream(2)](TIBDatabase& db, TIBTransaction& tr) {
    return demo::FillClinical(db, tr, vocabulary.second, {secondStays, secondStays}, stream, lastDay);
  };
  jobs[2].schema = laboratorySchema;
  jobs[2].fill = [&, stream = random.Stream(3)](TIBDatabase& db, TIBTransaction& tr) {
    return demo::FillLaboratory(db, tr, stays * 10, stream, lastDay);
  };

  {
    // One attachment per thread: the embedded engine serves them side by side.
    std::vector<std::jthread> threads;
    for (DatabaseJob& job : jobs) {
      threads.emplace_back([&client, &job] {
        // An exception that left the thread's function would end the program through
        // std::terminate, so it is carried over to the main thread.
        try {
          MakeDatabase(client, job);
        } catch (...) {
          job.failure = std::current_exception();
        }
      });
    }
  }
  // The jthread destructors have joined every thread by now. The first failed job in this order is
  // the one reported, and the temporary files of all jobs go, including the completed ones.
  for (DatabaseJob& job : jobs) {
    if (!job.failure) continue;
    for (const DatabaseJob& other : jobs) RemoveQuietly(other.temporary);
    try {
      std::rethrow_exception(job.failure);
    } catch (const std::exception& error) {
      throw std::runtime_error("Making " + job.target.string() + " failed: " + Utf8FromCp1251(error.what()));
    }
  }
  for (DatabaseJob& job : jobs) {
    fs::rename(job.temporary, job.target);
    result.databases.push_back(job.made);
  }

  WriteIni(result.iniFile, result.databases, result.iniBackup);
  result.seconds = SecondsSince(started);
  return result;
}
