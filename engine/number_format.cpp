#include "engine/number_format.h"
