/*
 * Binds a toggle button to one settings property: at construction a stored bool sets the toggle,
 * or else the toggle creates the property; each click writes the toggle state, and each outside
 * change of the property sets the toggle.
 */
#include "editor/ValueTreeButtonAttachment.h"

ValueTreeButtonAttachment::ValueTreeButtonAttachment (const juce::ValueTree& settingsChild, juce::Identifier boundProperty,
                                                      juce::Button& button)
    : ValueTreeAttachment (settingsChild, boundProperty, button)
{
    bind (button.getToggleState(), [this] (const juce::var& stored)
    {
        control.setToggleState (static_cast<bool> (stored), juce::dontSendNotification);
    });
}

void ValueTreeButtonAttachment::buttonClicked (juce::Button* clicked) { controlChanged (clicked, control.getToggleState()); }

void ValueTreeButtonAttachment::showInControl (const juce::var& value)
{
    control.setToggleState (static_cast<bool> (value), juce::sendNotificationSync);
}
