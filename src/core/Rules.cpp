// Placeholder: being written.
#include "core/Rules.h"
