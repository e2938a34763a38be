#include "editor/ValueTreeButtonAttachment.h"

ValueTreeButtonAttachment::ValueTreeButtonAttachment (const juce::ValueTree& treeToUse, juce::Identifier propertyToUse,
                                                      juce::Button& buttonToUse)
    : tree (treeToUse), button (&buttonToUse), property (propertyToUse)
{
    if (tree.hasProperty (property))
        button->setToggleState (static_cast<bool> (tree.getProperty (property)), juce::dontSendNotification);
    else if (tree.isValid())
        tree.setProperty (property, button->getToggleState(), undoManager);

    tree.addListener (this);
    button->addListener (this);
}

ValueTreeButtonAttachment::~ValueTreeButtonAttachment()
{
    tree.removeListener (this);
    button->removeListener (this);
}

void ValueTreeButtonAttachment::buttonClicked (juce::Button* clicked)
{
    const ValueTreeAttachmentGuard::Scope scope (guard);
    if (! scope.held() || clicked != button)
        return;

    tree.setProperty (property, button->getToggleState(), undoManager);
}

void ValueTreeButtonAttachment::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& changedProperty)
{
    const ValueTreeAttachmentGuard::Scope scope (guard);
    if (! scope.held() || changed != tree || changedProperty != property)
        return;

    // A button delivers its click at once whatever is asked for (it asserts
    // on an asynchronous request), so ask for the immediate one: the click
    // arrives while the guard is still held and is not written back.
    button->setToggleState (static_cast<bool> (tree.getProperty (property)), juce::sendNotificationSync);
}
