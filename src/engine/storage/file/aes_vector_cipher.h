// AES (Rijndael on a 16-byte block) with 16- or 32-byte keys on the processor's vector AES
// instructions: four blocks per instruction, the page chaining undone in the same pass. Gives the
// same output as any other AES; MakeAesVectorCipher answers null where the processor (or the
// system) lacks the 512-bit AES instructions, and callers then use a portable AES.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/file/crypto_algorithm.h"

namespace estampo {

// Null when the instructions are missing; throws std::invalid_argument for a key that is not 16
// or 32 bytes long.
std::unique_ptr<ABSBlockCipher> MakeAesVectorCipher(const std::vector<std::uint8_t>& key);

}  // namespace estampo
