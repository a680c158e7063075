// Placeholder: being written.
#include "core/Search.h"
