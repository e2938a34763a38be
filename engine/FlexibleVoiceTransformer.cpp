#include "engine/FlexibleVoiceTransformer.h"

#include <algorithm>

int octaveCount (double sampleRate) noexcept
{
    const auto r = static_cast<long long> (sampleRate);
    long long base = 0;
    if (r > 0 && r % 44100 == 0)
        base = 44100;
    else if (r > 0 && r % 48000 == 0)
        base = 48000;
    if (base == 0)
        return 0;

    int count = 0;
    for (auto q = r / base; q >= 2; q /= 2)
        ++count;
    return count;
}

int analyzerOrder (double sampleRate) noexcept { return std::min (11 + octaveCount (sampleRate), 14); }

FlexibleVoiceTransformer::FlexibleVoiceTransformer (const VoiceTransformerInputs& inputs)
{
    chunkSize = std::max (inputs.blockSize, 1);
}

void FlexibleVoiceTransformer::processChunk (float*) noexcept {}
