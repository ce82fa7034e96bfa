#include "ErrorReport.h"
#include "Program.h"

int main(int argc, char** argv) {
  LpuApplication application(argc, argv);
  return RunProgram();
}
