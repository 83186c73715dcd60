#include "engine/sample_layout.h"
