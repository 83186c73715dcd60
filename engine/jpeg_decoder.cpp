#include "engine/jpeg_decoder.h"
