#include "testsupport/testsupport.h"
