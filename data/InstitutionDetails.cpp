#include "DMod.h"

void TDMv::SetUpInstitutionDetails() {}
