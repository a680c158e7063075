// Placeholder: being written.
#include "core/CodePage.h"
