#include "engine/signature.h"
