#include "editor/SliderManager.h"

#include "bench/RenderSupport.h"
#include "engine/Config.h"
#include "engine/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Points of the 160 x 390 panel, in panel coordinates.
const juce::Point<int> pitchCaption { 40, 10 };
const juce::Point<int> formantCaption { 120, 10 };
const juce::Point<int> pitchTextPoint { 40, 282 };
const juce::Point<int> formantTextPoint { 120, 282 };
const juce::Point<int> gainTextPoint { 117, 374 };
const juce::Point<int> background { 5, 295 };
const juce::Point<int> pitchFaderMiddle { 40, 148 };
const juce::Point<int> formantFaderMiddle { 120, 148 };
const juce::Point<int> gainCaption { 30, 345 };

// The panel as the editor builds it, shown on the desktop, on a processor
// that has an engine only when asked to (as after the first device start).
class Panel
{
public:
    explicit Panel (bool withEngine)
    {
        panel.setSize (160, 390);
        shown = std::make_unique<vtest::OnDesktop> (panel);

        if (withEngine)
            vtool::prepare (processor, 48000.0, 512);
    }

    // Children in the order the panel adds them.
    juce::Slider& gainSlider() { return vtest::child<juce::Slider> (panel, 0); }
    juce::TextEditor& gainText() { return vtest::child<juce::TextEditor> (panel, 2); }
    juce::Slider& pitchSlider() { return vtest::child<juce::Slider> (panel, 3); }
    juce::TextEditor& pitchText() { return vtest::child<juce::TextEditor> (panel, 5); }
    juce::Slider& formantSlider() { return vtest::child<juce::Slider> (panel, 6); }
    juce::TextEditor& formantText() { return vtest::child<juce::TextEditor> (panel, 8); }

    std::string texts()
    {
        return (gainText().getText() + " " + pitchText().getText() + " " + formantText().getText()).toStdString();
    }

    float parameter (const std::string& id) { return processor.processorParameters.getRawParameterValue (id)->load(); }

    // What is heard: the parameters and what the running engine uses.
    std::vector<float> sound()
    {
        const auto& engine = *processor.voiceTransformer;
        return { parameter ("pitch"), parameter ("formant"), parameter ("gain"), engine.pitchRatio, engine.formantRatio,
                 engine.transPitch.transRatio.load(), engine.transPitch.lengthRatio.load(), processor.cachedGainDb.load() };
    }

    void click (juce::Point<int> at, juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
    {
        vtest::click (panel, at, button);
    }

    OrbelantAudioProcessor processor;
    SliderManager panel { 236, processor };

private:
    std::unique_ptr<vtest::OnDesktop> shown;
};

TEST (SliderManager, TextsAtTheDefaultsAndAfterEitherCaptionPress)
{
    for (auto caption : { pitchCaption, formantCaption })
    {
        Panel p (true);
        EXPECT_EQ (p.texts(), "0.0dB 100% 100%");

        // The press leaves the displaying gain text as it is.
        p.click (caption);
        EXPECT_EQ (p.texts(), "0.0dB 0cent 0cent");

        p.click (caption);
        EXPECT_EQ (p.texts(), "0.0dB 100% 100%");
    }
}

TEST (SliderManager, FaderPositionsShowInPercentAndCents)
{
    struct Case
    {
        float position;
        const char* percent;
        const char* cents;
    };

    const Case cases[] = {
        { 0.0f, "50%", "-1200cent" },
        { 0.25f, "75%", "-498cent" },
        { 0.75f, "150%", "702cent" },
        { 1.0f, "200%", "1200cent" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        Panel p (true);

        // As a loaded state moves them: through the parameters.
        vtool::setParameter (p.processor, Config::kPitch.id, c.position);
        vtool::setParameter (p.processor, Config::kFormant.id, c.position);
        EXPECT_EQ (p.pitchText().getText(), c.percent);
        EXPECT_EQ (p.formantText().getText(), c.percent);

        p.click (pitchCaption);
        EXPECT_EQ (p.pitchText().getText(), c.cents);
        EXPECT_EQ (p.formantText().getText(), c.cents);
    }
}

TEST (SliderManager, TypedValuesCommitIntoTheirControls)
{
    enum class Target { pitch, formant, gain };

    struct Case
    {
        Target target;
        bool cents;
        const char* typed;
        double value;      // the control afterwards
        const char* shown; // the text from the commit on: the value in force
        std::optional<float> before = {}; // the control before, if not its default
    };

    const Case cases[] = {
        { Target::pitch, false, "150", 0.75, "150%" },
        { Target::pitch, true, "2400", 1.0, "1200cent" },
        { Target::pitch, false, "abc", 0.0, "50%" },
        { Target::pitch, false, "12.34", 0.0, "50%" },
        { Target::pitch, false, " +180 %", 0.9, "180%" },
        // The single-precision ratio lands a hair under 105 %: the text
        // still shows the value in force, not one less.
        { Target::pitch, false, "105", 0.525, "105%" },
        // A run of digits beyond int is held at its end rather than overflowing.
        { Target::pitch, false, "99999999999", 1.0, "200%" },
        { Target::formant, true, "-700", 0.1674, "-700cent" },
        { Target::formant, false, "-5", 0.0, "50%" },
        { Target::gain, false, "12.34", 12.3, "12.3dB" },
        { Target::gain, false, "abc", 0.0, "0.0dB" },
        { Target::gain, false, "50", 30.0, "30.0dB" },
        { Target::gain, false, "-1e1", -6.0, "-6.0dB" },
        // "nan" is no number: it must not reach the gain, the engine or a saved state.
        { Target::gain, false, "nan", 0.0, "0.0dB" },
        { Target::gain, false, "-nan", 0.0, "0.0dB" },
        { Target::gain, false, "inf", 30.0, "30.0dB" },

        // A commit that leaves the control where it was still shows its value,
        // not the number typed.
        { Target::gain, false, "150", 30.0, "30.0dB", 30.0f },
        { Target::gain, false, "-6.04", -6.0, "-6.0dB", -6.0f },
        { Target::pitch, false, "abc", 0.0, "50%", 0.0f },
        { Target::pitch, false, "300", 1.0, "200%", 1.0f },
        { Target::formant, true, "-2400", 0.0, "-1200cent", 0.0f },
        { Target::formant, false, "49", 0.0, "50%", 0.0f },

        // A decimal comma is read as the point where the text has none.
        { Target::gain, false, "2,5", 2.5, "2.5dB" },
        { Target::gain, false, "-2,5dB", -2.5, "-2.5dB" },
        { Target::gain, false, " 1,25e1", 12.5, "12.5dB" },
        { Target::gain, false, "2,5,7", 2.5, "2.5dB" },
        // A text with a point keeps its commas, which end the number.
        { Target::gain, false, "1,5.5", 1.0, "1.0dB" },
        // Percent and cents are whole numbers: a comma ends them as a point does.
        { Target::pitch, false, "150,9", 0.75, "150%" },
        { Target::pitch, true, "701,9", 0.7496, "701cent" },
        { Target::formant, false, "75,5", 0.25, "75%" },
        { Target::formant, true, "-700,5", 0.1674, "-700cent" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        Panel p (true);

        auto& text = c.target == Target::pitch ? p.pitchText() : c.target == Target::formant ? p.formantText() : p.gainText();
        auto& control = c.target == Target::pitch ? p.pitchSlider() : c.target == Target::formant ? p.formantSlider() : p.gainSlider();
        const auto* id = c.target == Target::pitch ? "pitch" : c.target == Target::formant ? "formant" : "gain";

        if (c.before.has_value())
            vtool::setParameter (p.processor, id, *c.before);

        if (c.cents)
            p.click (pitchCaption);

        p.click (c.target == Target::pitch ? pitchTextPoint : c.target == Target::formant ? formantTextPoint : gainTextPoint);
        ASSERT_FALSE (text.isReadOnly());
        vtest::typeText (p.panel, c.typed);

        p.click (background);
        EXPECT_TRUE (text.isReadOnly());
        EXPECT_NEAR (control.getValue(), c.value, 1e-6);
        EXPECT_EQ (text.getText(), c.shown);

        vtest::pump();
        EXPECT_NEAR (control.getValue(), c.value, 1e-6);
        EXPECT_NEAR (p.parameter (id), c.value, 1e-6);
        EXPECT_EQ (text.getText(), c.shown);

        if (c.target == Target::gain)
        {
            EXPECT_FLOAT_EQ (p.processor.cachedGainDb.load(), static_cast<float> (c.value));
        }
    }
}

// Every whole number the user can type within the range comes back as the
// text of the value in force. The fader holds a typed value at its nearest
// step, a little above or below it, and the single-precision ratio may land
// just under a whole number: truncated, about half the cents and many
// percentages showed one less than what was typed and what runs.
TEST (SliderManager, EveryTypedWholeNumberInRangeShowsItself)
{
    Panel p (true);

    for (const bool cents : { false, true })
    {
        if (cents)
            p.click (pitchCaption);

        const int first = cents ? -1200 : 50;
        const int last = cents ? 1200 : 200;
        std::vector<int> wrong;

        // The text editor hands Return on as a posted command; the fader takes
        // its value with the commit, and its listeners, which run later,
        // write the same text.
        const auto commit = [&p]
        {
            vtest::typeKey (p.panel, juce::KeyPress (juce::KeyPress::returnKey));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
            while (! p.pitchText().isReadOnly() && std::chrono::steady_clock::now() < deadline)
                vtest::pump (1);
        };

        for (int n = first; n <= last; ++n)
        {
            p.click (pitchTextPoint);
            vtest::typeText (p.panel, juce::String (n));
            commit();

            const auto expected = juce::String (n) + (cents ? "cent" : "%");
            if (p.pitchText().getText() != expected)
                wrong.push_back (n);

            // Opened again, the text starts from the same number, so closing
            // it unchanged leaves the fader where it is.
            p.click (pitchTextPoint);
            if (p.pitchText().getText() != juce::String (n))
                wrong.push_back (n);
            commit();
        }

        vtest::pump();
        EXPECT_EQ (p.pitchText().getText(), juce::String (last) + (cents ? "cent" : "%"));

        EXPECT_TRUE (wrong.empty()) << (cents ? "cents" : "percent") << " shown otherwise than typed: " << wrong.size()
                                    << ", the first " << wrong.front();
    }
}

// A displayed value is its control's value rounded to a whole percent or cent
// (or a tenth of a decibel), and the control holds these typed values a hair
// off the whole number: read back, the text would move the control, so a
// press in the panel must not read a text that only displays.
TEST (SliderManager, PressOnEmptySpaceLeavesDisplayedValuesAlone)
{
    struct Case
    {
        bool cents;
        const char* typed;
        const char* shown;
    };

    const Case cases[] = {
        { false, "53", "53%" },   { false, "92", "92%" },   { false, "105", "105%" },
        { false, "106", "106%" }, { false, "117", "117%" }, { false, "118", "118%" },
        { true, "-1199", "-1199cent" }, { true, "-999", "-999cent" },
        { true, "-640", "-640cent" },   { true, "-500", "-500cent" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        Panel p (true);

        if (c.cents)
            p.click (pitchCaption);

        for (auto point : { pitchTextPoint, formantTextPoint })
        {
            p.click (point);
            vtest::typeText (p.panel, c.typed);
            vtest::pressReturn (p.panel);
        }

        p.click (gainTextPoint);
        vtest::typeText (p.panel, "12");
        vtest::pressReturn (p.panel);

        const auto before = p.sound();
        const auto shown = std::string ("12.0dB ") + c.shown + " " + c.shown;
        EXPECT_EQ (p.texts(), shown);

        p.click (background);
        vtest::pump();
        EXPECT_EQ (p.sound(), before);
        EXPECT_EQ (p.texts(), shown);
    }
}

// Opening a text and closing it without a change is no edit: the opened text
// is the value rounded, and committing it would move the control.
TEST (SliderManager, TextOpenedAndClosedUnchangedLeavesItsControlAlone)
{
    enum class Close { returnKey, pressElsewhere, rightPress };

    struct Opened
    {
        juce::Point<int> at;
        const char* text; // what the text shows while open
    };

    for (auto close : { Close::returnKey, Close::pressElsewhere, Close::rightPress })
    {
        for (const auto& opened : { Opened { pitchTextPoint, "122" }, Opened { formantTextPoint, "53" }, Opened { gainTextPoint, "12" } })
        {
            SCOPED_TRACE (static_cast<int> (close));
            SCOPED_TRACE (opened.text);
            Panel p (true);

            // As a loaded state puts them: between the whole numbers shown.
            vtool::setParameter (p.processor, Config::kPitch.id, 0.6123f);
            vtool::setParameter (p.processor, Config::kFormant.id, 0.0301f);
            vtool::setParameter (p.processor, Config::kGain.id, 12.0f);
            ASSERT_EQ (p.texts(), "12.0dB 122% 53%");
            const auto before = p.sound();

            p.click (opened.at);
            auto& text = opened.at == pitchTextPoint ? p.pitchText() : opened.at == formantTextPoint ? p.formantText() : p.gainText();
            ASSERT_FALSE (text.isReadOnly());
            EXPECT_EQ (text.getText(), opened.text);

            switch (close)
            {
                case Close::returnKey: vtest::pressReturn (p.panel); break;
                case Close::pressElsewhere: p.click (gainCaption); break;
                case Close::rightPress: p.click (background, juce::ModifierKeys::rightButtonModifier); break;
            }

            vtest::pump();
            EXPECT_TRUE (p.pitchText().isReadOnly() && p.formantText().isReadOnly() && p.gainText().isReadOnly());
            EXPECT_EQ (p.sound(), before);
            EXPECT_EQ (p.texts(), "12.0dB 122% 53%");
        }
    }
}

// A commit must read the text the box holds: read from released memory, a
// typed 12.34 came out as 0 dB (the memory checker of the sanitizer build
// reports it on the first commit). A later press elsewhere leaves the gain
// and its text as they are.
TEST (SliderManager, GainCommitsKeepTheGainTheTextShows)
{
    Panel p (true);
    p.click (gainTextPoint);
    vtest::typeText (p.panel, "12.34");
    p.click (background);
    vtest::pump();
    EXPECT_EQ (p.gainText().getText(), "12.3dB");
    EXPECT_NEAR (p.parameter ("gain"), 12.3, 1e-6);

    vtool::setParameter (p.processor, Config::kGain.id, 12.0f);
    p.click (pitchCaption);
    vtest::pump();
    EXPECT_EQ (p.gainText().getText(), "12.0dB");
    EXPECT_FLOAT_EQ (p.parameter ("gain"), 12.0f);
    EXPECT_FLOAT_EQ (p.processor.cachedGainDb.load(), 12.0f);
}

TEST (SliderManager, GainTextOpensAtTheParameterRoundedDownToATenth)
{
    const std::pair<float, const char*> cases[] = { { 0.0f, "0" }, { 6.25f, "6.2" }, { -0.05f, "-0.1" }, { 30.0f, "30" } };

    for (const auto& [gain, opened] : cases)
    {
        SCOPED_TRACE (gain);
        Panel p (true);
        vtool::setParameter (p.processor, Config::kGain.id, gain);

        p.click (gainTextPoint);
        EXPECT_EQ (p.gainText().getText(), opened);
        EXPECT_FALSE (p.gainText().isReadOnly());
        EXPECT_TRUE (p.gainText().hasKeyboardFocus (false));
    }
}

TEST (SliderManager, OpenTextIsCommittedByReturnOrAnyPressInThePanel)
{
    enum class Gesture { returnKey, captionPress, rightPress, press };

    for (auto gesture : { Gesture::returnKey, Gesture::captionPress, Gesture::rightPress, Gesture::press })
    {
        SCOPED_TRACE (static_cast<int> (gesture));
        Panel p (true);

        p.click (pitchTextPoint);
        EXPECT_EQ (p.pitchText().getText(), "100");
        vtest::typeText (p.panel, "150");

        switch (gesture)
        {
            case Gesture::returnKey: vtest::pressReturn (p.panel); break;
            case Gesture::captionPress: p.click (formantCaption); break;
            case Gesture::rightPress: p.click (background, juce::ModifierKeys::rightButtonModifier); break;
            case Gesture::press: p.click (gainCaption); break;
        }

        vtest::pump();
        EXPECT_EQ (p.pitchText().getText(), "150%");
        EXPECT_DOUBLE_EQ (static_cast<float> (p.pitchSlider().getValue()), 0.75f);
        EXPECT_FLOAT_EQ (p.processor.voiceTransformer->pitchRatio, 1.5f);

        // Nothing else was opened; a caption press during the edit only
        // committed, the next one switches the unit.
        EXPECT_TRUE (p.pitchText().isReadOnly());
        EXPECT_TRUE (p.formantText().isReadOnly());
        EXPECT_TRUE (p.gainText().isReadOnly());
        EXPECT_EQ (p.formantText().getText(), "100%");

        p.click (formantCaption);
        EXPECT_EQ (p.pitchText().getText(), "702cent");
    }
}

TEST (SliderManager, OpenTextPressedAgainRestartsFromTheCurrentValue)
{
    Panel p (true);
    p.click (pitchTextPoint);
    vtest::typeText (p.panel, "150");

    p.click (pitchTextPoint);
    EXPECT_EQ (p.pitchText().getText(), "100");
    EXPECT_FALSE (p.pitchText().isReadOnly());
    EXPECT_DOUBLE_EQ (p.pitchSlider().getValue(), 0.5);
}

TEST (SliderManager, FaderMovesReachTheRunningEngineAtOnce)
{
    Panel p (true);
    auto& engine = *p.processor.voiceTransformer;

    vtest::drag (p.panel, formantFaderMiddle, { 120, 389 });
    EXPECT_EQ (p.formantSlider().getValue(), 0.0);
    EXPECT_EQ (engine.formantRatio, 0.5f);
    EXPECT_EQ (engine.transPitch.transRatio.load(), 2.0f);
    EXPECT_EQ (engine.transPitch.lengthRatio.load(), 0.5f);

    vtest::drag (p.panel, pitchFaderMiddle, { 40, 0 });
    EXPECT_EQ (p.pitchSlider().getValue(), 1.0);
    EXPECT_EQ (engine.pitchRatio, 2.0f);
    EXPECT_EQ (engine.transPitch.transRatio.load(), 4.0f);
    EXPECT_EQ (engine.transPitch.lengthRatio.load(), 0.5f);
    EXPECT_EQ (p.texts(), "0.0dB 200% 50%");

    // The parameters agree, so a rebuild lands where the panel left the engine.
    p.processor.reassignParameter();
    EXPECT_EQ (p.processor.voiceTransformer->transPitch.transRatio.load(), 4.0f);
    EXPECT_EQ (p.processor.voiceTransformer->transPitch.lengthRatio.load(), 0.5f);
}

TEST (SliderManager, WithoutAnEngineOnlyTextsAndParametersFollow)
{
    Panel p (false);

    vtest::drag (p.panel, pitchFaderMiddle, { 40, 0 });
    vtest::drag (p.panel, formantFaderMiddle, { 120, 389 });
    p.click (gainTextPoint);
    vtest::typeText (p.panel, "6");
    vtest::pressReturn (p.panel);

    EXPECT_EQ (p.processor.voiceTransformer, nullptr);
    EXPECT_EQ (p.texts(), "6.0dB 200% 50%");
    EXPECT_EQ (p.parameter ("pitch"), 1.0f);
    EXPECT_EQ (p.parameter ("formant"), 0.0f);
    EXPECT_FLOAT_EQ (p.processor.cachedGainDb.load(), 6.0f);

    // The first rebuild takes the values from the parameters.
    vtool::prepare (p.processor, 48000.0, 512);
    EXPECT_EQ (p.processor.voiceTransformer->transPitch.transRatio.load(), 4.0f);
    EXPECT_EQ (p.processor.voiceTransformer->transPitch.lengthRatio.load(), 0.5f);
    EXPECT_FLOAT_EQ (p.processor.cachedGainDb.load(), 6.0f);
}

TEST (SliderManager, ParameterChangesWhileEditing)
{
    Panel p (true);

    // The pitch text keeps what is being typed while the engine follows.
    p.click (pitchTextPoint);
    vtest::typeText (p.panel, "150");
    vtool::setParameter (p.processor, Config::kPitch.id, 1.0f);
    EXPECT_EQ (p.pitchText().getText(), "150");
    EXPECT_EQ (p.processor.voiceTransformer->pitchRatio, 2.0f);

    // The gain text is overwritten: the knob has the last word.
    p.click (gainTextPoint);
    vtest::typeText (p.panel, "3");
    vtool::setParameter (p.processor, Config::kGain.id, 10.0f);
    EXPECT_EQ (p.gainText().getText(), "10.0dB");
    EXPECT_FLOAT_EQ (p.processor.cachedGainDb.load(), 10.0f);
}

} // namespace
