#pragma once

// Placeholder for the voice transformer; the full engine replaces this file.
class FlexibleVoiceTransformer
{
public:
    int chunkSize = 16;

    // Processes chunkSize samples of channel 0 in place.
    void processChunk (float* samples) noexcept;
};
