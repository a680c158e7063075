// Placeholder: being written.
#include "core/LineBreaks.h"
