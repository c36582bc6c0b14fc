// The string layout this build of the library was made with (see string_abi.h).
#include "HBXTQ/string_abi.h"

extern "C" const char HBXTQ_STRING_ABI = 1;
