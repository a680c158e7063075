// Placeholder: being written.
#include "core/TextBuffer.h"
