#include "support/RealParts.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Components, windows and fonts are real: every run gets an X display of
    // its own before JUCE connects to one (listing the tests needs none).
    std::optional<vtest::PrivateDisplay> display;
    if (! ::testing::GTEST_FLAG (list_tests))
    {
        display.emplace();
        setenv ("DISPLAY", display->name().c_str(), 1);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
