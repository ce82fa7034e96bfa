#include "ErrorReport.h"
#include "Program.h"
#include "StopSignalMask.h"
#include "Translations.h"

int main(int argc, char** argv) {
  BlockStopSignals();  // before the application object or the client library makes a thread
  LpuApplication application(argc, argv);
  InstallTranslations();
  return RunProgram();
}
