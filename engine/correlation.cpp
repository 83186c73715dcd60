#include "engine/correlation.h"
