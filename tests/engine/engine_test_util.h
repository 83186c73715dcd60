/*
 * Builds an image signature of an in-memory bitmap on the heap, computed with
 * SignatureParameters(N, F), for tests that compare pictures by signature.
 */
#pragma once
// Small helpers shared by the engine tests.

#include <memory>

#include "engine/bitmap.h"
#include "engine/signature.h"
#include "tests/support/bitmap_fixtures.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora::test {

inline std::unique_ptr<ImageSignature> SignatureOf(const Bitmap& picture, int N, int F) {
  auto signature = std::make_unique<ImageSignature>();
  ComputeSignature(picture, SignatureParameters(N, F), *signature);
  return signature;
}

}  // namespace velmora::test
