// Numbers typed into the Config window's rows with a decimal comma, as users
// whose locale writes one type them.

#include "editor/ConfigWindow.h"
#include "engine/Config.h"
#include "engine/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace
{
using Content = ConfigWindow::ContentComponent;

TEST (ConfigRowTyping, DecimalCommaReadsAsThePoint)
{
    struct Case
    {
        int row; // 1..5, top to bottom
        const char* typed;
        const char* shown;
        double stored;
    };

    const Case cases[] {
        { 4, "-12,5", "-12.5dB", -12.5 },
        { 4, "-12,54dB", "-12.5dB", -12.5 },
        { 3, "950,6Hz", "951Hz", 951.0 },
        { 2, " + 60,7", "61Hz", 61.0 },
        { 1, "3,6", "Very High", 4.0 }, // as 3.6 would: the step rounds it up
        { 5, "10,6", "11", 11.0 },
        // A text with a point keeps its commas, which end the number.
        { 4, "-1,2.5", "-1.0dB", -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        OrbelantAudioProcessor processor;
        Content content (processor);
        content.setSize (ConfigWindow::contentWidth, ConfigWindow::contentHeight);

        const std::array<std::pair<juce::Slider*, const juce::Identifier*>, 5> rows { {
            { content.qualityLine.control.get(), &Config::kQuality.id },
            { content.detectionHzLowLine.control.get(), &Config::kDetectionHzLow.id },
            { content.detectionHzHighLine.control.get(), &Config::kDetectionHzHigh.id },
            { content.noisegateThresholdLine.control.get(), &Config::kNoisegateThreshold.id },
            { content.zerocrossThresholdLine.control.get(), &Config::kZerocrossThreshold.id },
        } };
        const auto [slider, setting] = rows[static_cast<size_t> (c.row - 1)];

        vtest::typeInto (*slider, c.typed);

        EXPECT_EQ (vtest::valueBox (*slider).getText(), c.shown);
        const auto stored = processor.invisibleParameters.getChildWithName (*setting)[ValueTreeParameterConfigConstants::ParameterID];
        EXPECT_NEAR (static_cast<double> (stored), c.stored, 1e-9);
    }
}

} // namespace
