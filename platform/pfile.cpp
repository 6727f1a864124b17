#include "platform/pfile.h"
