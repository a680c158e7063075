// The main window (placeholder until the window is written).
#include "app/Unit4.h"
