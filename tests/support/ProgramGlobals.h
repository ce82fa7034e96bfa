#pragma once
// Every program-wide value (data/Globals.h) as it was when the guard was made, put back when
// it goes. A fixture holds one as its first member, so that no test leaves a database path, a
// period or an institution name behind for the next:
//
//   class MyTest : public ::testing::Test {
//     lpu_test::ProgramGlobalsGuard globals_;
//     ...
//   };
#include <string>

#include "Globals.h"

namespace lpu_test {

class ProgramGlobalsGuard {
 public:
  ProgramGlobalsGuard();
  ~ProgramGlobalsGuard();
  ProgramGlobalsGuard(const ProgramGlobalsGuard&) = delete;
  ProgramGlobalsGuard& operator=(const ProgramGlobalsGuard&) = delete;

 private:
  std::string mainDbPath_, secondDbPath_, labDbPath_, settingsUser_, settingsRole_, passwordFilePath_;
  std::string lpuFullName_, sourceLpuName_, diagKods_, diagNames_;
  TDate periodFrom_, periodTo_;
};

}  // namespace lpu_test
