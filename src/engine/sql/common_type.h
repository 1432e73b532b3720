// The type two values are converted to before they are compared or combined. The rule is not
// symmetric in every case (the left operand comes first). bftUnknown means the pair combines
// with nothing.
#pragma once

#include "engine/base/field_types.h"

namespace estampo {

enum class TCombineKind { Comparison, Arithmetic };

TABSBaseFieldType CommonBaseType(TABSBaseFieldType left, TABSBaseFieldType right,
                                 TCombineKind kind);

}  // namespace estampo
