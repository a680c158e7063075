// Placeholder: being written.
#include "core/TextFile.h"
