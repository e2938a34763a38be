#include "engine/FlexibleVoiceTransformer.h"

void FlexibleVoiceTransformer::processChunk (float*) noexcept {}
