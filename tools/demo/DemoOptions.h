#pragma once
// The command line of the demo maker.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "DateText.h"

class EDemoUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DemoOptions {
  std::string outputFolder;  // --output DIR
  long long stays = 5000;    // --stays N
  std::uint64_t seed = 1;    // --seed S
  std::string iniPath;       // --ini FILE; empty: Reg.INI beside the executable
  TDate lastDay = 0;         // --last-day YYYY-MM-DD; 0: today
  bool help = false;
};

inline constexpr long long MaxDemoStays = 2'000'000;

// EDemoUsage with a text that says what is wrong.
DemoOptions ParseDemoOptions(const std::vector<std::string>& arguments);
std::string DemoUsage();
