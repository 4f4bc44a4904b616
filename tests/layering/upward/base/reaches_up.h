#include "model/element.h"
