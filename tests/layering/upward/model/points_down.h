#include "base/exception.h"
