#include "editor/ValueTreeSliderAttachment.h"

ValueTreeSliderAttachment::ValueTreeSliderAttachment (const juce::ValueTree& treeToUse, juce::Identifier propertyToUse,
                                                      juce::Slider& sliderToUse, juce::UndoManager*)
    : tree (treeToUse), slider (&sliderToUse), property (propertyToUse)
{
    if (tree.hasProperty (property))
    {
        // Asynchronous, so that a value the slider constrains reaches the tree
        // through the ordinary slider-to-tree path once the window is built.
        slider->setValue (static_cast<double> (tree.getProperty (property)), juce::sendNotificationAsync);
    }
    else if (tree.isValid())
    {
        tree.setProperty (property, slider->getValue(), undoManager);
    }

    tree.addListener (this);
    slider->addListener (this);
}

ValueTreeSliderAttachment::~ValueTreeSliderAttachment()
{
    tree.removeListener (this);
    slider->removeListener (this);
}

void ValueTreeSliderAttachment::sliderValueChanged (juce::Slider* changed)
{
    const ValueTreeAttachmentGuard::Scope scope (guard);
    if (! scope.held() || changed != slider)
        return;

    // On an invalid tree this does nothing; an equal double notifies nobody.
    tree.setProperty (property, slider->getValue(), undoManager);
}

void ValueTreeSliderAttachment::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& changedProperty)
{
    const ValueTreeAttachmentGuard::Scope scope (guard);
    if (! scope.held() || changed != tree || changedProperty != property)
        return;

    slider->setValue (static_cast<double> (tree.getProperty (property)), juce::sendNotificationAsync);
}
