// Placeholder: being written.
#include "core/LayoutReader.h"
