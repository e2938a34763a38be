/*
 * Builds the real editor on a real processor and checks it from the outside: its bounds and the
 * positions of its child panels and buttons, the separators and version text in a drawn snapshot,
 * and pitch fader drags, text and tool button clicks made at fixed editor coordinates. ShownEditor
 * prepares the engine, makes the editor and puts it on the desktop, then removes the desktop
 * wrapper before the editor on teardown. The fixed points below are taken from the same 180 x 480
 * layout the first test checks, so moving a control means updating both.
 */
#include "editor/PluginEditor.h"

#include "bench/RenderSupport.h"
#include "editor/AnalyzerWindow.h"
#include "editor/ConfigWindow.h"
#include "editor/SliderManager.h"
#include "editor/WindowManager.h"
#include "engine/Config.h"
#include "engine/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Positions in editor coordinates (the editor is 180 x 480): the pitch
// fader's track runs from y 41 (value 1) to y 276 (value 0) at x 50.
const juce::Point<int> pitchFaderTop { 50, 41 };
// Midway between the track ends 41 and 276 is 158.5, truncated to 158, so a press here lands
// within one pixel of value 0.5.
const juce::Point<int> pitchFaderMiddle { 50, 158 };
const juce::Point<int> pitchFaderBottom { 50, 276 };
// Inside the pitch text box, which spans x 20 to 80 and y 284 to 300 in the layout test.
const juce::Point<int> pitchTextPoint { 50, 292 };
// Both points sit at the horizontal centre of the 120 px buttons, 10 px below each button's top at
// y 412 and 444.
const juce::Point<int> analyzerButtonPoint { 90, 422 };
const juce::Point<int> configButtonPoint { 90, 454 };

// The caller takes ownership of the editor the processor creates; the unique_ptr deletes it.
std::unique_ptr<juce::AudioProcessorEditor> makeEditor (OrbelantAudioProcessor& processor)
{
    return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
}

// Searches direct children only, returning the first whose dynamic type is T, or nullptr when
// there is none.
template <typename T>
T* childOfType (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
        if (auto* found = dynamic_cast<T*> (c))
            return found;

    return nullptr;
}

juce::Colour background()
{
    // Pixels equal to this colour count as undrawn in the snapshot checks.
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
}

// The brightest channel, so (200, 40, 40) gives 200; pixels are compared by this without depending
// on their hue.
int brightness (juce::Colour c) { return juce::jmax (c.getRed(), c.getGreen(), c.getBlue()); }

// The editor on the desktop, on a processor with a running engine.
class ShownEditor
{
public:
    // The engine is prepared first so that voiceTransformer exists for the tests that read it
    // after interacting with the editor.
    ShownEditor()
    {
        vtool::prepare (processor, 48000.0, 512);
        editor = makeEditor (processor);
        shown = std::make_unique<vtest::OnDesktop> (*editor);
    }

    // The desktop wrapper was built around the editor, so it is removed before the editor it
    // refers to.
    ~ShownEditor()
    {
        shown.reset();
        editor.reset();
    }

    // Dereferenced without a check: requires that the editor has a SliderManager child, as the
    // layout test asserts.
    SliderManager& panel() { return *childOfType<SliderManager> (*editor); }

    OrbelantAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

private:
    std::unique_ptr<vtest::OnDesktop> shown;
};

TEST (Editor, IsTheProcessorsEditorWithItsPartsInPlace)
{
    OrbelantAudioProcessor processor;
    auto editor = makeEditor (processor);

    ASSERT_NE (dynamic_cast<OrbelantAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 180, 480));
    EXPECT_FALSE (editor->isResizable());

    auto* panel = childOfType<SliderManager> (*editor);
    auto* windows = childOfType<WindowManager> (*editor);
    auto* version = childOfType<juce::Label> (*editor);
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (windows, nullptr);
    ASSERT_NE (version, nullptr);

    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (10, 10, 160, 390));
    EXPECT_EQ (windows->getBounds(), juce::Rectangle<int> (30, 412, 120, 52));

    const auto inEditor = [&] (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()); };
    auto& analyzerButton = vtest::child<juce::TextButton> (*windows, 0);
    auto& configButton = vtest::child<juce::TextButton> (*windows, 1);
    EXPECT_EQ (analyzerButton.getButtonText(), "Analyzer");
    EXPECT_EQ (configButton.getButtonText(), "Config");
    // The buttons are 32 px apart and 20 high, so the second ends at 464, the bottom of the
    // manager's 52 px span.
    EXPECT_EQ (inEditor (analyzerButton), juce::Rectangle<int> (30, 412, 120, 20));
    EXPECT_EQ (inEditor (configButton), juce::Rectangle<int> (30, 444, 120, 20));

    // The controls an end-to-end test presses or drags.
    EXPECT_EQ (inEditor (vtest::child<juce::Slider> (*panel, 3)), juce::Rectangle<int> (10, 29, 80, 259));
    EXPECT_EQ (inEditor (vtest::child<juce::Slider> (*panel, 6)), juce::Rectangle<int> (90, 29, 80, 259));
    EXPECT_EQ (inEditor (vtest::child<juce::TextEditor> (*panel, 5)), juce::Rectangle<int> (20, 284, 60, 16));
    EXPECT_EQ (inEditor (vtest::child<juce::TextEditor> (*panel, 8)), juce::Rectangle<int> (100, 284, 60, 16));
    EXPECT_EQ (inEditor (vtest::child<juce::Slider> (*panel, 0)), juce::Rectangle<int> (90, 312, 74, 74));
    EXPECT_EQ (inEditor (vtest::child<juce::TextEditor> (*panel, 2)), juce::Rectangle<int> (97, 376, 60, 16));

    EXPECT_EQ (version->getText(), "v0.2.1");
    EXPECT_EQ (version->getBounds(), juce::Rectangle<int> (2, 462, 180, 20));
}

TEST (Editor, DrawsSeparatorsAndTheVersion)
{
    OrbelantAudioProcessor processor;
    auto editor = makeEditor (processor);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto bg = background();

    // A one-pixel line centred on y 310 (and 400) covers half of rows 309 and 310.
    for (const int y : { 310, 400 })
    {
        SCOPED_TRACE (y);

        for (int x = 20; x < 160; ++x)
        {
            const auto upper = image.getPixelAt (x, y - 1);
            const auto lower = image.getPixelAt (x, y);
            // A line centred between rows covers each row by half, so each is only required to be
            // well brighter than the background, not fully lit.
            ASSERT_GT (brightness (upper), brightness (bg) + 60) << "x " << x;
            ASSERT_GT (brightness (lower), brightness (bg) + 60) << "x " << x;
        }

        // Background at x 18 and 161 on both rows bounds the bright run of x 20 to 159 to within a
        // couple of pixels on either side.
        for (const int x : { 10, 18, 161, 168 })
            for (const int row : { y - 1, y })
                EXPECT_EQ (image.getPixelAt (x, row), bg) << "x " << x << " row " << row;

        // Nothing of the line outside those two rows, where no control lies.
        for (const int row : { y - 3, y - 2, y + 1, y + 2 })
            EXPECT_EQ (image.getPixelAt (40, row), bg) << "row " << row;
    }

    // The version: right-justified along the bottom edge, half-transparent white.
    int textPixels = 0;
    int brightest = 0;
    juce::Rectangle<int> textArea;

    // Below y 440 and outside the window manager's area, any pixel differing from the background
    // is taken as version text.
    for (int y = 440; y < 480; ++y)
        for (int x = 0; x < 180; ++x)
            if (! juce::Rectangle<int> (30, 412, 120, 52).contains (x, y) && image.getPixelAt (x, y) != bg)
            {
                ++textPixels;
                brightest = juce::jmax (brightest, brightness (image.getPixelAt (x, y)));
                textArea = textArea.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : textArea.getUnion ({ x, y, 1, 1 });
            }

    EXPECT_GT (textPixels, 20);
    EXPECT_GE (textArea.getX(), 140);
    EXPECT_GE (textArea.getY(), 464);
    EXPECT_LE (textArea.getRight(), 180);
    EXPECT_LE (textArea.getHeight(), 10);
    // Half-transparent white over the background averages their brightnesses: with a background of
    // 50 that is 152, allowing 156 at most and 122 at least for antialiased glyphs.
    EXPECT_LE (brightest, (brightness (bg) + 255) / 2 + 4);
    EXPECT_GE (brightest, (brightness (bg) + 255) / 2 - 30);
}

TEST (Editor, PitchFaderTravelInEditorCoordinates)
{
    ShownEditor e;
    auto& editor = e.editor;
    auto& processor = e.processor;
    auto& pitch = vtest::child<juce::Slider> (e.panel(), 3);

    vtest::drag (*editor, pitchFaderMiddle, pitchFaderTop);
    EXPECT_EQ (pitch.getValue(), 1.0);
    EXPECT_EQ (processor.voiceTransformer->pitchRatio, 2.0f);

    vtest::drag (*editor, pitchFaderTop, pitchFaderBottom);
    EXPECT_EQ (pitch.getValue(), 0.0);
    EXPECT_EQ (processor.voiceTransformer->pitchRatio, 0.5f);

    // A press in the middle of the track lands within a pixel of mid travel,
    // and the engine takes the ratio of exactly where it landed.
    vtest::click (*editor, pitchFaderMiddle);
    vtest::pump();
    // The tolerance is one pixel of travel, 1 / (276 − 41) = 1 / 235.
    EXPECT_NEAR (pitch.getValue(), 0.5, 1.0 / (pitchFaderBottom.y - pitchFaderTop.y));
    // Compared exactly, so the engine must take the slider's value as it is, without rounding it
    // to a step.
    EXPECT_EQ (processor.voiceTransformer->pitchRatio, Config::positionToRatio (static_cast<float> (pitch.getValue())));
}

TEST (Editor, ToolButtonsLeaveAnOpenTextOpen)
{
    ShownEditor e;
    auto& editor = e.editor;
    auto& pitchText = vtest::child<juce::TextEditor> (e.panel(), 5);

    // Clicking the pitch text makes it editable; the analyzer button press must then leave it
    // editable with its text unchanged.
    vtest::click (*editor, pitchTextPoint);
    ASSERT_FALSE (pitchText.isReadOnly());

    vtest::click (*editor, analyzerButtonPoint);
    EXPECT_FALSE (pitchText.isReadOnly());
    EXPECT_EQ (pitchText.getText(), "100");
    EXPECT_EQ (vtest::desktopWindows<AnalyzerWindow>().size(), 1);
}

TEST (Editor, DestroyingItDeletesOpenToolWindowsAndLeavesTheProcessor)
{
    ShownEditor e;
    auto& editor = e.editor;
    auto& processor = e.processor;
    // The editor's single listener must be gone once the editor is destroyed.
    ASSERT_EQ (processor.processorListeners.size(), 1u);

    vtest::click (*editor, analyzerButtonPoint);
    vtest::click (*editor, configButtonPoint);
    ASSERT_EQ (vtest::desktopWindows<AnalyzerWindow>().size(), 1);
    ASSERT_EQ (vtest::desktopWindows<ConfigWindow>().size(), 1);

    // One window closed by its own button and not yet deleted when the editor goes.
    auto* analyzer = vtest::desktopWindows<AnalyzerWindow>().getFirst();
    vtest::click (*analyzer->getCloseButton(), analyzer->getCloseButton()->getLocalBounds().getCentre());
    // This press comes while the closed analyzer window still awaits its deferred deletion.
    vtest::click (*editor, analyzerButtonPoint);

    editor.reset();
    EXPECT_TRUE (vtest::desktopWindows<AnalyzerWindow>().isEmpty());
    EXPECT_TRUE (vtest::desktopWindows<ConfigWindow>().isEmpty());
    EXPECT_TRUE (processor.processorListeners.empty());

    // The deferred deletion finds nothing left to do, and a rebuild tells no one.
    vtest::pump();
    vtool::prepare (processor, 48000.0, 512);
    EXPECT_TRUE (vtest::desktopWindows<AnalyzerWindow>().isEmpty());
}

} // namespace
