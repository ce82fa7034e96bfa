#include "Settings.h"

// Placeholder until the settings reader lands.
