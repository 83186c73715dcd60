#pragma once
// The signature of one listed picture: decode the file at full size, sample it
// and write the record into the entry's own store.

#include <filesystem>

#include "engine/sample_layout.h"
#include "engine/signature.h"
#include "imagelist/image_list.h"

namespace velmora {

// Computes the signature of the entry at `index` from the file its caption
// names and writes it into the entry's store. The tables must hold F. On an
// error the store keeps its earlier content and the error propagates.
void CalcImage(ImageList& list, int index, const SignatureParameters& params);

}  // namespace velmora
